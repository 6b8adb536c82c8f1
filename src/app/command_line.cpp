/*
 * Turns the program's arguments into a request the start-up code can act on, and carries it out.
 * One option table serves the parser, the usage line and the help text, so the three accept and
 * show the same names. Parsing yields an action plus optional settings; early_exit turns any
 * action but Run into text and an exit code, while for Run apply_start_request selects the port's
 * session, overrides the given settings and then calls open_or_close. Parsing touches no session
 * state, so a rejected command line changes nothing.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "session/app_state.hpp"
#include "texts/texts.hpp"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION (the project's version) must be defined by the build"
#endif

namespace velmora::app {

namespace {

struct Option {
    std::string_view name;     // "--baud", or "PORT" for the port
    std::string_view argument; // the value's name; empty: none
    std::string_view summary;
};

// Filled from the .def file in its order, which is also the order of the usage and help output. A
// new option with an argument also needs its own branch in parse_command_line: without one its
// value is read and then dropped.
constexpr Option options[] = {
#define VELMORA_OPTION(name, argument, summary) {name, argument, summary},
#include "app/command_line_options.def"
#undef VELMORA_OPTION
};

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter since std::tolower is undefined for a negative char, such as a byte of
// UTF-8 text.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text must be decimal digits that fit 32 bits: "9600" passes, "9600x" stops before the
// end, "+9600" and an empty text find no number, "4294967296" overflows, and "0" is refused by the
// last test.
std::optional<uint32_t> parse_baud(std::string_view text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || at != end || value == 0) return std::nullopt;
    return value;
}

std::optional<config::SessionMode> parse_mode(std::string_view text) {
    if (equal_ignoring_case(text, "debug")) return config::SessionMode::Debug;
    if (equal_ignoring_case(text, "monitor")) return config::SessionMode::Monitor;
    return std::nullopt;
}

std::optional<text::Encoding> parse_encoding(std::string_view text) {
    for (text::Encoding e : text::all_encodings)
        if (equal_ignoring_case(text, text::encoding_name(e))) return e;
    return std::nullopt;
}

std::string encoding_names() {
    std::string out;
    for (text::Encoding e : text::all_encodings) {
        if (!out.empty()) out += ", ";
        out += text::encoding_name(e);
    }
    return out;
}

CommandLine invalid(std::string error) {
    CommandLine out;
    out.action = CommandLine::Action::Invalid;
    out.error = std::move(error);
    return out;
}

} // namespace

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine out;
    StartRequest& start = out.start;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a PORT, and after "--" so does everything else, which lets a port
        // name begin with a dash.
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            if (start.port) return invalid("more than one PORT: " + *start.port + ", " + arg);
            if (arg.empty()) return invalid("PORT is empty");
            start.port = arg;
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // --name=value or --name value
        std::string_view name = arg;
        // Stays unset without a '=', which differs from an empty value: "--log=" carries an empty
        // text and does not take the next argument. Only the first '=' splits, so "--log=a=b"
        // gives "a=b".
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            value = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        const Option* option = nullptr;
        for (const Option& o : options)
            if (o.name == name && o.name.starts_with("--")) option = &o;
        if (!option) return invalid("unknown option: " + std::string(name));
        // Help wins over Version in either order. Parsing goes on after both, so a later bad
        // argument still makes the result Invalid.
        if (option->argument.empty()) {
            if (value) return invalid(std::string(name) + " takes no value");
            if (name == "--help")
                out.action = CommandLine::Action::Help;
            else if (out.action != CommandLine::Action::Help)
                out.action = CommandLine::Action::Version;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return invalid(std::string(name) + " needs a value (" +
                               std::string(option->argument) + ")");
            // The next argument is taken whatever it looks like: in "--log --help" the file name
            // is "--help". Advancing i keeps it from being parsed again.
            value = args[++i];
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        if (name == "--baud") {
            start.baud = parse_baud(*value);
            if (!start.baud) return invalid("--baud: not a baud rate (1 to 4294967295): " + *value);
        } else if (name == "--mode") {
            start.mode = parse_mode(*value);
            if (!start.mode) return invalid("--mode: neither debug nor monitor: " + *value);
        } else if (name == "--encoding") {
            start.encoding = parse_encoding(*value);
            if (!start.encoding)
                return invalid("--encoding: unknown encoding: " + *value +
                               " (known: " + encoding_names() + ")");
        } else if (name == "--log") {
            if (value->empty()) return invalid("--log: the file name is empty");
            start.log_file = *value;
        }
    }
    // Help and Version need no PORT, so they skip the check below.
    if (out.action != CommandLine::Action::Run) return out;
    if (!start.port) {
        // The other settings are the port's session's: without a port there is none.
        for (const auto& [given, option] : {std::pair{start.baud.has_value(), "--baud"},
                                            {start.mode.has_value(), "--mode"},
                                            {start.encoding.has_value(), "--encoding"},
                                            {start.log_file.has_value(), "--log"}})
            if (given)
                return invalid(std::string(option) + " sets the session on PORT: no PORT given");
    }
    return out;
}

std::string usage_text() {
    std::string out = "Usage: velmora-serial";
    for (const Option& o : options) {
        out += " [";
        out += o.name;
        if (!o.argument.empty()) {
            out += ' ';
            out += o.argument;
        }
        out += ']';
    }
    out += "\nTry 'velmora-serial --help' for more information.\n";
    return out;
}

std::string help_text() {
    std::string out = usage_text();
    out.erase(out.find('\n') + 1); // the usage line without the pointer to --help
    out +=
        "\nVelmora串口工具, a serial-port terminal: opens its window with the saved sessions.\n\n";
    std::vector<std::string> heads;
    size_t width = 0;
    for (const Option& o : options) {
        std::string head(o.name);
        if (!o.argument.empty()) head += " " + std::string(o.argument);
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    // heads was filled in table order, so i also finds the summary. Each head is padded to the
    // longest plus two spaces: with a width of 10, a head of 6 gets 6 spaces.
    for (size_t i = 0; i < heads.size(); ++i) {
        out += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ');
        out += options[i].summary;
        out += '\n';
    }
    return out;
}

std::string version_text() {
    return "velmora-serial " VELMORA_VERSION " (Velmora串口工具)\n";
}

std::optional<EarlyExit> early_exit(const CommandLine& command_line) {
    switch (command_line.action) {
    case CommandLine::Action::Run:
        break;
    case CommandLine::Action::Help:
        return EarlyExit{help_text(), false, 0};
    case CommandLine::Action::Version:
        return EarlyExit{version_text(), false, 0};
    case CommandLine::Action::Invalid:
        return EarlyExit{"velmora-serial: " + command_line.error + "\n" + usage_text(), true, 2};
    }
    return std::nullopt;
}

// Options that were not given leave the session's own settings as they are. The settings are
// written before open_or_close so that they are in place when it runs.
void apply_start_request(session::AppState& state, const StartRequest& start) {
    if (!start.port) return;
    session::Session& s = state.use_port(*start.port);
    if (start.baud) s.settings.baud = *start.baud;
    if (start.mode) s.settings.mode = *start.mode;
    if (start.encoding) s.settings.encoding = *start.encoding;
    s.open_or_close();
    // This version has no recording of a session's log to a file yet: the option is taken, and
    // the session's status says plainly that nothing is being recorded.
    if (start.log_file)
        s.set_status(texts::format(texts::Msg1::LogOptionUnavailable, *start.log_file), true);
}

} // namespace velmora::app
