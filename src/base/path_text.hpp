// A path as UTF-8 text, for messages and for the configuration file, and back. Pure, any
// thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::base {

// `path` as UTF-8 text; characters that are not valid text (a POSIX name's stray bytes)
// become U+FFFD, so the result can always be shown. Never throws.
std::string path_text(const std::filesystem::path& path);

// The path that UTF-8 text names (a stored or typed path).
std::filesystem::path path_from_utf8(std::string_view text);

} // namespace velmora::base
