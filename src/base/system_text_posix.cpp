#include "base/system_text.hpp"

#include <cstring>
#include <type_traits>

namespace velmora::base {

namespace {

// strerror_r comes in two forms: the GNU one returns the text (which may not be `buffer`),
// the XSI one fills `buffer` and returns 0.
[[maybe_unused]] const char* chosen_text(const char* returned, const char*) {
    return returned;
}
[[maybe_unused]] const char* chosen_text(int returned, const char* buffer) {
    return returned == 0 ? buffer : nullptr;
}

} // namespace

std::string errno_text(int err) {
    char buffer[256] = {};
    const char* text = chosen_text(strerror_r(err, buffer, sizeof buffer), buffer);
    if (!text || !*text) return "error " + std::to_string(err);
    return text;
}

std::string system_error_text(unsigned long code) {
    return errno_text(static_cast<int>(code));
}

} // namespace velmora::base
