// Program entry: the command line (command_line.hpp), then the window.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/port_kinds.hpp"
#include "app/window.hpp"

int main(int argc, char** argv) {
    using namespace velmora::app;
    // A file-size limit (RLIMIT_FSIZE) below what a save writes would end the process with
    // SIGXFSZ in the middle of the write; ignored, the write fails with EFBIG instead, which
    // the save reports like any other failure, and the program goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine command_line = parse_command_line(args);
    if (const auto done = early_exit(command_line)) {
        std::fputs(done->text.c_str(), done->is_error ? stderr : stdout);
        return done->status;
    }
    register_port_kinds();
    RunOptions options;
    options.prepare = [&](velmora::session::AppState& state) {
        apply_start_request(state, command_line.start);
    };
    return run(options);
}
