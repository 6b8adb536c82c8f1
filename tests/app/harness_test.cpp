// The harness and the widget layer on small scenes: finding, clicking, typing, hovering,
// disabled groups, colours, the lazy glyph additions (and the background atlas build behind
// them) and the panel layout.
#include <gtest/gtest.h>

#include <chrono>

#include "app/panels.hpp"
#include "app/ui.hpp"
#include "harness.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using testing::Key;
using testing::UiHarness;

// A scene in one full-window panel.
template <class Body> auto scene(Body body) {
    // The body is copied into the returned function, but the tests' bodies capture their locals by
    // reference, so those locals must outlive the last frame run. A new Layout is made on each
    // call, so every frame divides the whole window afresh.
    return [body] {
        panels::Layout layout;
        layout.central("scene", body);
    };
}

TEST(UiHarness, ClicksFindTheRightOneOfEqualLabels) {
    UiHarness h;
    int first = 0, second = 0, right = 0;
    h.set_frame(scene([&] {
        // The part after "##" keeps the two buttons' ImGui ids apart while both show the same
        // text. That is why find() needs an index to tell them apart and find_id() does not.
        if (ui::button("发送##a")) ++first;
        ui::same_line();
        ui::Click c = ui::button("发送##b");
        // A Click converts to true for a primary click only; the secondary button is reported
        // beside it, so one button can count both without mixing them.
        if (c) ++second;
        if (c.secondary) ++right;
        ui::label("其他");
    }));
    h.run_frames(2);
    ASSERT_EQ(h.find_all("发送").size(), 2u);
    EXPECT_EQ(h.find("发送")->id_label, "发送##a");
    EXPECT_EQ(h.find_id("b")->id_label, "发送##b");

    // Index 1 is the second "发送" in drawing order, so only the "##b" button may count; leaving the
    // index out means 0, the "##a" one.
    ASSERT_TRUE(h.click("发送", 1));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(h.click("发送"));
    EXPECT_EQ(first, 1);
    ASSERT_TRUE(h.right_click("发送", 1));
    EXPECT_EQ(second, 1) << "a right click is not a click";
    EXPECT_EQ(right, 1);
    // Clicking a label, or a widget that is not there, does nothing.
    ASSERT_TRUE(h.click("其他"));
    EXPECT_FALSE(h.click("不存在"));
    // One click for each button so far: neither the click on the label nor the lookup that failed
    // added to either counter.
    EXPECT_EQ(first + second, 2);
}

TEST(UiHarness, TypesIntoFieldsAndReadsThemBack) {
    UiHarness h;
    std::string line, multi, hinted;
    uint64_t interval = 1000;
    int enter_changes = 0;
    h.set_frame(scene([&] {
        ui::input_text("名称", line, "名称(可空)", 270);
        if (ui::input_text_multiline("##multi", multi, ImVec2(250, 80), "输入要发送的内容"))
            ++enter_changes;
        ui::input_text_multiline("##hinted", hinted, ImVec2(250, 80), "AT\r\nAT+RST\r\n..");
        ui::drag_u64("##interval", interval, 10, 60000);
    }));
    h.run_frames(2);
    EXPECT_EQ(h.find("名称")->hint, "名称(可空)");
    EXPECT_EQ(h.find_id("multi")->hint, "输入要发送的内容");

    ASSERT_TRUE(h.type_into("名称", "温度传感器"));
    EXPECT_EQ(line, "温度传感器");
    EXPECT_EQ(h.find("名称")->value, "温度传感器");
    ASSERT_TRUE(h.type_into("名称", "AT"));
    EXPECT_EQ(line, "AT") << "typing replaces the content";

    // No Enter is sent to a multi-line field after the text, so it keeps the keyboard focus. The
    // Enter and the "second" that follow go to the same field without another click.
    ASSERT_TRUE(h.type_into_id("multi", "第一行"));
    h.press_key(Key::Enter);
    h.type("second");
    EXPECT_EQ(multi, "第一行\nsecond") << "Enter in a multi-line field adds a line";
    EXPECT_GT(enter_changes, 0);

    // The field's range is 10 to 60000: 5 ends as 10 and 99999 as 60000, while 250 lies inside and
    // is kept as typed.
    ASSERT_TRUE(h.type_into_id("interval", "5"));
    EXPECT_EQ(interval, 10u) << "typed values are clamped to the range";
    ASSERT_TRUE(h.type_into_id("interval", "99999"));
    EXPECT_EQ(interval, 60000u);
    ASSERT_TRUE(h.type_into_id("interval", "250"));
    EXPECT_EQ(interval, 250u);
    EXPECT_EQ(h.find_id("interval")->value, "250");
}

