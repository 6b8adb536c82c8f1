// Text conversions for the Win32 files: UTF-8 inside the program, UTF-16 for the system.
#pragma once

#include <string>

namespace velmora::serial::detail {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's message for a Win32 error code, in UTF-8, without the trailing line break.
std::string win32_error_text(unsigned long code);

} // namespace velmora::serial::detail
