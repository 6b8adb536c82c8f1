// The command line of the real executable: what it prints and the status it ends with, and
// a port named on it opened at start-up in the window under a virtual X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/json_io.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

// Runs the program with `args` and no display, so that anything it did past the command line
// would end in the "no window" error (status 1); {status, standard output, standard error}.
struct Outcome {
    int status = -1;
    std::string out, err;
};
Outcome run_program(const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "HOME=" + dir.path().string(),
                                     "APPDATA=" + dir.path().string(),
                                     "sh",
                                     "-c",
                                     "exec \"$@\" 2>\"$0\"",
                                     (dir / "stderr.txt").string(),
                                     VELMORA_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto [status, out] = run_capture(argv, dir);
    return {status, out, read_file(dir / "stderr.txt")};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every option, with the name of its value, as the help and the manual page must list it.
const std::vector<std::string> documented = {
    "PORT",   "--baud N",  "--mode debug|monitor", "--encoding NAME", "--log FILE",
    "--help", "--version",
};

TEST(CommandLine, HelpListsEveryOptionOnALineOfItsOwnAndEndsWithZero) {
    TempDir dir;
    const Outcome help = run_program({"--help"}, dir);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> lines = lines_of(help.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Usage: velmora-serial [PORT] [--baud N] [--mode debug|monitor] "
                        "[--encoding NAME] [--log FILE] [--help] [--version]");
    for (const std::string& option : documented) {
        int found = 0;
        for (const std::string& line : lines)
            if (line.rfind("  " + option + "  ", 0) == 0 && line.size() > option.size() + 20)
                ++found;
        EXPECT_EQ(found, 1) << option << " in\n" << help.out;
    }
    // The encodings the program knows, as --encoding takes them.
    for (const char* name : {"UTF-8", "GB18030", "Big5", "UTF-16LE", "UTF-16BE", "ISO-8859-1"})
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
    // Also among other options, --help wins and nothing opens.
    EXPECT_EQ(run_program({"/dev/ttyVELMORA-none", "--version", "--help"}, dir).out, help.out);

    const Outcome version = run_program({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velmora-serial " VELMORA_VERSION " (Velmora串口工具)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / ".velmora_serial_tool"));
    EXPECT_FALSE(std::filesystem::exists(dir / "VelmoraSerialTool"));
}

// The manual page the build made (and installs) documents every option of the help.
TEST(CommandLine, ManualPageDocumentsEveryOption) {
    if (!have_program("man")) GTEST_SKIP() << "man is not installed";
    TempDir dir;
    auto [status, page] = run_capture({"env", "MANWIDTH=200", "LANG=C.UTF-8", "man", "-l",
                                       VELMORA_BINARY_DIR "/doc/velmora-serial.1"},
                                      dir);
    ASSERT_EQ(status, 0) << page;
    // man marks bold and italics with backspaces when its output is not a terminal.
    std::string plain;
    for (char c : page) {
        if (c == '\b') {
            if (!plain.empty()) plain.pop_back();
        } else {
            plain += c;
        }
    }
    const std::string options = plain.substr(plain.find("OPTIONS"));
    for (const std::string& option : documented) {
        bool found = false;
        // An entry's tag on a line of its own, or before its text when it is short.
        for (const std::string& line : lines_of(options)) {
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            const std::string tag = line.substr(start);
            if (tag == option || tag.rfind(option + " ", 0) == 0) found = true;
        }
        EXPECT_TRUE(found) << option << " in\n" << options;
    }
    EXPECT_NE(plain.find("2 for a bad option or value"), std::string::npos);
}

TEST(CommandLine, BadInputNamesTheFaultPrintsTheUsageAndEndsWithTwoOpeningNothing) {
    PtyPair pty;
    const std::string port = pty.port_path();
    struct Case {
        std::vector<std::string> args;
        std::string message; // the first line of standard error
    };
    const Case cases[] = {
        {{port, "--baud", "x"}, "velmora-serial: --baud: not a baud rate (1 to 4294967295): x"},
        {{port, "--baud=0"}, "velmora-serial: --baud: not a baud rate (1 to 4294967295): 0"},
        {{port, "--baud", "4294967296"},
         "velmora-serial: --baud: not a baud rate (1 to 4294967295): 4294967296"},
        {{port, "--baud", "-5"}, "velmora-serial: --baud: not a baud rate (1 to 4294967295): -5"},
        {{port, "--baud"}, "velmora-serial: --baud needs a value (N)"},
        {{port, "--mode", "terminal"},
         "velmora-serial: --mode: neither debug nor monitor: terminal"},
        {{port, "--encoding", "KOI8-R"},
         "velmora-serial: --encoding: unknown encoding: KOI8-R (known: UTF-8, GB18030, Big5, "
         "UTF-16LE, UTF-16BE, ISO-8859-1)"},
        {{port, "--log="}, "velmora-serial: --log: the file name is empty"},
        {{port, "--speed", "9600"}, "velmora-serial: unknown option: --speed"},
        {{port, "-b"}, "velmora-serial: unknown option: -b"},
        {{port, "--help=yes"}, "velmora-serial: --help takes no value"},
        {{port, "/dev/ttyS0"}, "velmora-serial: more than one PORT: " + port + ", /dev/ttyS0"},
        {{"--baud", "9600"}, "velmora-serial: --baud sets the session on PORT: no PORT given"},
        {{"--log", "x.txt"}, "velmora-serial: --log sets the session on PORT: no PORT given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        const Outcome o = run_program(c.args, dir);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        const std::vector<std::string> lines = lines_of(o.err);
        ASSERT_EQ(lines.size(), 3u) << o.err;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Usage: velmora-serial [PORT] ", 0), 0u);
        EXPECT_EQ(lines[2], "Try 'velmora-serial --help' for more information.");
        // Nothing was started: no configuration written, no log file made.
        EXPECT_FALSE(std::filesystem::exists(dir / "VelmoraSerialTool"));
        EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
    }
    // Good values in every spelling the help offers are taken: the program goes on to open
    // its window, which without a display fails (status 1).
    for (const std::vector<std::string>& good :
         {std::vector<std::string>{port, "--baud", "9600", "--mode", "debug"},
          {port, "--baud=4294967295", "--mode=MONITOR", "--encoding", "gb18030"},
          {"--encoding", "UTF-16LE", "--", "-port-with-a-dash"}}) {
        TempDir dir;
        const Outcome o = run_program(good, dir);
        EXPECT_EQ(o.status, 1) << good[0] << ": " << o.err;
        EXPECT_EQ(o.err.rfind("Error: ", 0), 0u) << o.err;
    }
}

// True while some program holds `path` open for exclusive use (TIOCEXCL refuses the open, or
// the advisory lock it takes, which also holds against a privileged user, refuses ours).
bool held_elsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

struct WindowRun {
    VirtualDisplay display;
    TempDir home;
    std::filesystem::path config = home.path() / ".velmora_serial_tool" / "config.json";

    std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv = {"env",
                                         "-u",
                                         "APPDATA",
                                         "-u",
                                         "USERPROFILE",
                                         "DISPLAY=" + display.name(),
                                         "HOME=" + home.path().string(),
                                         "ASAN_OPTIONS=detect_leaks=0"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(VELMORA_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, -1, -1, home.path());
    }
    // Closes the window the way a window manager does; the program's exit status.
    int close(Child& program) {
        std::string seen;
        const std::string id = wait_for_window(display.name(), program, home, seen);
        EXPECT_FALSE(id.empty()) << seen;
        EXPECT_EQ(
            run_capture({"env", "DISPLAY=" + display.name(), VELMORA_X11_PROBE, "close", id}, home)
                .first,
            0);
        return program.wait(10000ms);
    }
};

// A port named on the command line whose session the configuration has: that session is
// shown, takes the baud rate and mode given, and its port is open before anyone clicks (its
// automatic reply answers the device); the configuration keeps the rest.
TEST(CommandLine, PortOfASavedSessionIsOpenedInThatSessionAtStartUp) {
    for (const char* p : {"Xvfb", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    WindowRun run;
    ASSERT_FALSE(run.display.name().empty()) << "Xvfb did not start";
    PtyPair pty;
    config::AppConfig saved;
    saved.sessions.resize(3);
    saved.sessions[0].port = "/dev/ttyVELMORA-none";
    saved.sessions[1].port = pty.port_path();
    saved.sessions[1].auto_reply = true;
    saved.sessions[1].auto_reply_text = "PONG";
    saved.sessions[2].port = "/dev/ttyVELMORA-other";
    std::filesystem::create_directories(run.config.parent_path());
    write_file(run.config, config::write_config(saved));

    auto program = run.start({pty.port_path(), "--baud", "9600", "--mode", "debug"});
    std::string answer;
    EXPECT_TRUE(wait_until(
        [&] {
            pty.device_write("PING\r\n");
            answer += pty.device_read(6, 300ms);
            return answer.find("PONG\r\n") != std::string::npos || !program->running();
        },
        30000ms))
        << answer;
    EXPECT_NE(answer.find("PONG\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(held_elsewhere(pty.port_path()));
    struct termios t {};
    ASSERT_EQ(tcgetattr(pty.slave_fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    EXPECT_EQ(run.close(*program), 0);
    config::AppConfig expected = saved;
    expected.sessions[1].baud = 9600;
    expected.sessions[1].mode = config::SessionMode::Debug;
    expected.active = 1;
    EXPECT_EQ(read_file(run.config), config::write_config(expected));
}

// A port no saved session has gets a new session of its own, with the values of a new
// session but the encoding asked for, shown and opened at start-up.
TEST(CommandLine, PortWithoutASavedSessionGetsANewSessionOpenedAtStartUp) {
    for (const char* p : {"Xvfb", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    WindowRun run;
    ASSERT_FALSE(run.display.name().empty()) << "Xvfb did not start";
    PtyPair pty;
    pty.release_slave(); // the program's lock is then the only one on the port
    config::AppConfig saved;
    saved.sessions.resize(1);
    saved.sessions[0].port = "/dev/ttyVELMORA-none";
    saved.sessions[0].baud = 9600;
    std::filesystem::create_directories(run.config.parent_path());
    write_file(run.config, config::write_config(saved));

    auto program = run.start({pty.port_path(), "--encoding", "gb18030"});
    EXPECT_TRUE(wait_until([&] { return held_elsewhere(pty.port_path()) || !program->running(); },
                           30000ms));
    EXPECT_TRUE(held_elsewhere(pty.port_path()));
    EXPECT_EQ(run.close(*program), 0);
    // The port is free again once the program has closed it.
    EXPECT_FALSE(held_elsewhere(pty.port_path()));

    config::AppConfig expected = saved;
    expected.sessions.emplace_back();
    expected.sessions[1].port = pty.port_path();
    expected.sessions[1].encoding = text::Encoding::Gb18030;
    expected.active = 1;
    EXPECT_EQ(read_file(run.config), config::write_config(expected));
}

// Chinese is the language of a first start whatever the system's locale says.
TEST(InterfaceLanguage, AFirstStartIsInChineseAlsoUnderAnEnglishLocale) {
    for (const char* p : {"Xvfb", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    WindowRun run;
    ASSERT_FALSE(run.display.name().empty()) << "Xvfb did not start";
    auto program = run.start({}, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8", "LANGUAGE=en_US"});
    EXPECT_EQ(run.close(*program), 0) << "a window titled Velmora串口工具 was there to close";
    const config::ReadResult read = config::read_config(read_file(run.config));
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.config->language, config::UiLanguage::Chinese);
}

// A configuration saved in English opens the window in English: its title is the program's
// English name, and closing it keeps the language.
TEST(InterfaceLanguage, TheSavedLanguageNamesTheWindowAndStaysAfterTheClose) {
    for (const char* p : {"Xvfb", "import"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    WindowRun run;
    ASSERT_FALSE(run.display.name().empty()) << "Xvfb did not start";
    config::AppConfig saved;
    saved.sessions.resize(1);
    saved.language = config::UiLanguage::English;
    std::filesystem::create_directories(run.config.parent_path());
    write_file(run.config, config::write_config(saved));

    auto program = run.start({});
    std::string id;
    EXPECT_TRUE(wait_until(
        [&] {
            auto [rc, out] = run_capture({"env", "DISPLAY=" + run.display.name(), VELMORA_X11_PROBE,
                                          "find", "Velmora Serial Tool"},
                                         run.home);
            if (rc == 0) id = out.substr(0, out.find('\n'));
            return (rc == 0 && !id.empty()) || !program->running();
        },
        60000ms));
    ASSERT_FALSE(id.empty()) << "no window titled Velmora Serial Tool";
    const auto shot = artifacts_dir() / "app_main_window_english.png";
    EXPECT_TRUE(
        wait_until([&] { return take_picture(run.display.name(), id, shot, run.home); }, 10000ms));
    EXPECT_EQ(run_capture({"env", "DISPLAY=" + run.display.name(), VELMORA_X11_PROBE, "close", id},
                          run.home)
                  .first,
              0);
    EXPECT_EQ(program->wait(10000ms), 0);
    const config::ReadResult read = config::read_config(read_file(run.config));
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.config->language, config::UiLanguage::English);
}

} // namespace
} // namespace velmora::test
