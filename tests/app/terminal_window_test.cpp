// The real executable under a virtual X server with its terminal view on a real bash (socat's
// EXEC:bash --norc -i,pty,setsid,ctty behind the pseudo-terminal the program opens as its
// port): keys typed through the window system run commands, a background colour from printf
// is painted, Ctrl+C interrupts a sleep; the picture is kept under artifacts/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/main_panels.hpp"
#include "program_window.hpp"
#include "term/terminal.hpp"

namespace velmora::test {
namespace {

TEST(TerminalWindow, KeysThroughTheWindowSystemDriveARealShell) {
    if (auto m = missing_tool({"Xvfb", "import", "convert", "xdotool", "socat", "bash"});
        !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string port = (home.path() / "port").string();
    Child shell({"env", "-u", "PROMPT_COMMAND", "TERM=xterm-256color", "PS1=$ ",
                 "HISTFILE=" + (home.path() / "history").string(), "socat",
                 "PTY,raw,echo=0,link=" + port, "EXEC:bash --norc -i,pty,setsid,ctty,stderr"},
                -1, -1, home.path());
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(port); }, 10000ms));

    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = port;
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Terminal";
    ASSERT_TRUE(save_config_in(home, cfg));

    // Where the button and the grid are.
    ImVec2 open_button, grid;
    {
        HeadlessWindow w(cfg);
        ASSERT_NE(w.ui.find("打开串口"), nullptr);
        ASSERT_NE(w.ui.find_id("##terminal"), nullptr);
        open_button = w.ui.find("打开串口")->center();
        grid = w.ui.find_id("##terminal")->center();
    }

    ProgramWindow window(display, home);
    ASSERT_FALSE(window.id().empty()) << window.seen();
    const std::string d = window.display_env();
    // Typed as quick taps (xdotool's own pace), which a frame may never see held.
    auto type = [&](const std::string& text) {
        return run_capture({"env", d, "xdotool", "type", "--delay", "20", text}, home).first == 0 &&
               run_capture({"env", d, "xdotool", "key", "Return"}, home).first == 0;
    };
    auto file_is = [&](const char* name, const std::string& content) {
        return wait_until(
            [&] {
                const auto p = home.path() / name;
                return std::filesystem::exists(p) && read_file(p) == content;
            },
            20000ms);
    };

    const auto shot = artifacts_dir() / "app_terminal_shell.png";
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(window.click(open_button));
        open = wait_until(
            [&] { return window.take(shot) && window.pixels_of(shot, app::lamp_open_color) > 20; },
            10000ms);
    }
    ASSERT_TRUE(open) << "the port did not open";

    // The grid takes the keyboard at a click; a command typed there runs in the shell.
    ASSERT_TRUE(window.click(grid));
    ASSERT_TRUE(type("echo made > made.txt"));
    ASSERT_TRUE(file_is("made.txt", "made\n")) << "the typed command did not run";

    // A red bar 40 cells wide, painted in xterm's red.
    ASSERT_TRUE(type(R"(printf '\e[41m%40s\e[0m\n' '')"));
    const term::Rgb red = term::xterm_color(1);
    EXPECT_TRUE(wait_until(
        [&] { return window.take(shot) && window.pixels_of(shot, red) > 40 * 6 * 12; }, 20000ms))
        << "no red bar: " << window.pixels_of(shot, red) << " red pixels";

    // Ctrl+C ends a sleep; the next command runs long before the sleep would have ended.
    ASSERT_TRUE(type("sleep 60"));
    ASSERT_EQ(run_capture({"env", d, "xdotool", "sleep", "1", "key", "ctrl+c"}, home).first, 0);
    ASSERT_TRUE(type("echo after > after.txt"));
    EXPECT_TRUE(file_is("after.txt", "after\n")) << "Ctrl+C did not interrupt the sleep";
    ASSERT_TRUE(window.take(shot));

    EXPECT_EQ(window.close(), 0);
    EXPECT_EQ(window.program().wait(10000ms), 0);
}

} // namespace
} // namespace velmora::test
