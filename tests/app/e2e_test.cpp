// The real executable under a virtual X server: its window, a screenshot, and closing it
// the way a user does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/frame.hpp"
#include "config/json_io.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

TEST(ProgramWindow, OpensAtItsSizeTakesAScreenshotAndClosesCleanly) {
    for (const char* p : {"Xvfb", "import", "identify", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string d = "DISPLAY=" + display.name();
    const std::string h = home.path().string();
    // Started in the temporary folder, so that any file it wrote there would show.
    // In a sanitizer build the leak report at exit would speak for the system's OpenGL and X
    // libraries, not for this program; the exit status must be the program's own.
    int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child program({"env", d, "HOME=" + h, "APPDATA=" + h, "USERPROFILE=" + h,
                   "ASAN_OPTIONS=detect_leaks=0", VELMORA_EXE},
                  -1, -1, home.path(), err);
    ::close(err);

    auto probe = [&](const std::string& cmd, const std::string& arg) {
        return run_capture({"env", d, VELMORA_X11_PROBE, cmd, arg}, home);
    };
    std::string seen;
    const std::string id = wait_for_window(display.name(), program, home, seen);
    ASSERT_FALSE(id.empty()) << seen << "; stderr: " << read_file(home / "stderr.txt");
    EXPECT_EQ(probe("geometry", id), std::make_pair(0, std::string("1040 720\n")));
    // The window carries the embedded icon images itself, installed or not; they are set
    // just after the window appears.
    EXPECT_TRUE(wait_until(
        [&] {
            return probe("icon-sizes", id) ==
                   std::make_pair(0, std::string("16x16 32x32 48x48 64x64 128x128\n"));
        },
        5000ms))
        << probe("icon-sizes", id).second;
    // Without a window manager the minimum size is a request to it, found in the window's
    // WM_NORMAL_HINTS; a window manager enforces it. The limits are set just after the
    // window appears.
    EXPECT_TRUE(wait_until(
        [&] { return probe("min-size", id) == std::make_pair(0, std::string("760 480\n")); },
        5000ms))
        << probe("min-size", id).second;

    // Pictures of the window; each is taken again until it shows what is expected, so a
    // slow machine only makes the test slower.
    auto take = [&](const std::filesystem::path& file) {
        return take_picture(display.name(), id, file, home);
    };
    // "<width> <height> <1 when something is drawn>"
    auto describe = [&](const std::filesystem::path& file) {
        return run_capture(
                   {"identify", "-format", "%w %h %[fx:standard_deviation>0.01]", file.string()},
                   home)
            .second;
    };
    auto differing_pixels = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        // compare prints the count of differing pixels (an error text when it cannot compare)
        return std::atoi(run_capture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1",
                                      a.string(), b.string()},
                                     home)
                             .second.c_str());
    };

    auto shot = artifacts_dir() / "app_main_window.png";
    EXPECT_TRUE(wait_until([&] { return take(shot) && describe(shot) == "1040 720 1"; }, 10000ms))
        << describe(shot);
    EXPECT_TRUE(program.running());

    // Input reaches the program through the window system: a click on "＋ 新增", found where
    // the same frame draws it headless, adds a second tab to the picture.
    ImVec2 add_button;
    {
        session::AppState state = session::AppState::from_config(config::AppConfig{});
        app::testing::UiHarness ui({1040, 720});
        ui.set_frame([&] { app::frame(state); });
        ui.run_frames(2);
        const app::ui::WidgetInfo* w = ui.find("＋ 新增");
        ASSERT_NE(w, nullptr);
        add_button = w->center();
    }
    ASSERT_TRUE(click_in_window(display.name(), id, static_cast<int>(add_button.x),
                                static_cast<int>(add_button.y), home));
    auto clicked = artifacts_dir() / "app_main_window_two_tabs.png";
    EXPECT_TRUE(
        wait_until([&] { return take(clicked) && differing_pixels(shot, clicked) > 0; }, 10000ms))
        << "the picture did not change after the click";

    // Idle frames that would look the same are not presented again; a larger window must
    // still be drawn in full: the part beyond the old width holds the panels' background,
    // where a window that was not drawn again stays black.
    ASSERT_EQ(run_capture({"env", d, "xdotool", "windowsize", id, "1200", "800"}, home).first, 0);
    auto resized = artifacts_dir() / "app_main_window_1200x800.png";
    auto new_part_drawn = [&] {
        return run_capture({"convert", resized.string(), "-crop", "160x800+1040+0", "-format",
                            "%[fx:mean>0.03]", "info:"},
                           home)
                   .second == "1";
    };
    EXPECT_TRUE(wait_until(
        [&] { return take(resized) && describe(resized) == "1200 800 1" && new_part_drawn(); },
        10000ms))
        << describe(resized);

    EXPECT_EQ(probe("close", id).first, 0);
    EXPECT_EQ(program.wait(10000ms), 0) << "a normal close ends with status 0";
    // Nothing but the configuration may be written to the profile; no GUI state file.
    EXPECT_FALSE(std::filesystem::exists(home / "imgui.ini"));
}

