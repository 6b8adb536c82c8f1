// The real executable under a virtual X server on the simulated device: opened with a click
// through the window system, its sensor lines drawn as the plot's three channels, the
// picture kept under artifacts/ for a person to look at, and the port saved at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/main_panels.hpp"
#include "plot/chart.hpp"
#include "program_window.hpp"
#include "sim_port/sim_port.hpp"

namespace velmora::test {
namespace {

TEST(SimDeviceWindowShot, ThePlotShowsThreeLiveChannels) {
    if (auto m = missing_tool({"Xvfb", "import", "convert", "compare", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;

    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = std::string(sim_port::kSimulatedPortName);
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Plot";
    ASSERT_TRUE(save_config_in(home, cfg));

    // Where the button is.
    ImVec2 open_button;
    {
        HeadlessWindow w(cfg);
        ASSERT_NE(w.ui.find("打开串口"), nullptr);
        open_button = w.ui.find("打开串口")->center();
    }

    ProgramWindow window(display, home);
    ASSERT_FALSE(window.id().empty()) << window.seen();

    auto closed = home / "closed.png";
    auto opened = home / "opened.png";
    ASSERT_TRUE(wait_until([&] { return window.take(closed); }, 10000ms));
    // The port opens at the click: the lamp turns green. A click that a busy machine's window
    // missed is given again.
    ASSERT_EQ(window.pixels_of(closed, app::lamp_open_color), 0);
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(window.click(open_button));
        open = wait_until(
            [&] {
                return window.take(opened) && window.pixels_of(opened, app::lamp_open_color) > 20;
            },
            10000ms);
    }
    ASSERT_TRUE(open) << "the port did not open";
    // A few seconds of lines: each channel's colour covers a line across the chart.
    auto shot = artifacts_dir() / "app_sim_device_plot.png";
    ASSERT_TRUE(wait_until(
        [&] {
            if (!window.take(shot)) return false;
            for (std::size_t k = 0; k < 3; ++k)
                if (window.pixels_of(shot, plot::channel_colour(k)) < 200) return false;
            return true;
        },
        60000ms))
        << "three channels did not show";
    std::this_thread::sleep_for(std::chrono::seconds(3)); // a longer stretch for the picture
    ASSERT_TRUE(window.take(shot));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_GE(window.pixels_of(shot, plot::channel_colour(k)), 200) << "channel " << k + 1;

    EXPECT_EQ(window.close(), 0);
    EXPECT_EQ(window.program().wait(10000ms), 0);
    // Saved at exit under its reserved name, so the next start opens the simulated device.
    const config::LoadResult saved = config::load_config(appdata_in(home));
    ASSERT_EQ(saved.config.sessions.size(), 1u) << saved.reason;
    EXPECT_EQ(saved.config.sessions[0].port, std::string(sim_port::kSimulatedPortName));
}

} // namespace
} // namespace velmora::test
