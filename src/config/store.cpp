#include "config/store.hpp"

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "config/file_ops.hpp"
#include "config/json_io.hpp"
#include "texts/texts.hpp"

#include <array>
#include <system_error>

namespace velmora::config {

namespace fs = std::filesystem;

std::string no_config_dir_text() {
    return std::string(texts::text(texts::Msg::NoConfigDir));
}

std::string not_regular_file_text(std::string_view path) {
    return texts::format(texts::Msg1::NotRegularFile, path);
}

namespace {

struct Location {
    const char* variable;
    const char* folder;
};
// Looked at in this order; the first variable that counts decides.
constexpr std::array<Location, 3> locations = {{
    {"APPDATA", "VelmoraSerialTool"},
    {"USERPROFILE", ".velmora_serial_tool"},
    {"HOME", ".velmora_serial_tool"},
}};

} // namespace

std::optional<std::string> system_env(std::string_view name) {
    return detail::get_env(name);
}

std::optional<fs::path> config_path(const EnvLookup& env) {
    for (const auto& loc : locations) {
        const auto value = env(loc.variable);
        if (!value || !base::is_valid_utf8(*value)) continue;
        // An empty value counts: the path is then relative to the current folder.
        return base::path_from_utf8(*value) / loc.folder / "config.json";
    }
    return std::nullopt;
}

LoadResult load_config(const EnvLookup& env) {
    LoadResult result;
    const auto path = config_path(env);
    if (!path) {
        result.reason = "no configuration folder";
        return result;
    }
    // Only a regular file is read. A FIFO would hold the start-up in open() forever, a device
    // such as a zero device reads without end; either is a file that cannot be read, and is
    // left as it is (never moved aside at the next save).
    switch (detail::file_kind(*path)) {
    case detail::FileKind::Missing:
        result.reason = "no file at " + base::path_text(*path);
        return result;
    case detail::FileKind::NotRegular:
        result.reason = "not a regular file: " + base::path_text(*path);
        return result;
    case detail::FileKind::Regular:
        break;
    }
    std::string text;
    if (!detail::read_whole_file(*path, text, max_config_size)) {
        result.reason = "cannot read " + base::path_text(*path);
        return result;
    }
    // Notepad on Windows 7 starts a file it saves as UTF-8 with a byte-order mark; one at the
    // very start is not part of the document.
    if (text.starts_with(utf8_bom)) text.erase(0, utf8_bom.size());
    if (!base::is_valid_utf8(text)) {
        result.invalid_file = *path;
        result.reason = "the file is not valid UTF-8";
        return result;
    }
    ReadResult read = read_config(text);
    if (!read.ok()) {
        result.invalid_file = *path;
        result.reason = std::move(read.reason);
        return result;
    }
    if (read.config->sessions.empty()) {
        // A valid file without sessions starts like a missing one; its `active` goes too.
        result.reason = "no sessions";
        return result;
    }
    result.config = std::move(*read.config);
    return result;
}

SaveResult save_config(const AppConfig& config, const EnvLookup& env,
                       const std::optional<fs::path>& invalid_file) {
    SaveResult result;
    const auto path = config_path(env);
    if (!path) {
        result.error = no_config_dir_text();
        return result;
    }
    std::error_code ec;
    if (path->has_parent_path()) {
        fs::create_directories(path->parent_path(), ec);
        if (ec) {
            result.error = ec.message();
            return result;
        }
    }
    const std::string text = write_config(config);

    // A config.json that is a link to a file elsewhere keeps being that link: the new
    // content replaces the file it points to.
    fs::path target = *path;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    // Only a regular file is ever replaced or renamed. With config.json a link to a device
    // node, replacing it would replace the node (run as root with a link to the null device:
    // the system's own); a FIFO or a folder in the file's place is not this program's either.
    const detail::FileKind kind = detail::file_kind(target);
    if (kind == detail::FileKind::NotRegular) {
        result.error = not_regular_file_text(base::path_text(target));
        return result;
    }
    if (auto refused = detail::check_replaceable(target)) {
        result.error = std::move(*refused);
        return result;
    }
    // The new file comes first: until it is written whole (a full disk, a size limit), the
    // old file stays where it is. Only then is an unusable file found at start-up moved aside
    // (kept rather than lost), and the new one put in its place.
    fs::path written;
    if (auto failed = detail::write_file_beside(target, text, written)) {
        result.error = std::move(*failed);
        return result;
    }
    const bool set_aside =
        invalid_file && *invalid_file == *path && kind == detail::FileKind::Regular;
    fs::path aside = target;
    aside += ".invalid";
    if (set_aside) {
        if (auto failed = detail::move_replacing(target, aside)) {
            detail::remove_quietly(written);
            result.error = std::move(*failed);
            return result;
        }
    }
    if (auto failed = detail::move_replacing(written, target)) {
        // Put the rejected file back rather than leave no config.json at all.
        if (set_aside) (void)detail::move_replacing(aside, target);
        detail::remove_quietly(written);
        result.error = std::move(*failed);
        return result;
    }
    result.path = base::path_text(*path);
    return result;
}

AppConfig ConfigStore::load_config() {
    LoadResult loaded = config::load_config(env_);
    invalid_file_ = std::move(loaded.invalid_file);
    return std::move(loaded.config);
}

SaveResult ConfigStore::save_config(const AppConfig& config) {
    SaveResult saved = config::save_config(config, env_, invalid_file_);
    if (saved.ok()) invalid_file_.reset();
    return saved;
}

} // namespace velmora::config
