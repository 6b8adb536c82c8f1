/*
 * Writes the reasons to standard error, then shows the full message in a message box, converted
 * from UTF-8 to UTF-16.
 */
#include <cstdio>

#include <windows.h>

#include "app/startup_failure.hpp"
#include "app/window.hpp"

namespace velmora::app {

namespace {

std::wstring wide(const std::string& utf8) {
    // This first call only measures; n excludes a terminator, and is 0 for empty input or failure,
    // giving an empty string.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

} // namespace

void report_startup_failure(const std::vector<std::string>& reasons, bool) {
    std::string line;
    for (const std::string& r : reasons) line += (line.empty() ? "" : "; ") + r;
    // A GUI program has no console; standard error reaches whoever redirected it.
    std::fprintf(stderr, "Error: %s\n", line.c_str());
    std::fflush(stderr);
    // Both wide() temporaries live until the box closes, keeping their pointers valid.
    MessageBoxW(nullptr, wide(startup_failure_text(reasons)).c_str(), wide(app_name).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace velmora::app
