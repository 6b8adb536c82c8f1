// The program's real frame function, run headless.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "app/frame.hpp"
#include "app/platform.hpp"
#include "app/ui_texts.hpp"
#include "app/window.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"

namespace velmora::app {
namespace {

using testing::UiHarness;

// A machine without serial ports, so titles are "串口 n".
const session::SessionContext& no_ports() {
    static const session::SessionContext ctx{&session::steady_clock(),
                                             [] { return std::vector<std::string>{}; }};
    return ctx;
}

struct AppFrame : ::testing::Test {
    session::AppState state = session::AppState::from_config(config::AppConfig{}, no_ports());
    UiHarness ui;
    AppFrame() {
        ui.set_frame([this] { frame(state); });
        ui.run_frames(2);
    }
};

TEST_F(AppFrame, ShowsTheSessionTabInItsColourAndTheBoldLabels) {
    const ui::WidgetInfo* tab = ui.find("串口 1 ○");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->kind, ui::WidgetKind::Selectable);
    EXPECT_TRUE(tab->selected);
    EXPECT_EQ(tab->color, tab_closed_color);
    EXPECT_TRUE(ui.find("串口标签:")->bold);
    EXPECT_TRUE(ui.find("模式:")->bold);
    EXPECT_LT(tab->min.y, 30.0f) << "the session bar is the first strip";

    state.sessions[0]->apply(serial::OpenedEvent{});
    ui.run_frames(1);
    ASSERT_NE(ui.find("串口 1 ●"), nullptr);
    EXPECT_EQ(ui.find("串口 1 ●")->color, tab_open_color);
}

TEST_F(AppFrame, AddingASessionShowsItAndTabsSwitchTheActiveOne) {
    ASSERT_TRUE(ui.click("＋ 新增"));
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.active, 1u);
    ASSERT_NE(ui.find("串口 2 ○"), nullptr);
    EXPECT_TRUE(ui.find("串口 2 ○")->selected);
    EXPECT_FALSE(ui.find("串口 1 ○")->selected);
    ASSERT_TRUE(ui.click("串口 1 ○"));
    EXPECT_EQ(state.active, 0u);
    EXPECT_TRUE(ui.find("串口 1 ○")->selected);
}

TEST_F(AppFrame, ModeSelectablesSwitchTheActiveSessionOnly) {
    ASSERT_TRUE(ui.click("＋ 新增"));
    EXPECT_TRUE(ui.find("串口监控")->selected);
    ASSERT_TRUE(ui.click("调试助手"));
    EXPECT_EQ(state.sessions[1]->settings.mode, config::SessionMode::Debug);
    EXPECT_EQ(state.sessions[0]->settings.mode, config::SessionMode::Monitor);
    EXPECT_TRUE(ui.find("调试助手")->selected);
    ASSERT_TRUE(ui.click("串口 1 ○"));
    EXPECT_TRUE(ui.find("串口监控")->selected);
}

TEST_F(AppFrame, AnActiveIndexBeyondTheListShowsTheLastSession) {
    config::AppConfig cfg;
    cfg.sessions.resize(3);
    cfg.active = 7;
    state = session::AppState::from_config(cfg, no_ports());
    state.active = 7;
    ui.run_frames(1);
    EXPECT_EQ(state.active, 2u);
    ui.run_frames(1);
    EXPECT_EQ(state.active, 2u);
    EXPECT_TRUE(ui.find("串口 3 ○")->selected);
}

