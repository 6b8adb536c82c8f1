// The system's own words for a failure, as UTF-8 text without a trailing line break: what
// the user reads after "无法打开 COM3: " or "保存接收文件失败: ". Defined per system
// (system_text_posix.cpp, system_text_win32.cpp); any thread.
#pragma once

#include <string>

namespace velmora::base {

// The C library's description of errno value `err` (strerror_r; strerror_s on Windows).
std::string errno_text(int err);

// The description of a code of the system's own calls: errno values on POSIX (the same as
// errno_text), GetLastError() codes on Windows (FormatMessageW). "Win32 error <code>" when
// Windows has no text for it.
std::string system_error_text(unsigned long code);

} // namespace velmora::base
