#include "base/system_text.hpp"

#include "base/utf16.hpp"

#include <string.h>
#include <windows.h>

namespace velmora::base {

std::string errno_text(int err) {
    char buffer[256] = {};
    if (strerror_s(buffer, sizeof buffer, err) != 0 || !buffer[0])
        return "error " + std::to_string(err);
    return buffer;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n != 0 && buffer) text.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Win32 error " + std::to_string(code);
    return narrow(text);
}

} // namespace velmora::base
