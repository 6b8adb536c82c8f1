// The COM ports the Win32 tests run against, named by environment variables. A missing
// variable fails the test with a hint instead of letting it pass without a port.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace velmora::test {

// The port named by `variable`, or "" after recording a failure.
inline std::string com_port(const char* variable) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    ADD_FAILURE() << variable
                  << " is not set: it names the COM port this test needs "
                     "(scripts/test-windows.sh sets up COM5 and COM6 under Wine)";
    return {};
}

inline std::string echo_port() {
    return com_port("VELMORA_TEST_ECHO_PORT");
}
inline std::string stty_port() {
    return com_port("VELMORA_TEST_STTY_PORT");
}
// A device that goes away after the first line it receives (usable once per run).
inline std::string hangup_port() {
    return com_port("VELMORA_TEST_HANGUP_PORT");
}
// A device that never reads: a large write to it cannot drain.
inline std::string stalled_port() {
    return com_port("VELMORA_TEST_STALLED_PORT");
}

// True when the tests run under Wine rather than on Windows: Wine's ntdll exports its version.
inline bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace velmora::test
