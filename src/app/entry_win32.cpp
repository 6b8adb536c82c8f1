// Program entry of the Windows build: a GUI-subsystem program starts at WinMain, with no
// console of its own. The command line (command_line.hpp) comes from GetCommandLineW; what
// it prints before any window (the help, the version, a bad option) goes where a user
// started it from: to standard output or error when they lead to a file or a pipe (a
// redirection, a script), else to the console of the program that started it (cmd.exe,
// PowerShell), else, started from Explorer or a shortcut, into a message box.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/port_kinds.hpp"
#include "app/window.hpp"
#include "base/utf16.hpp"

namespace {

std::vector<std::string> arguments() {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!argv) return out;
    for (int i = 1; i < n; ++i) out.push_back(velmora::base::narrow(argv[i]));
    LocalFree(argv);
    return out;
}

bool write_all(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

// A console takes UTF-16 and ends lines with CR LF.
bool write_console(HANDLE h, const std::string& text) {
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::wstring wide = velmora::base::widen(crlf);
    DWORD wrote = 0;
    return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &wrote, nullptr) != 0;
}

void print(const std::string& text, bool is_error) {
    HANDLE h = GetStdHandle(is_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h && h != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(h);
        DWORD mode = 0;
        if (type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) && write_console(h, text)) return;
        if ((type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) && write_all(h, text)) return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // The shell has printed its prompt already (it does not wait for a GUI program):
        // the text starts on a line of its own.
        const bool written = console != INVALID_HANDLE_VALUE && write_console(console, "\n" + text);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        FreeConsole();
        if (written) return;
    }
    MessageBoxW(nullptr, velmora::base::widen(text).c_str(),
                velmora::base::widen(velmora::app::app_name).c_str(),
                MB_OK | (is_error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace velmora::app;
    const CommandLine command_line = parse_command_line(arguments());
    if (const auto done = early_exit(command_line)) {
        print(done->text, done->is_error);
        return done->status;
    }
    register_port_kinds();
    RunOptions options;
    options.prepare = [&](velmora::session::AppState& state) {
        apply_start_request(state, command_line.start);
    };
    return run(options);
}
