#include "base/path_text.hpp"

#include "base/utf8.hpp"

namespace velmora::base {

std::string path_text(const std::filesystem::path& path) {
    try {
        const std::u8string s = path.u8string();
        return decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    } catch (...) { // a name the system cannot convert at all
        return "\xEF\xBF\xBD";
    }
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace velmora::base