TEST(UiHarness, DragFieldStopsAtItsLimits) {
    UiHarness h;
    uint64_t v = 20;
    h.set_frame(scene([&] { ui::drag_u64("##v", v, 10, 60000, 0.25f, 120); }));
    h.run_frames(2);
    const ui::WidgetInfo* w = h.find_id("v");
    ASSERT_NE(w, nullptr);
    // The centre is copied out as a value, so both drags start from the same point whatever the
    // frames in between record.
    ImVec2 c = w->center();
    // A fall of 100 from 20 would be -80, which an unsigned value cannot hold; the field has to
    // stop at 10 rather than wrap round to a huge number.
    h.drag(c, ImVec2(c.x - 400, c.y)); // 400 px at 0.25 per px would be 100 below
    EXPECT_EQ(v, 10u);
    // 40 px at 0.25 per px adds at most 10 to the 10 left by the first drag, so about 20 is the
    // highest result; the limit of 21 leaves one for rounding.
    h.drag(c, ImVec2(c.x + 40, c.y));
    EXPECT_GT(v, 10u);
    EXPECT_LE(v, 21u) << "0.25 per pixel";
}

TEST(UiHarness, CheckboxesCombosAndSelectables) {
    UiHarness h;
    bool hex = false;
    size_t picked = 3, view = 0;
    const char* entries[] = {"5", "6", "7", "8"};
    h.set_frame(scene([&] {
        ui::checkbox("HEX发送", hex);
        // The preview text is read from `picked` before the entries run, so a pick made in the
        // loop shows in the closed combo one frame later. The entries and end_combo() belong
        // inside the condition, as the popup has contents only while it is open.
        if (ui::begin_combo("##databits", entries[picked])) {
            for (size_t i = 0; i < 4; ++i)
                if (ui::combo_item(entries[i], i == picked)) picked = i;
            ui::end_combo();
        }
        const char* views[] = {"日志", "波形", "Modbus"};
        for (size_t i = 0; i < 3; ++i) {
            if (i) ui::same_line();
            if (ui::selectable(views[i], view == i)) view = i;
        }
    }));
    h.run_frames(2);
    ASSERT_TRUE(h.click("HEX发送"));
    EXPECT_TRUE(hex);
    EXPECT_EQ(h.find("HEX发送")->value, "1");

    EXPECT_EQ(h.find_id("databits")->value, "8");
    EXPECT_EQ(h.find("6"), nullptr) << "entries are drawn only while the popup is open";
    ASSERT_TRUE(h.click_id("databits"));
    ASSERT_NE(h.find("6"), nullptr);
    EXPECT_TRUE(h.find("8")->selected);
    EXPECT_EQ(h.find("6")->kind, ui::WidgetKind::ComboItem);
    ASSERT_TRUE(h.click("6"));
    EXPECT_EQ(picked, 1u);
    // This relies on the extra frame click() runs after the input: the frame that took the pick
    // had already drawn its preview as "8".
    EXPECT_EQ(h.find_id("databits")->value, "6");
    EXPECT_EQ(h.find("5"), nullptr) << "the popup closed after the pick";

    EXPECT_TRUE(h.find("日志")->selected);
    ASSERT_TRUE(h.click("波形"));
    EXPECT_EQ(view, 1u);
    EXPECT_TRUE(h.find("波形")->selected);
    EXPECT_FALSE(h.find("日志")->selected);
}

