// The program's real frame function, run headless.
#include <gtest/gtest.h>

#include "app/frame.hpp"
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

} // namespace
} // namespace velmora::app
