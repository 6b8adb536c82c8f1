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

// Where a link at `path` leads (all links followed), or `path` itself when it is no link or
// leads nowhere.
fs::path link_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved;
}

} // namespace

bool detail::is_temporary_name(const fs::path& target, const fs::path& name) {
    const fs::path::string_type base = target.filename().native();
    const fs::path::string_type& n = name.native();
    constexpr size_t digits = 16;
    const size_t tail = 1 + digits + 4; // ".", the digits, ".tmp"
    if (n.size() != base.size() + tail || n.compare(0, base.size(), base) != 0) return false;
    if (n[base.size()] != '.') return false;
    for (size_t i = base.size() + 1; i < base.size() + 1 + digits; ++i) {
        const auto c = n[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const auto* suffix = n.c_str() + base.size() + 1 + digits;
    return suffix[0] == '.' && suffix[1] == 't' && suffix[2] == 'm' && suffix[3] == 'p';
}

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
    // A link is read through. What it leads to lies outside the program's folder: when its
    // content is rejected it is kept as it is, neither moved aside nor saved over.
    std::error_code ec;
    const bool linked = fs::is_symlink(*path, ec);
    const std::string shown = base::path_text(*path);
    std::string text, why;
    if (!detail::read_whole_file(*path, text, max_config_size, &why)) {
        // The file is there and may well hold the user's sessions: the program starts with
        // the default and never saves over it in this run.
        result.kept =
            KeptFile{*path, texts::format(texts::Msg2::ConfigUnreadableAtStart, shown, why),
                     texts::format(texts::Msg1::ConfigUnreadableKept, shown)};
        result.reason = "cannot read " + shown + ": " + why;
        return result;
    }
    const auto unusable = [&](std::string reason) {
        result.reason = std::move(reason);
        if (!linked) {
            result.invalid_file = *path;
            return;
        }
        const std::string target = base::path_text(link_target(*path));
        result.kept =
            KeptFile{*path, texts::format(texts::Msg2::ConfigLinkRejectedAtStart, shown, target),
                     texts::format(texts::Msg1::ConfigLinkRejectedKept, target)};
    };
    // Notepad on Windows 7 starts a file it saves as UTF-8 with a byte-order mark; one at the
    // very start is not part of the document.
    if (text.starts_with(utf8_bom)) text.erase(0, utf8_bom.size());
    if (!base::is_valid_utf8(text)) {
        unusable("the file is not valid UTF-8");
        return result;
    }
    ReadResult read = read_config(text);
    if (!read.ok()) {
        unusable(std::move(read.reason));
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
    // The next start-up would refuse to read it, and start without the sessions.
    if (text.size() > max_config_size) {
        result.error = std::string(texts::text(texts::Msg::ConfigTooLargeToSave));
        return result;
    }

    // A config.json that is a link to a file elsewhere keeps being that link: the new
    // content replaces the file it points to, with that file's owner and permission bits (the
    // new file is written in the target's folder). A link that leads nowhere is replaced by
    // the file itself, in the program's folder.
    const bool linked = fs::is_symlink(*path, ec);
    const fs::path target = link_target(*path);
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
        invalid_file && *invalid_file == *path && !linked && kind == detail::FileKind::Regular;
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
    // A save that was cut short (the program killed between writing and renaming) left its
    // new file behind: this one's success makes them all old.
    detail::remove_stale_temporaries(target);
    if (target != *path) detail::remove_stale_temporaries(*path);
    result.path = base::path_text(*path);
    return result;
}

AppConfig ConfigStore::load_config() {
    if (const auto path = config_path(env_)) {
        detail::remove_stale_temporaries(*path);
        if (const fs::path target = link_target(*path); target != *path)
            detail::remove_stale_temporaries(target);
    }
    LoadResult loaded = config::load_config(env_);
    invalid_file_ = std::move(loaded.invalid_file);
    kept_ = std::move(loaded.kept);
    return std::move(loaded.config);
}

SaveResult ConfigStore::save_config(const AppConfig& config) {
    // The file found at start-up is never saved over in this run, whatever the sessions now
    // hold; a save located elsewhere (the environment changed) is not affected.
    if (kept_ && config_path(env_) == kept_->path) {
        SaveResult refused;
        refused.error = kept_->save;
        return refused;
    }
    SaveResult saved = config::save_config(config, env_, invalid_file_);
    if (saved.ok()) invalid_file_.reset();
    return saved;
}

} // namespace velmora::config
