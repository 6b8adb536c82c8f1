// The few file and environment operations of the store whose calls and messages differ by
// operating system (file_ops_posix.cpp, file_ops_win32.cpp). Paths are native; texts are
// UTF-8; every failure comes back as the system's own message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::config::detail {

// The raw value of an environment variable (see EnvLookup), or nothing when unset.
std::optional<std::string> get_env(std::string_view name);

// Reads the whole file into `out`. False when it cannot be opened or read.
bool read_whole_file(const std::filesystem::path& path, std::string& out);

// Refuses to replace an existing file that is read-only (write permission removed by its
// owner, or denied to this user): the system's access-denied message. Nothing when the file
// may be replaced or does not exist.
std::optional<std::string> check_replaceable(const std::filesystem::path& path);

// Writes `data` to a new file beside `target` and renames it over `target`. The content is
// flushed to the disk before the rename; on any failure the new file is removed and
// `target` is left as it was. Nothing on success, else the system's message.
std::optional<std::string> replace_file_contents(const std::filesystem::path& target,
                                                 std::string_view data);

// Renames `from` to `to`, replacing `to` if it exists. Nothing on success.
std::optional<std::string> move_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

} // namespace velmora::config::detail