TEST_F(AppFrame, EveryDrawnCharacterIsInTheAtlas) {
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
    // A status text with characters the atlas does not start with.
    state.sessions[0]->set_status("错误: 无法打开 /dev/ttyUSB0: 鑊鑐", false);
    ui.run_frames(2);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
    EXPECT_TRUE(ui.shows("状态: 错误: 无法打开 /dev/ttyUSB0: 鑊鑐"));
    // Received text may hold U+FFFD for undecodable bytes: the atlas has a drawn one.
    state.sessions[0]->on_received({reinterpret_cast<const uint8_t*>("\xFF\xFE\n"), 3});
    ui.run_frames(2);
    EXPECT_FALSE(ui.find_containing("\xEF\xBF\xBD").empty());
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

TEST(FontAtlas, HoldsEveryProgramTextFromTheStart) {
    UiHarness ui;
    for (std::string_view t : ui_texts()) EXPECT_TRUE(ui.atlas_covers(t)) << t;
    for (std::string_view t : bold_ui_texts()) {
        EXPECT_TRUE(ui.atlas_covers(t)) << t;
        EXPECT_TRUE(ui.atlas_covers(t, true)) << t;
    }
    // The signs the common Chinese range lacks, and the replacement character that stands
    // for undecodable received bytes.
    for (std::string_view sign :
         {"●", "○", "—", "»", "＋", "（", "）", "，", "：", "“", "”", "…", "\xEF\xBF\xBD"})
        EXPECT_TRUE(ui.atlas_covers(sign)) << sign;
    // ASCII keeps the built-in face: merged glyphs never replace the base font's.
    const ImFontGlyph* a = ui.fonts().regular()->FindGlyphNoFallback('A');
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->AdvanceX, 7.0f) << "ImGui's built-in font is 7 px wide";
    EXPECT_EQ(ui.fonts().builds(), 1);
    EXPECT_EQ(embedded_regular_font().substr(0, 4), "ttcf");
    EXPECT_EQ(embedded_bold_font().substr(0, 4), "ttcf");
}

// Frame by frame, the window loop's choice of the frames it renders: the digest of the
// picture, whether the user did something, whether the window system asked for the content.
TEST(PresentPolicy, ChangesShowAtOnceOnInputAndAtMostTwoFramesLateOtherwise) {
    struct Step {
        uint64_t picture;
        bool input, refresh, shown;
        const char* what;
    };
    const Step steps[] = {
        {1, false, false, true, "the first frame"},
        {1, false, false, false, "unchanged"},
        {1, false, false, false, "unchanged again"},
        {2, false, false, true, "data after a quiet spell shows at once"},
        {3, false, false, false, "data in the next frame waits"},
        {4, false, false, false, "and in the one after"},
        {5, false, false, true, "the third frame shows the latest picture"},
        {6, true, false, true, "input shows at once"},
        {7, true, false, true, "and again in the next frame"},
        {7, true, false, false, "input that changed nothing draws nothing"},
        {8, false, false, false, "data waits again"},
        {8, false, true, true, "the window system asks for the content"},
        {8, false, false, false, "unchanged after it"},
        {9, false, false, false, "data waits"},
        {9, false, false, true, "a waiting change is shown two frames late at most"},
        {8, false, false, false, "the old picture back is a change that waits too"},
        {8, false, false, false, "still waiting"},
        {8, false, false, true, "and is shown"},
    };
    PresentPolicy policy;
    int n = 0;
    for (const Step& s : steps)
        EXPECT_EQ(policy.decide(s.picture, s.input, s.refresh), s.shown) << n++ << ": " << s.what;
}

// A picture the policy holds back (data between two shown frames) keeps the loop from
// sleeping until it is shown: otherwise the last change before a quiet spell would never
// reach the screen.
TEST(PresentPolicy, AHeldBackPictureKeepsTheLoopAwakeUntilItIsShown) {
    struct Step {
        uint64_t picture;
        bool input, shown, holding;
    };
    const Step steps[] = {
        {1, false, true, false},  // the first frame
        {1, false, false, false}, // unchanged: nothing to show
        {1, false, false, false}, //
        {2, false, true, false},  // a change after a quiet spell shows at once
        {3, false, false, true},  // the next one is held back
        {3, false, false, true},  // and still is
        {3, false, true, false},  // until the third frame shows it
        {3, false, false, false}, // then there is nothing left to show
        {4, true, true, false},   // input shows at once
    };
    PresentPolicy policy;
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(policy.decide(s.picture, s.input, false), s.shown) << n;
        EXPECT_EQ(policy.holding(), s.holding) << n;
        ++n;
    }
}

