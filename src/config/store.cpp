#include "config/store.hpp"

#include "config/file_ops.hpp"
#include "config/json_io.hpp"

#include <array>
#include <system_error>

namespace velmora::config {

namespace fs = std::filesystem;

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

fs::path path_from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

} // namespace

std::optional<std::string> system_env(std::string_view name) {
    return detail::get_env(name);
}

std::optional<fs::path> config_path(const EnvLookup& env) {
    for (const auto& loc : locations) {
        const auto value = env(loc.variable);
        if (!value || !is_valid_utf8(*value)) continue;
        // An empty value counts: the path is then relative to the current folder.
        return path_from_utf8(*value) / loc.folder / "config.json";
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
    std::string text;
    if (!detail::read_whole_file(*path, text)) {
        result.reason = "cannot read " + path_to_utf8(*path);
        return result;
    }
    if (!is_valid_utf8(text)) {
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
        result.error = std::string(no_config_dir_text);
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
    if (auto refused = detail::check_replaceable(target)) {
        result.error = std::move(*refused);
        return result;
    }
    // The unusable file found at start-up is kept beside the new one rather than lost.
    if (invalid_file && *invalid_file == *path && fs::exists(target, ec)) {
        fs::path aside = target;
        aside += ".invalid";
        if (auto failed = detail::move_replacing(target, aside)) {
            result.error = std::move(*failed);
            return result;
        }
    }
    if (auto failed = detail::replace_file_contents(target, text)) {
        result.error = std::move(*failed);
        return result;
    }
    result.path = path_to_utf8(*path);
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