TEST(UiHarness, TooltipsColoursAndDisabledGroups) {
    UiHarness h;
    int clicks = 0;
    bool poll = false;
    h.set_frame(scene([&] {
        if (ui::button("打开串口", {.bold = true})) ++clicks;
        // The tooltip belongs to the widget drawn just before it, so it has to follow the button
        // directly.
        ui::tooltip("打开当前配置的串口");
        ui::label_colored("状态: 串口未打开", ui::Rgb{220, 80, 80});
        ui::label("RX 0  |  TX 0");
        ui::label_dim("提示：写类（05/06/16）用“发送请求”单次下发。");
        ui::begin_disabled(true);
        ui::checkbox("自动轮询", poll);
        ui::end_disabled();
    }));
    h.run_frames(2);
    const ui::WidgetInfo* open = h.find("打开串口");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->bold);
    // The probe records a tooltip's text even while it is hidden; tooltip_shown tells whether it
    // is on the screen, and shows() counts it only then.
    EXPECT_EQ(open->tooltip, "打开当前配置的串口");
    EXPECT_FALSE(open->tooltip_shown);
    EXPECT_FALSE(h.shows("打开当前配置的串口"));
    ASSERT_TRUE(h.hover("打开串口"));
    EXPECT_TRUE(h.find("打开串口")->tooltip_shown);
    EXPECT_TRUE(h.shows("打开当前配置的串口"));

    EXPECT_EQ(h.find("状态: 串口未打开")->color, (ui::Rgb{220, 80, 80}));
    // A plain label reports no colour at all instead of the style's default, so a test can tell a
    // text coloured on purpose from an ordinary one.
    EXPECT_FALSE(h.find("RX 0  |  TX 0")->color.has_value());
    EXPECT_TRUE(h.find("自动轮询")->enabled == false);
    EXPECT_TRUE(open->enabled);
    // click() returns true because the widget was found and pressed, even though it is disabled;
    // only the unchanged `poll` shows that the press had no effect.
    ASSERT_TRUE(h.click("自动轮询"));
    EXPECT_FALSE(poll) << "a disabled check box ignores clicks";
    EXPECT_TRUE(h.missing_glyphs().empty());
}

TEST(UiHarness, CharactersOutsideTheAtlasAreAddedAtTheNextFrame) {
    UiHarness h;
    // U+9F98 is outside the common Simplified Chinese range but in Noto Sans CJK SC; U+0F40
    // (Tibetan) is in none of the program's fonts.
    std::string text = "收到: 龘";
    std::string tibetan = "\xE0\xBD\x80";
    bool show_tibetan = false;
    h.set_frame(scene([&] {
        ui::label(text);
        if (show_tibetan) ui::label(tibetan);
    }));
    EXPECT_FALSE(h.atlas_covers("龘"));
    h.run_frames(1);
    ASSERT_EQ(h.missing_glyphs().size(), 1u);
    EXPECT_NE(h.missing_glyphs()[0].find("U+9F98"), std::string::npos);
    // The count is taken after the frame that first drew the character and before the one that
    // adds it, so the next frame must raise it by exactly one.
    int builds = h.fonts().builds();
    h.run_frames(1);
    EXPECT_TRUE(h.missing_glyphs().empty());
    EXPECT_EQ(h.fonts().builds(), builds + 1);

    // Characters no font has are tried once, not at every frame.
    show_tibetan = true;
    // Three frames leave room for a repeated attempt: the first draws the Tibetan letter, a later
    // one tries a build for it, and a build at each frame after that would push the count past
    // builds + 2.
    h.run_frames(3);
    EXPECT_EQ(h.fonts().builds(), builds + 2);
    // The one entry left is the Tibetan letter; U+9F98 has been in the atlas since the earlier
    // build.
    EXPECT_EQ(h.missing_glyphs().size(), 1u);
    // A character noted by the log code before it is drawn is there in the first frame.
    h.fonts().note_text("鑫鬯");
    // One frame is enough here because the text was noted beforehand and the harness waits for the
    // build before it draws.
    h.run_frames(1);
    EXPECT_TRUE(h.atlas_covers("鑫鬯"));
    EXPECT_FALSE(h.fonts().rebuild_pending());
    h.fonts().note_text("plain ASCII only");
    EXPECT_FALSE(h.fonts().rebuild_pending());
}