// The loop's wait for input counts from the start of the frame: a frame that took part of the
// interval leaves only the rest to wait, one that took all of it (or more) none.
TEST(FramePacing, WaitIsWhatIsLeftOfTheIntervalFromTheFrameStart) {
    struct Case {
        double start, now, wait;
    };
    const Case cases[] = {
        {10.0, 10.0, 0.030},   // drawn in no time: the whole interval
        {10.0, 10.004, 0.026}, // a 4 ms frame
        {10.0, 10.029, 0.001}, //
        {10.0, 10.030, 0.0},   // the interval is used up
        {10.0, 10.045, 0.0},   // a slow frame: the next one at once
        {10.0, 9.999, 0.030},  // a clock read before the start never waits longer than the interval
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now - c.start);
        EXPECT_NEAR(input_wait_s(c.start, c.now), c.wait, 1e-9);
    }
}

// Without input the next frame comes one interval after the last one's start while anything
// is going on, at the earliest timer of a session otherwise (never sooner than the interval),
// and never when nothing is due: the loop then sleeps until input or a worker's event.
TEST(FramePacing, NextFrameWithoutInputIsPacedTimedOrNever) {
    const double never = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool busy;
        std::optional<double> deadline;
        double at;
    };
    const Case cases[] = {
        {"data arriving", true, std::nullopt, 10.030},
        {"data arriving, a timer later", true, 12.0, 10.030},
        {"a timer due in a second", false, 11.0, 11.0},
        {"a timer due at once", false, 10.001, 10.030},
        {"a timer overdue", false, 9.0, 10.030},
        {"nothing at all", false, std::nullopt, never},
        {"a deadline that is not a number", false, std::nan(""), never},
    };
    for (const Case& c : cases) EXPECT_EQ(next_frame_at(10.0, c.busy, c.deadline), c.at) << c.what;
}

// The first place of the window on its monitor: its size in points times the scale, limited
// to the work area less the frame, not below the minimum size unless that does not fit, where
// the window system put it unless it would reach out of the work area.
TEST(WindowPlacement, FirstWindowFitsTheWorkAreaAtEachScale) {
    struct Case {
        const char* what;
        ScreenRect work;
        float scale;
        FrameInsets frame;
        int placed_x, placed_y;
        ScreenRect expected;
    };
    const ScreenRect screen{0, 0, 1280, 900};
    const Case cases[] = {
        {"100 %", screen, 1.0f, {}, 0, 0, {0, 0, 1040, 720}},
        {"100 %, placed by the system", screen, 1.0f, {}, 100, 50, {100, 50, 1040, 720}},
        {"100 %, placed too far right", screen, 1.0f, {}, 600, 300, {240, 180, 1040, 720}},
        {"150 %: the work area's size", screen, 1.5f, {}, 0, 0, {0, 0, 1280, 900}},
        {"150 % with a frame", screen, 1.5f, {4, 30, 4, 4}, 4, 30, {4, 30, 1272, 866}},
        {"200 %: the minimum where it fits",
         {0, 0, 1920, 1080},
         2.0f,
         {},
         0,
         0,
         {0, 0, 1920, 1080}},
        {"200 %: the screen where the minimum does not fit",
         screen,
         2.0f,
         {},
         300,
         300,
         {0, 0, 1280, 900}},
        {"175 %: at least the minimum", {0, 0, 1400, 1050}, 1.75f, {}, 0, 0, {0, 0, 1400, 1050}},
        {"125 % on a small screen", {0, 0, 1024, 768}, 1.25f, {}, 0, 0, {0, 0, 1024, 768}},
        {"110 % on a smaller screen", {0, 0, 900, 600}, 1.1f, {}, 0, 0, {0, 0, 900, 600}},
        {"a work area below a panel", {0, 40, 1920, 1040}, 1.25f, {}, 0, 0, {0, 40, 1300, 900}},
        {"a second monitor", {1920, 0, 2560, 1440}, 2.0f, {}, 1920, 0, {1920, 0, 2080, 1440}},
        {"below 1 counts as 1", screen, 0.5f, {}, 0, 0, {0, 0, 1040, 720}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_first_window(c.work, c.scale, c.frame, c.placed_x, c.placed_y), c.expected)
            << c.what;
}

} // namespace
} // namespace velmora::app