TEST(ProgramWindow, WithoutADisplayReportsTheErrorAndExitsWithOne) {
    TempDir dir;
    auto [rc, out] = run_capture({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "sh", "-c",
                                  "exec \"$0\" 2>&1", VELMORA_EXE},
                                 dir);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
}

// A prepared configuration is restored at start-up (three sessions, `active` 7 shows the third
// tab) and closing the window writes the state back.
TEST(ProgramWindow, RestoresTheSavedSessionsAndSavesThemAtExit) {
    for (const char* p : {"Xvfb", "import", "convert"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string h = home.path().string();
    const auto file = home.path() / ".velmora_serial_tool" / "config.json";
    std::filesystem::create_directories(file.parent_path());

    config::AppConfig saved;
    saved.sessions.resize(3);
    saved.sessions[0].baud = 9600;
    saved.sessions[1].mode = config::SessionMode::Debug;
    saved.sessions[1].quick = {{"读 \"A\"", "01 03\t", true}};
    saved.sessions[2].port = "/dev/ttyVELMORA-none";
    saved.sessions[2].tab_str = "Log";
    saved.active = 7;
    write_file(file, config::write_config(saved));

    // What the program must write back: the same sessions, "Log" read as the log view and
    // stored as "Monitor", and the active index as it was clamped at start-up.
    config::AppConfig expected = saved;
    expected.sessions[2].tab_str = "Monitor";
    expected.active = 2;

    Child program({"env", "-u", "APPDATA", "-u", "USERPROFILE", "DISPLAY=" + display.name(),
                   "HOME=" + h, "ASAN_OPTIONS=detect_leaks=0", VELMORA_EXE},
                  -1, -1, home.path());
    auto probe = [&](const std::string& cmd, const std::string& arg) {
        return run_capture({"env", "DISPLAY=" + display.name(), VELMORA_X11_PROBE, cmd, arg}, home);
    };
    std::string seen;
    const std::string id = wait_for_window(display.name(), program, home, seen);
    ASSERT_FALSE(id.empty()) << seen;

    // Where the tabs are, from the same frame drawn headless with the same configuration.
    ImVec2 tab1, tab3;
    {
        session::AppState state = session::AppState::from_config(saved);
        app::testing::UiHarness ui({1040, 720});
        ui.set_frame([&] { app::frame(state); });
        ui.run_frames(2);
        auto tabs = ui.find_containing(" ○");
        ASSERT_EQ(tabs.size(), 3u);
        EXPECT_TRUE(tabs[2]->selected);
        // A point inside each tab, clear of its text.
        tab1 = {tabs[0]->min.x + 1, tabs[0]->min.y + 1};
        tab3 = {tabs[2]->min.x + 1, tabs[2]->min.y + 1};
    }
    auto shot = artifacts_dir() / "app_restored_three_sessions.png";
    auto pixel = [&](ImVec2 at) {
        return run_capture({"convert", shot.string(), "-crop",
                            "1x1+" + std::to_string(static_cast<int>(at.x)) + "+" +
                                std::to_string(static_cast<int>(at.y)),
                            "-format", "%[pixel:p{0,0}]", "info:"},
                           home)
            .second;
    };
    // The third tab is drawn selected: its background differs from the first tab's.
    EXPECT_TRUE(wait_until(
        [&] {
            return take_picture(display.name(), id, shot, home) && !pixel(tab1).empty() &&
                   pixel(tab1) != pixel(tab3);
        },
        10000ms))
        << pixel(tab1) << " vs " << pixel(tab3);

    EXPECT_EQ(probe("close", id).first, 0);
    EXPECT_EQ(program.wait(10000ms), 0);
    EXPECT_EQ(read_file(file), config::write_config(expected));
}

} // namespace
} // namespace velmora::test