// The window's path without the harness's wait: frames go on with the old atlas (the new
// character drawn as the fallback) while the grown one is built, and it takes the old one's
// place between two frames once it is ready. Characters noted meanwhile go into the next one.
TEST(FontManager, GrownAtlasIsBuiltInTheBackgroundAndSwappedInBetweenFrames) {
    UiHarness h;
    // This function runs only in the run_frames() call near the end. Until then the test calls
    // between_frames() and the ImGui frame functions itself, since the harness would wait for the
    // build and hide the steps in between.
    h.set_frame(scene([] { ui::label("收到: 龘"); }));
    FontManager& fonts = h.fonts();
    ImGuiIO& io = ImGui::GetIO();
    fonts.note_text("龘");
    // The old atlas is kept only to compare addresses; it is not read through this pointer after
    // the swap.
    const ImFontAtlas* before = io.Fonts;
    const int builds = fonts.builds();

    // The window's upload, which takes a few slices (calls) for an atlas.
    int slices = 0;
    // Calls 1 and 2 return false and call 3 returns true, as 3 % 3 is 0. A final count of 3
    // therefore means one complete upload and no call after it.
    const auto upload = [&](ImFontAtlas&) { return ++slices % 3 == 0; };
    EXPECT_FALSE(fonts.between_frames(io, upload)) << "nothing is ready the moment a build starts";
    EXPECT_TRUE(fonts.building());
    // Pending means characters that wait for a build not yet started; the running build has
    // already taken this one over, so building() is true and this is false.
    EXPECT_FALSE(fonts.rebuild_pending());
    EXPECT_EQ(io.Fonts, before);
    // FindGlyphNoFallback() gives null for a character the font lacks, whereas FindGlyph() gives
    // the fallback glyph; the two together tell "missing" from "drawn as the fallback".
    EXPECT_EQ(fonts.regular()->FindGlyphNoFallback(0x9F98), nullptr);
    // Drawn meanwhile: the fallback, in the atlas the frame started with.
    const ImFontGlyph* fallback = fonts.regular()->FindGlyph(0x9F98);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, fonts.regular()->FallbackGlyph);
    // A whole frame runs between two between_frames() calls, since the atlas must not change while
    // a frame is using it. The label stands outside any panel, so ImGui puts it in its default
    // window.
    ImGui::NewFrame();
    ui::label("收到: 龘");
    ImGui::Render();
    fonts.note_text("鬯"); // arrives while the build runs

    // Each call returns false while the build runs and while the upload still has slices left, so
    // even a finished build needs several calls before the swap.
    ASSERT_TRUE(velmora::test::wait_until([&] { return fonts.between_frames(io, upload); },
                                          std::chrono::seconds(20)));
    EXPECT_EQ(slices, 3) << "put in place once its upload was done, not before";
    EXPECT_NE(io.Fonts, before);
    EXPECT_EQ(fonts.builds(), builds + 1);
    EXPECT_TRUE(io.Fonts->IsBuilt());
    // Ask regular() again after a swap: it now returns a font of the new atlas, and a font pointer
    // kept from before would belong to the old one.
    EXPECT_EQ(io.Fonts->Fonts[0], fonts.regular());
    EXPECT_NE(fonts.regular()->FindGlyphNoFallback(0x9F98), nullptr);
    // U+9B2F was noted after this build had started, so it is not in the new atlas; it is still
    // pending and needs a build of its own.
    EXPECT_EQ(fonts.regular()->FindGlyphNoFallback(0x9B2F), nullptr);
    EXPECT_TRUE(fonts.rebuild_pending());

    // The next update starts the build of the late one; the harness then waits for it.
    h.run_frames(2);
    EXPECT_TRUE(h.atlas_covers("龘鬯"));
    EXPECT_TRUE(h.missing_glyphs().empty());
    EXPECT_EQ(fonts.builds(), builds + 2);
    EXPECT_FALSE(fonts.building());
}

