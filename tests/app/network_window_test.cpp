// The real executable under a virtual X server on a network port that waits as long as it
// takes (a server without a client): "关闭串口" ends the wait at the click, and closing the
// window while it waits ends the program, which saves its configuration as usual.
#include <gtest/gtest.h>

#include <filesystem>

#include "net_support.hpp"
#include "program_window.hpp"

namespace velmora::test {
namespace {

TEST(NetworkWindow, CloseAndTheWindowsEndActAtOnceWhileAServerWaitsForItsClient) {
    if (auto m = missing_tool({"Xvfb", "import", "convert", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    const std::string name = "tcp-server://127.0.0.1:" + std::to_string(free_port());

    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = name;
    ASSERT_TRUE(save_config_in(home, cfg));

    // Where the button is.
    ImVec2 button_min, button_max;
    {
        HeadlessWindow w(cfg);
        ASSERT_NE(w.ui.find("打开串口"), nullptr);
        button_min = w.ui.find("打开串口")->min;
        button_max = w.ui.find("打开串口")->max;
    }
    const int x = static_cast<int>(button_min.x) + 1, y = static_cast<int>(button_min.y) + 1;
    const int w = static_cast<int>(button_max.x - button_min.x) - 2;
    const int ht = static_cast<int>(button_max.y - button_min.y) - 2;
    const int cx = (x + x + w) / 2, cy = (y + y + ht) / 2;

    ProgramWindow window(display, home);
    ASSERT_FALSE(window.id().empty()) << window.seen();

    // The button's pixels, with the pointer away from it (hovering changes its colour), as
    // ImageMagick's signature of the cut-out.
    const auto shot = home / "shot.png";
    auto button_pixels = [&]() -> std::string {
        if (run_capture({"env", window.display_env(), "xdotool", "mousemove", "--window",
                         window.id(), "900", "650"},
                        home)
                    .first != 0 ||
            !window.take(shot))
            return {};
        auto [rc, out] = run_capture({"convert", shot.string(), "-crop",
                                      std::to_string(w) + "x" + std::to_string(ht) + "+" +
                                          std::to_string(x) + "+" + std::to_string(y),
                                      "+repage", "-format", "%#", "info:"},
                                     home);
        return rc == 0 ? out : std::string();
    };
    // The button's pixels once two pictures in a row agree: a picture taken before the
    // window has drawn its answer to the pointer's move or the click is not taken for it.
    auto settled_pixels = [&]() -> std::string {
        std::string last = button_pixels();
        for (int shot_count = 0; shot_count < 20; ++shot_count) {
            std::string now = button_pixels();
            if (!now.empty() && now == last) return now;
            last = now;
        }
        return {};
    };
    // Clicks the button until its settled pixels pass `wanted` (a busy machine's window may
    // miss a click; a click that was seen is never repeated); the pixels it then shows.
    auto click_until = [&](const std::string& before, auto wanted) -> std::string {
        std::string now;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!window.click(ImVec2(float(cx), float(cy)))) return {};
            if (wait_until(
                    [&] {
                        now = settled_pixels();
                        return !now.empty() && now != before && wanted(now);
                    },
                    10000ms))
                return now;
            if (now != before) return now; // the click was seen, and showed something else
        }
        return now;
    };
    auto any = [](const std::string&) { return true; };
    auto is = [](const std::string& expected) {
        return [expected](const std::string& now) { return now == expected; };
    };

    std::string open_text;
    ASSERT_TRUE(wait_until([&] { return !(open_text = settled_pixels()).empty(); }, 10000ms));
    // "打开串口": the server listens, and the button turns into "关闭串口" while it waits.
    const std::string close_text = click_until(open_text, any);
    ASSERT_FALSE(close_text.empty()) << "the button did not change";
    // "关闭串口" ends the wait: the button says "打开串口" again.
    EXPECT_EQ(click_until(close_text, is(open_text)), open_text);

    // Waiting again, the window closes: the program ends, though no client ever came.
    ASSERT_EQ(click_until(open_text, is(close_text)), close_text);
    EXPECT_EQ(window.close(), 0);
    EXPECT_EQ(window.program().wait(20000ms), 0) << "the program did not end";
    const config::LoadResult saved = config::load_config(appdata_in(home));
    ASSERT_EQ(saved.config.sessions.size(), 1u) << saved.reason;
    EXPECT_EQ(saved.config.sessions[0].port, name);
}

} // namespace
} // namespace velmora::test
