// The real executable under a virtual X server on the simulated device: opened with a click
// through the window system, its sensor lines drawn as the plot's three channels, the
// picture kept under artifacts/ for a person to look at, and the port saved at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "plot/chart.hpp"
#include "session/app_state.hpp"
#include "sim_port/sim_port.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

TEST(SimDeviceWindowShot, ThePlotShowsThreeLiveChannels) {
    for (const char* p : {"Xvfb", "import", "convert", "compare", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string h = home.path().string();

    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = std::string(sim_port::kSimulatedPortName);
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Plot";
    auto env = [h](std::string_view name) -> std::optional<std::string> {
        if (name == "APPDATA") return h;
        return std::nullopt;
    };
    ASSERT_TRUE(config::save_config(cfg, env).ok());

    // Where the button is: the same frame drawn headless at the window's size.
    ImVec2 open_button;
    {
        session::AppState state = session::AppState::from_config(cfg);
        app::testing::UiHarness ui({1040, 720});
        app::testing::ScriptedDialogs dialogs;
        ui.set_frame([&] { app::frame(state, dialogs); });
        ui.run_frames(2);
        ASSERT_NE(ui.find("打开串口"), nullptr);
        open_button = ui.find("打开串口")->center();
    }

    Child program({"env", "DISPLAY=" + display.name(), "HOME=" + h, "APPDATA=" + h,
                   "USERPROFILE=" + h, "ASAN_OPTIONS=detect_leaks=0", VELMORA_EXE},
                  -1, -1, home.path());
    std::string seen;
    const std::string id = wait_for_window(display.name(), program, home, seen);
    ASSERT_FALSE(id.empty()) << seen;
    auto take = [&](const std::filesystem::path& file) {
        return take_picture(display.name(), id, file, home);
    };
    // Pixels of the picture within a few per cent of `c`.
    auto pixels_of = [&](const std::filesystem::path& file, auto c) {
        char colour[32];
        std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
        auto [rc, out] = run_capture({"convert", file.string(), "-fuzz", "8%", "-fill", "black",
                                      "+opaque", colour, "-fill", "white", "-opaque", colour,
                                      "-format", "%[fx:round(mean*w*h)]", "info:"},
                                     home);
        return rc == 0 ? std::atoi(out.c_str()) : -1;
    };

    auto click_open = [&] {
        return click_in_window(display.name(), id, static_cast<int>(open_button.x),
                               static_cast<int>(open_button.y), home);
    };

    auto closed = home / "closed.png";
    auto opened = home / "opened.png";
    ASSERT_TRUE(wait_until([&] { return take(closed); }, 10000ms));
    // The port opens at the click: the lamp turns green. A click that a busy machine's window
    // missed is given again.
    ASSERT_EQ(pixels_of(closed, app::lamp_open_color), 0);
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(click_open());
        open = wait_until(
            [&] { return take(opened) && pixels_of(opened, app::lamp_open_color) > 20; }, 10000ms);
    }
    ASSERT_TRUE(open) << "the port did not open";
    // A few seconds of lines: each channel's colour covers a line across the chart.
    auto shot = artifacts_dir() / "app_sim_device_plot.png";
    ASSERT_TRUE(wait_until(
        [&] {
            if (!take(shot)) return false;
            for (std::size_t k = 0; k < 3; ++k)
                if (pixels_of(shot, plot::channel_colour(k)) < 200) return false;
            return true;
        },
        60000ms))
        << "three channels did not show";
    std::this_thread::sleep_for(std::chrono::seconds(3)); // a longer stretch for the picture
    ASSERT_TRUE(take(shot));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_GE(pixels_of(shot, plot::channel_colour(k)), 200) << "channel " << k + 1;

    EXPECT_EQ(
        run_capture({"env", "DISPLAY=" + display.name(), VELMORA_X11_PROBE, "close", id}, home)
            .first,
        0);
    EXPECT_EQ(program.wait(10000ms), 0);
    // Saved at exit under its reserved name, so the next start opens the simulated device.
    const config::LoadResult saved = config::load_config(env);
    ASSERT_EQ(saved.config.sessions.size(), 1u) << saved.reason;
    EXPECT_EQ(saved.config.sessions[0].port, std::string(sim_port::kSimulatedPortName));
}

} // namespace
} // namespace velmora::test
