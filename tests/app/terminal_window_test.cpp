// The real executable under a virtual X server with its terminal view on a real bash (socat's
// EXEC:bash --norc -i,pty,setsid,ctty behind the pseudo-terminal the program opens as its
// port): keys typed through the window system run commands, a background colour from printf
// is painted, Ctrl+C interrupts a sleep; the picture is kept under artifacts/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "term/terminal.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

TEST(TerminalWindow, KeysThroughTheWindowSystemDriveARealShell) {
    for (const char* p : {"Xvfb", "import", "convert", "xdotool", "socat", "bash"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string h = home.path().string();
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
    auto env = [h](std::string_view name) -> std::optional<std::string> {
        if (name == "APPDATA") return h;
        return std::nullopt;
    };
    ASSERT_TRUE(config::save_config(cfg, env).ok());

    // Where the button and the grid are: the same frame drawn headless at the window's size.
    ImVec2 open_button, grid;
    {
        session::AppState state = session::AppState::from_config(cfg);
        app::testing::UiHarness ui({1040, 720});
        app::testing::ScriptedDialogs dialogs;
        ui.set_frame([&] { app::frame(state, dialogs); });
        ui.run_frames(2);
        ASSERT_NE(ui.find("打开串口"), nullptr);
        ASSERT_NE(ui.find_id("##terminal"), nullptr);
        open_button = ui.find("打开串口")->center();
        grid = ui.find_id("##terminal")->center();
    }

    Child program({"env", "DISPLAY=" + display.name(), "HOME=" + h, "APPDATA=" + h,
                   "USERPROFILE=" + h, "ASAN_OPTIONS=detect_leaks=0", VELMORA_EXE},
                  -1, -1, home.path());
    std::string seen;
    const std::string id = wait_for_window(display.name(), program, home, seen);
    ASSERT_FALSE(id.empty()) << seen;
    const std::string d = "DISPLAY=" + display.name();
    auto take = [&](const std::filesystem::path& file) {
        return take_picture(display.name(), id, file, home);
    };
    auto pixels_of = [&](const std::filesystem::path& file, auto c) {
        char colour[32];
        std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
        auto [rc, out] = run_capture({"convert", file.string(), "-fuzz", "8%", "-fill", "black",
                                      "+opaque", colour, "-fill", "white", "-opaque", colour,
                                      "-format", "%[fx:round(mean*w*h)]", "info:"},
                                     home);
        return rc == 0 ? std::atoi(out.c_str()) : -1;
    };
    auto click_at = [&](ImVec2 p) {
        return click_in_window(display.name(), id, static_cast<int>(p.x), static_cast<int>(p.y),
                               home);
    };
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
        ASSERT_TRUE(click_at(open_button));
        open = wait_until([&] { return take(shot) && pixels_of(shot, app::lamp_open_color) > 20; },
                          10000ms);
    }
    ASSERT_TRUE(open) << "the port did not open";

    // The grid takes the keyboard at a click; a command typed there runs in the shell.
    ASSERT_TRUE(click_at(grid));
    ASSERT_TRUE(type("echo made > made.txt"));
    ASSERT_TRUE(file_is("made.txt", "made\n")) << "the typed command did not run";

    // A red bar 40 cells wide, painted in xterm's red.
    ASSERT_TRUE(type(R"(printf '\e[41m%40s\e[0m\n' '')"));
    const term::Rgb red = term::xterm_color(1);
    EXPECT_TRUE(
        wait_until([&] { return take(shot) && pixels_of(shot, red) > 40 * 6 * 12; }, 20000ms))
        << "no red bar: " << pixels_of(shot, red) << " red pixels";

    // Ctrl+C ends a sleep; the next command runs long before the sleep would have ended.
    ASSERT_TRUE(type("sleep 60"));
    ASSERT_EQ(run_capture({"env", d, "xdotool", "sleep", "1", "key", "ctrl+c"}, home).first, 0);
    ASSERT_TRUE(type("echo after > after.txt"));
    EXPECT_TRUE(file_is("after.txt", "after\n")) << "Ctrl+C did not interrupt the sleep";
    ASSERT_TRUE(take(shot));

    EXPECT_EQ(run_capture({"env", d, VELMORA_X11_PROBE, "close", id}, home).first, 0);
    EXPECT_EQ(program.wait(10000ms), 0);
}

} // namespace
} // namespace velmora::test
