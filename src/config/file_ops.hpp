// The few file and environment operations of the store whose calls and messages differ by
// operating system (file_ops_posix.cpp, file_ops_win32.cpp). Paths are native; texts are
// UTF-8; every failure comes back as the system's own message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::config::detail {

// The raw value of an environment variable (see EnvLookup), or nothing when unset.
std::optional<std::string> get_env(std::string_view name);

// What a path names, links followed. A path that cannot be looked at for another reason
// (a folder that may not be searched) counts as Regular: the operations that follow then
// report the system's own reason.
enum class FileKind {
    Missing,    // nothing there, or a link that leads nowhere
    Regular,    // an ordinary file
    NotRegular, // a folder, a FIFO, a device, a socket: never read, replaced or renamed
};
FileKind file_kind(const std::filesystem::path& path);

// Reads the whole file into `out`. False when it cannot be opened or read, is not a regular
// file, or holds more than `max_size` bytes; then `*why` (when given) says so: the system's
// message, or that the file is too large. Never waits: the open does not block (a FIFO
// without a writer), and anything but a regular file is refused before it is read.
bool read_whole_file(const std::filesystem::path& path, std::string& out, std::size_t max_size,
                     std::string* why = nullptr);

// Refuses to replace an existing file that is read-only (write permission removed by its
// owner, or denied to this user): the system's access-denied message. Nothing when the file
// may be replaced or does not exist.
std::optional<std::string> check_replaceable(const std::filesystem::path& path);

// Writes `data` to a new file beside `target`, flushed to the disk, with the permission bits
// and the owner of `target` when that is a regular file, so that putting it in the target's
// place changes neither (POSIX: a file of another owner, which only root may give away,
// fails with ConfigOwnerNotKept). On success `written` names the new file; on failure nothing
// is left behind and the system's message comes back.
std::optional<std::string> write_file_beside(const std::filesystem::path& target,
                                             std::string_view data, std::filesystem::path& written);

// Renames `from` to `to`, replacing `to` if it exists; the rename is made durable. Nothing on
// success, else the system's message.
std::optional<std::string> move_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Removes a file, for the clean-up after a failed save; a failure changes nothing.
void remove_quietly(const std::filesystem::path& path);

// True for the name write_file_beside() gives the new file for `target`: the target's name,
// a dot, sixteen lower-case hexadecimal digits and ".tmp".
bool is_temporary_name(const std::filesystem::path& target, const std::filesystem::path& name);

// Removes what interrupted saves of `target` left beside it: regular files (never links) whose
// names is_temporary_name() knows. Nothing else in the folder is touched; failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& target);

} // namespace velmora::config::detail
