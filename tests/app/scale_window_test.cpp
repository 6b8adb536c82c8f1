// The real executable on X servers of 96, 144 and 192 dots per inch (Xft.dpi, as desktops set
// it for display scaling): the window starts at its size for that scale, whole on the screen,
// and its text is as sharp as at 96: a label holds hardly more shades of grey than at 100 %
// (an atlas stretched to the size would smear each glyph over a dozen and more).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "app/platform.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Distinct grey levels inside `r` of the picture `file`.
int grey_levels(const std::filesystem::path& file, const app::ui::WidgetInfo& r,
                const TempDir& home) {
    const std::string crop = std::to_string(static_cast<int>(r.max.x - r.min.x)) + "x" +
                             std::to_string(static_cast<int>(r.max.y - r.min.y)) + "+" +
                             std::to_string(static_cast<int>(r.min.x)) + "+" +
                             std::to_string(static_cast<int>(r.min.y));
    auto [rc, out] = run_capture({"sh", "-c",
                                  "convert \"$0\" -crop \"$1\" +repage -colorspace gray -format %c "
                                  "histogram:info:- | wc -l",
                                  file.string(), crop},
                                 home);
    return rc == 0 ? std::atoi(out.c_str()) : -1;
}

TEST(ScaledWindow, StartsWholeOnTheScreenWithTextAsSharpAsAt100Percent) {
    for (const char* p : {"Xvfb", "import", "convert", "xprop"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    const app::ScreenRect screen{0, 0, 1280, 900};
    VirtualDisplay display("1280x900x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string d = "DISPLAY=" + display.name();
    // Labels drawn in the built-in font (the byte counters) and in Noto Sans CJK SC.
    const std::vector<std::string> labels = {"RX 0  |  TX 0", "刷新", "波特率:"};
    std::map<std::string, int> levels_at_100;
    for (int dpi : {96, 144, 192}) {
        const float scale = static_cast<float>(dpi) / 96.0f;
        SCOPED_TRACE(dpi);
        TempDir home;
        ASSERT_EQ(run_capture({"env", d, "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                               "RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi) + "\n"},
                              home)
                      .first,
                  0);
        const std::string h = home.path().string();
        int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Child program(
            {"env", d, "HOME=" + h, "APPDATA=" + h, "ASAN_OPTIONS=detect_leaks=0", VELMORA_EXE}, -1,
            -1, home.path(), err);
        ::close(err);
        std::string seen;
        const std::string id = wait_for_window(display.name(), program, home, seen);
        ASSERT_FALSE(id.empty()) << seen << "; stderr: " << read_file(home / "stderr.txt");
        const app::ScreenRect expected = app::fit_first_window(screen, scale, {}, 0, 0);
        const std::string size =
            std::to_string(expected.width) + " " + std::to_string(expected.height) + "\n";
        EXPECT_TRUE(wait_until(
            [&] {
                return run_capture({"env", d, VELMORA_X11_PROBE, "geometry", id}, home).second ==
                       size;
            },
            10000ms))
            << run_capture({"env", d, VELMORA_X11_PROBE, "geometry", id}, home).second;
        EXPECT_LE(expected.width, screen.width);
        EXPECT_LE(expected.height, screen.height);

        // Where the labels are, from the same frame drawn headless at that scale and size.
        session::AppState state = session::AppState::from_config(config::AppConfig{});
        app::testing::UiHarness ui(
            {static_cast<float>(expected.width), static_cast<float>(expected.height)});
        ui.set_content_scale(scale);
        ui.set_frame([&] { app::frame(state); });
        ui.run_frames(3);
        const auto shot = artifacts_dir() / ("scaled_window_" + std::to_string(dpi) + ".png");
        ASSERT_TRUE(
            wait_until([&] { return take_picture(display.name(), id, shot, home); }, 10000ms));
        for (const std::string& text : labels) {
            const app::ui::WidgetInfo* label = ui.find(text);
            ASSERT_NE(label, nullptr) << text;
            const int levels = grey_levels(shot, *label, home);
            ASSERT_GT(levels, 1) << text << ": nothing drawn there";
            if (dpi == 96) {
                levels_at_100[text] = levels;
            } else {
                EXPECT_LE(levels, levels_at_100[text] * 3 / 2)
                    << text << ": " << levels << " shades of grey against " << levels_at_100[text]
                    << " at 100 %";
            }
        }
        EXPECT_EQ(run_capture({"env", d, VELMORA_X11_PROBE, "close", id}, home).first, 0);
        EXPECT_EQ(program.wait(10000ms), 0);
    }
}

} // namespace
} // namespace velmora::test