TEST(UiHarness, BoldTextsLearnTheirCharactersToo) {
    UiHarness h;
    h.set_frame(scene([&] { ui::label_bold("最近结果: 龘"); }));
    h.run_frames(1);
    EXPECT_FALSE(h.missing_glyphs().empty());
    h.run_frames(1);
    EXPECT_TRUE(h.missing_glyphs().empty());
    // Bold text is drawn with its own face, so the regular face holding the character would not be
    // enough; `true` asks the bold one.
    EXPECT_TRUE(h.atlas_covers("龘", true));
}

TEST(PanelLayout, StripsSidePanelAndCentralAreaShareTheWindow) {
    UiHarness h({1040, 720});
    ImVec2 side_min, side_max, central_min, central_max, bottom_min, top_max;
    h.set_frame([&] {
        panels::Layout layout;
        // The order of the calls decides the layout: each strip or side panel takes its share of
        // what the earlier ones left, and the central area gets the rest, so it comes last.
        layout.top("bar", [&] {
            ui::label("串口标签:");
            top_max = ImGui::GetWindowPos();
            top_max.y += ImGui::GetWindowSize().y;
        });
        layout.left("side", 300, 96, [&] {
            ui::label("串口参数");
            side_min = ImGui::GetWindowPos();
        });
        // Read right after the left panel, the remaining area's left edge is the panel's right
        // edge; calls made later could not give the side panel's width this directly.
        side_max = layout.remaining_min();
        layout.bottom("send", [&] {
            ui::button("发送");
            bottom_min = ImGui::GetWindowPos();
        });
        layout.central("log", [&] {
            central_min = ImGui::GetWindowPos();
            central_max = ImVec2(central_min.x + ImGui::GetWindowSize().x,
                                 central_min.y + ImGui::GetWindowSize().y);
        });
    });
    h.run_frames(3);
    EXPECT_GE(top_max.y, panels::Layout::strip_min_height);
    EXPECT_LT(top_max.y, 60.0f) << "a strip is as high as its content";
    EXPECT_FLOAT_EQ(side_min.y, top_max.y);
    EXPECT_FLOAT_EQ(side_max.x, 300.0f);
    EXPECT_FLOAT_EQ(central_min.x, 300.0f);
    EXPECT_FLOAT_EQ(central_min.y, top_max.y);
    EXPECT_FLOAT_EQ(central_max.x, 1040.0f);
    EXPECT_FLOAT_EQ(central_max.y, bottom_min.y);
    // The bottom strip's top edge must lie at least strip_min_height above the window's lower edge
    // at 720; the half pixel allows for rounding.
    EXPECT_LT(bottom_min.y, 720.0f - panels::Layout::strip_min_height + 0.5f);

    // Dragging the inner edge of the side panel: wider, then narrower than its minimum.
    float edge = 300.0f - panels::Layout::splitter_width / 2;
    float mid = (top_max.y + 720.0f) / 2;
    h.drag(ImVec2(edge, mid), ImVec2(edge + 100, mid));
    h.run_frames(1);
    EXPECT_NEAR(side_max.x, 400.0f, 3.0f);
    // The grab point comes from the edge as last laid out, about 400, not from the original 300.
    // Letting go at x = 20 asks for a width below the minimum, so the panel stops at 96.
    h.drag(ImVec2(side_max.x - 2, mid), ImVec2(20, mid));
    h.run_frames(1);
    EXPECT_FLOAT_EQ(side_max.x, 96.0f);
}

