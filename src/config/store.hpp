// Where config.json lives, and loading and saving it.
//
// All calls run on the GUI thread and block while they touch the disk (a few small file
// operations). Every call locates the file afresh from the environment; the only state kept
// between calls is ConfigStore's note that the file found at start-up was unusable.
#pragma once

#include "config/schema.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::config {

// Looks up one environment variable: its value, or nothing when it is unset. Values are
// UTF-8 when they are valid Unicode; any other value (raw bytes on POSIX, a lone surrogate
// on Windows) comes back as text that is not valid UTF-8, and such a variable does not count.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> system_env(std::string_view name);

// The file's path: APPDATA/VelmoraSerialTool, else USERPROFILE/.velmora_serial_tool, else
// HOME/.velmora_serial_tool, then config.json. The first variable that is set to valid
// Unicode text is used, even when empty (the path is then relative to the current folder).
// Nothing when none of them counts. Does not touch the file system.
std::optional<std::filesystem::path> config_path(const EnvLookup& env = system_env);

// The most load_config reads: far above any real configuration, so that a file that grew
// without end (or a device behind a link) cannot exhaust the memory.
inline constexpr std::size_t max_config_size = std::size_t(64) << 20;

// A byte-order mark, which Windows' Notepad puts before UTF-8 text it saves; one at the very
// start of the file is skipped when reading. The writer never writes one.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// A file found at start-up that must not be saved over: one that exists but cannot be read
// (no permission, larger than max_config_size, a read error), and one reached through a link
// whose content was rejected (it lies outside the program's folder, so it is neither moved
// aside nor replaced). The user is told at start-up (`startup`) and at every save (`save`,
// after "配置保存失败: ").
struct KeptFile {
    std::filesystem::path path; // config.json as located
    std::string startup;
    std::string save;
};

// What load_config found.
struct LoadResult {
    AppConfig config; // the document, or the default (no sessions, active 0)
    // Set when a file existed but could not be used because it was not valid UTF-8 or its
    // content was rejected; save_config moves such a file aside instead of overwriting it.
    // Never set for a file reached through a link (see `kept`).
    std::optional<std::filesystem::path> invalid_file;
    // Set when the file found must not be replaced at all.
    std::optional<KeptFile> kept;
    std::string reason; // why the default was used (tests only; never shown)
};

// Reads the configuration. Never fails: no path, a missing or unreadable file, text that is
// not UTF-8, a rejected document or an empty `sessions` list all give the default.
// Only a regular file of at most max_config_size bytes is read; anything else (a folder, a
// FIFO, a device) cannot be read and is never opened in a way that could wait. A link is read
// through. One UTF-8 byte-order mark at the start is skipped. The file is left untouched.
LoadResult load_config(const EnvLookup& env = system_env);

// Outcome of save_config: the written file's path (UTF-8, for display) or the error text.
struct SaveResult {
    std::optional<std::string> path;
    std::string error;
    bool ok() const { return path.has_value(); }
};

// Text of a save that finds no folder for the file (texts::Msg::NoConfigDir), and of one that
// finds something other than a regular file at the file's place (a folder, a FIFO, a device,
// through a link or not; texts::Msg1::NotRegularFile, with that path), in the language chosen.
std::string no_config_dir_text();
std::string not_regular_file_text(std::string_view path);

// Writes `config` to the located file, creating its folders. The new document goes to a
// temporary file in the same folder which then replaces the old file, so a failure at any
// point leaves the previous file whole (and no temporary file behind); the new file keeps the
// old one's permission bits and owner. A document larger than max_config_size, which the
// next start-up would refuse to read, is not written (ConfigTooLargeToSave). After a
// successful save, what interrupted saves left beside the file is removed
// (detail::remove_stale_temporaries). A read-only file is
// refused with the system's access-denied message and keeps its content. Anything but a
// regular file at the file's place (links followed) is never replaced or renamed: the save
// fails with not_regular_file_text. A link that leads nowhere is replaced by the file.
// When `invalid_file` names the file being replaced (as reported by load_config), that file
// is renamed to config.json.invalid beside it, replacing an older one, once the new document
// has been written whole and just before it takes the file's place.
// Errors: no_config_dir_text, not_regular_file_text and the path, or the operating system's
// message.
SaveResult save_config(const AppConfig& config, const EnvLookup& env = system_env,
                       const std::optional<std::filesystem::path>& invalid_file = std::nullopt);

// The load-then-save cycle of one program run: remembers an unusable file found by
// load_config() so that the first save_config() afterwards keeps it as config.json.invalid,
// and a file that must not be replaced (KeptFile) so that no save of this run touches it.
class ConfigStore {
  public:
    explicit ConfigStore(EnvLookup env = system_env) : env_(std::move(env)) {}

    // load_config(), after removing what interrupted saves left beside the file.
    AppConfig load_config();
    // save_config(), or the KeptFile's `save` text while the file located is the kept one.
    SaveResult save_config(const AppConfig& config);

    // What the user is to be told at start-up about the file found, or nothing.
    std::optional<std::string> startup_notice() const {
        if (!kept_) return std::nullopt;
        return kept_->startup;
    }

  private:
    EnvLookup env_;
    std::optional<std::filesystem::path> invalid_file_;
    std::optional<KeptFile> kept_;
};

} // namespace velmora::config
