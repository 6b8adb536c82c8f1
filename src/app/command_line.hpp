// The program's command line:
//   velmora-serial [PORT] [--baud N] [--mode debug|monitor] [--encoding NAME] [--log FILE]
//                  [--help] [--version]
// Options may also be written --baud=N; "--" ends the options (a PORT that starts with "-"
// follows it). The options are listed once, in command_line_options.def, which the help and
// the manual page are both made from.
//
// Pure: parsing looks at nothing but the arguments (the port is neither listed nor opened).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/schema.hpp"
#include "text/encoding.hpp"

namespace velmora::session {
struct AppState;
}

namespace velmora::app {

// What the command line asks of the start-up: a session on `port`, set and opened.
struct StartRequest {
    std::optional<std::string> port;
    std::optional<uint32_t> baud;
    std::optional<config::SessionMode> mode;
    std::optional<text::Encoding> encoding;
    std::optional<std::string> log_file;
};

struct CommandLine {
    enum class Action {
        Run,     // open the window, with `start` applied
        Help,    // print help_text() to standard output, status 0
        Version, // print version_text() to standard output, status 0
        Invalid, // print `error` and usage_text() to standard error, status 2; open nothing
    };
    Action action = Action::Run;
    StartRequest start;
    std::string error; // for Invalid: one line naming the option and what is wrong with it
};

// `args` without the program's name.
CommandLine parse_command_line(std::span<const std::string> args);

// "Usage: velmora-serial [PORT] ..." and a line pointing at --help.
std::string usage_text();
// The usage, what the program is, and every option with one line each.
std::string help_text();
// "velmora-serial <version> (Velmora串口工具)".
std::string version_text();

// What an action that ends before the window opens prints, where, and the exit status:
// the help or the version on standard output with status 0, an invalid command line's
// message and the usage on standard error with status 2. Nothing for Action::Run.
struct EarlyExit {
    std::string text;
    bool is_error = false;
    int status = 0;
};
std::optional<EarlyExit> early_exit(const CommandLine& command_line);

// Applies `start` to the state built from the configuration, before the first frame: the
// saved session whose port is the one asked for (the first in tab order) is made active,
// otherwise a new session on that port (every other setting at its value for a new session)
// is appended and made active; the baud rate, mode and encoding asked for are set on it, its
// port is opened and, with `log_file`, its log recorded there. Nothing without a port.
void apply_start_request(session::AppState& state, const StartRequest& start);

} // namespace velmora::app