TEST(PanelLayout, CollapsingSectionsStartClosedAndKeepTheirState) {
    UiHarness h;
    bool use_other_panel = false;
    h.set_frame([&] {
        panels::Layout layout;
        // The open or closed state of a section goes with the panel's name as well as its title,
        // so the same titles under "monitor_side" start closed.
        layout.left(use_other_panel ? "monitor_side" : "debug_side", 280, 96, [&] {
            ui::section("快捷指令", [] { ui::label("点击发送，右键删除："); });
            ui::section("发送历史", [] { ui::label("（暂无）"); });
        });
        layout.central("c", [] {});
    });
    h.run_frames(2);
    EXPECT_FALSE(h.find("快捷指令")->selected);
    EXPECT_FALSE(h.shows("点击发送，右键删除："));
    ASSERT_TRUE(h.click("快捷指令"));
    EXPECT_TRUE(h.shows("点击发送，右键删除："));
    EXPECT_GT(h.find("点击发送，右键删除：")->min.x, h.find("快捷指令")->min.x) << "indented";
    EXPECT_FALSE(h.shows("（暂无）"));
    use_other_panel = true;
    h.run_frames(2);
    EXPECT_FALSE(h.shows("点击发送，右键删除：")) << "each side panel has its own states";
    use_other_panel = false;
    h.run_frames(2);
    // "debug_side" was not drawn for two frames, yet its open section comes back open: the state
    // outlives the frames that skip the panel.
    EXPECT_TRUE(h.shows("点击发送，右键删除："));
}

TEST(UiHarness, PainterAndClippedRowsReport) {
    UiHarness h({1040, 720});
    ui::Area small{}, canvas{};
    h.set_frame(scene([&] {
        // The minimum is only 10 x 10, so this area takes the rest of the window, down to the
        // bottom padding, and pushes the scroll area below the visible part.
        small = ui::reserve_area(ImVec2(10, 10));
        ui::Painter p;
        p.rect_filled(ImVec2(100, 100), ImVec2(200, 150), ui::Rgb{22, 22, 22});
        p.line(ImVec2(100, 100), ImVec2(200, 150), ui::Rgb{80, 160, 255}, 1.6f);
        p.text(ImVec2(150, 150), ui::Anchor::CenterTop, "通道 1", ui::Rgb{180, 180, 180}, 12.0f);
        ui::begin_scroll_area("rows", ImVec2(0, 200));
        // The scroll area is only 200 high, less than the minimum of 240, so the minimum decides
        // the height exactly; the width has more room and may exceed 300.
        canvas = ui::reserve_area(ImVec2(300, 240));
        ui::clipped_rows(5000, [](int i) { ui::label("行 " + std::to_string(i)); });
        ui::end_scroll_area();
    }));
    h.run_frames(2);
    const ui::WidgetInfo* t = h.find("通道 1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, ui::WidgetKind::PainterText);
    // CenterTop puts the middle of the text's width and its top edge at the given point, so x is
    // checked at the centre and y at min.y.
    EXPECT_NEAR((t->min.x + t->max.x) / 2, 150.0f, 0.5f);
    EXPECT_FLOAT_EQ(t->min.y, 150.0f);
    EXPECT_EQ(t->color, (ui::Rgb{180, 180, 180}));
    // An area takes all that is left, and never less than its minimum.
    // (the content below it makes the window scroll, so a scroll bar takes some width)
    EXPECT_GT(small.max.x, 1000.0f);
    EXPECT_NEAR(small.max.y, 720.0f - ImGui::GetStyle().WindowPadding.y, 1.0f);
    EXPECT_FLOAT_EQ(canvas.max.y - canvas.min.y, 240.0f);
    EXPECT_GE(canvas.max.x - canvas.min.x, 300.0f);
    EXPECT_NE(h.find("行 0"), nullptr);
    EXPECT_EQ(h.find("行 4999"), nullptr) << "only visible rows are drawn";
    EXPECT_LT(h.find_containing("行 ").size(), 40u);
}

} // namespace
} // namespace velmora::app
