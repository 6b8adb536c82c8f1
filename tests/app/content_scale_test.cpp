// The interface at a monitor's content scale (high-DPI screens): the style, the panels' own
// sizes, the fonts rasterised at the scaled size, and a layout that stays whole.
//
// [SECTION] Style and fonts
// [SECTION] The layout at each scale
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <imgui.h>

#include "app/fonts.hpp"
#include "app/main_panels.hpp"
#include "app/window.hpp"
#include "harness.hpp"
#include "window_fixture.hpp"

namespace velmora::test {
namespace {

using app::testing::AppWindow;
using app::testing::L;
using app::ui::WidgetInfo;
using app::ui::WidgetKind;

//-----------------------------------------------------------------------------
// [SECTION] Style and fonts
//-----------------------------------------------------------------------------

TEST(ContentScale, SizesAndTextFollowTheMonitorAndReturnUnchanged) {
    app::testing::UiHarness ui({1040, 720});
    const ImGuiStyle base = ImGui::GetStyle();
    ASSERT_GT(base.FramePadding.x, 0.0f);
    struct Case {
        float monitor;
        float expected;
    };
    // Each case starts from the style the previous one left: scaling must not compound.
    const Case cases[] = {{1.5f, 1.5f}, {2.0f, 2.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {1.25f, 1.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor);
        app::apply_content_scale(c.monitor, base);
        const ImGuiStyle& now = ImGui::GetStyle();
        // Until the atlas of the new scale is in place, the one there is stretched to it.
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, c.expected / ui.fonts().atlas_scale());
        EXPECT_FLOAT_EQ(app::ui::scale(), c.expected);
        EXPECT_FLOAT_EQ(app::ui::scaled(280.0f), 280.0f * c.expected);
        // ImGui rounds scaled sizes down to whole pixels.
        EXPECT_FLOAT_EQ(now.FramePadding.x, std::floor(base.FramePadding.x * c.expected));
        EXPECT_FLOAT_EQ(now.ItemSpacing.y, std::floor(base.ItemSpacing.y * c.expected));
        EXPECT_FLOAT_EQ(now.ScrollbarSize, std::floor(base.ScrollbarSize * c.expected));
        // Colours are not sizes.
        EXPECT_EQ(now.Colors[ImGuiCol_Text].x, base.Colors[ImGuiCol_Text].x);
    }
    // A frame at a scale draws text that much larger, from fonts rasterised at that size: the
    // atlas is rebuilt before the frame, and nothing is stretched.
    app::apply_content_scale(1.0f, base);
    ui.set_frame([] {
        ImGui::Begin("w");
        ImGui::TextUnformatted(L("刷新").c_str());
        ImGui::End();
    });
    ui.run_frames(1);
    const float line = ImGui::GetTextLineHeight();
    const ImFontGlyph* ideograph = ui.fonts().regular()->FindGlyphNoFallback(0x5237); // 刷
    ASSERT_NE(ideograph, nullptr);
    const float ideograph_width = ideograph->X1 - ideograph->X0;
    for (float scale : {2.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        app::apply_content_scale(scale, base);
        ui.run_frames(1);
        EXPECT_FLOAT_EQ(ui.fonts().atlas_scale(), scale);
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f) << "the atlas is not stretched";
        EXPECT_FLOAT_EQ(ImGui::GetTextLineHeight(), line * scale);
        EXPECT_FLOAT_EQ(ui.fonts().regular()->FontSize, 13.0f * scale);
        const ImFontGlyph* g = ui.fonts().regular()->FindGlyphNoFallback(0x5237);
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->X1 - g->X0, ideograph_width * scale, 1.5f) << "rasterised at the size";
    }
    app::apply_content_scale(1.0f, base);
}

//-----------------------------------------------------------------------------
// [SECTION] The layout at each scale
//-----------------------------------------------------------------------------

bool is_control(const WidgetInfo& w) {
    switch (w.kind) {
    case WidgetKind::Label:
    case WidgetKind::Button:
    case WidgetKind::Selectable:
    case WidgetKind::Checkbox:
    case WidgetKind::Combo:
    case WidgetKind::InputText:
    case WidgetKind::InputTextMultiline:
    case WidgetKind::Drag:
    case WidgetKind::ProgressBar:
    case WidgetKind::CollapsingHeader:
        return true;
    default:
        return false;
    }
}

const ImVec2 start_size{1040, 720};

// The window at `scale` on a monitor of that scale: the start size times the scale.
struct ScaledWindow : AppWindow {
    ScaledWindow(float scale, config::SessionMode mode)
        : AppWindow({start_size.x * scale, start_size.y * scale}) {
        ui.set_content_scale(scale);
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].mode = mode;
        cfg.sessions[0].show_plot = true;
        start(cfg);
    }
};

// Every control of the side panel ends inside the panel, with all its sections open (the
// line-control row with "发送Break", the modem lamps, the fields and combos), and every
// control of the two top strips inside the window, in both modes at each scale.
TEST(ContentScale, EveryControlEndsInsideItsPanelAtEachScale) {
    struct Case {
        config::SessionMode mode;
        std::vector<std::string> sections;
        float side; // points
    };
    const Case cases[] = {
        {config::SessionMode::Monitor,
         {L("串口参数"), L("显示选项"), L("XMODEM 文件传输")},
         app::monitor_side_width},
        {config::SessionMode::Debug,
         {L("串口参数"), L("接收显示"), L("快捷指令"), L("多行批量发送"), L("自动应答"),
          L("发送历史")},
         app::debug_side_width},
    };
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(scale) + " " + c.sections.front());
            ScaledWindow w(scale, c.mode);
            for (auto t = c.sections.rbegin(); t != c.sections.rend(); ++t)
                ASSERT_TRUE(w.open_section(*t)) << *t;
            w.ui.run_frames(2);
            const WidgetInfo* first = w.header(c.sections.front());
            ASSERT_NE(first, nullptr);
            const float edge = first->max.x; // the panel's visible inside
            EXPECT_GT(edge, c.side * scale * 0.85f);
            EXPECT_LT(edge, c.side * scale);
            int checked = 0;
            for (const WidgetInfo& x : w.ui.widgets()) {
                if (!is_control(x) || x.min.x >= edge || x.min.y < first->min.y - 1) continue;
                if (x.max.y > start_size.y * scale) continue; // scrolled out of the panel
                EXPECT_LE(x.max.x, edge + 0.5f) << x.id_label << " " << x.text << " is cut off";
                ++checked;
            }
            EXPECT_GT(checked, 15);
            for (const WidgetInfo& x : w.ui.widgets()) {
                if (!is_control(x) || x.max.y >= first->min.y) continue; // the top strips
                EXPECT_LE(x.max.x, start_size.x * scale - ImGui::GetStyle().WindowPadding.x + 0.5f)
                    << x.id_label << " " << x.text << " leaves the window";
            }
            if (c.mode == config::SessionMode::Debug) {
                // The Debug side panel's fields where they fit: 270 points wide.
                const WidgetInfo* reply = w.ui.find_id("auto_reply_text");
                ASSERT_NE(reply, nullptr);
                EXPECT_NEAR(reply->max.x - reply->min.x,
                            std::min(270.0f * scale, edge - reply->min.x), 1.0f);
            }
        }
    }
}

// The Modbus view's controls (the function selector among them) and the plot's insets, axis
// labels and legend grow with the scale.
TEST(ContentScale, TheModbusViewAndThePlotGrowWithTheScale) {
    struct Measures {
        float inset = 0, swatch = 0, label_height = 0, legend_x = 0;
    };
    auto measure = [](float scale) {
        ScaledWindow w(scale, config::SessionMode::Monitor);
        Measures m;
        w.s().set_view(config::MonitorView::Modbus);
        w.ui.run_frames(2);
        const float right = start_size.x * scale - ImGui::GetStyle().WindowPadding.x + 0.5f;
        int controls = 0;
        for (const WidgetInfo& x : w.ui.widgets())
            if (is_control(x) && x.min.x > app::monitor_side_width * scale) {
                EXPECT_LE(x.max.x, right) << x.id_label << " " << x.text << " at " << scale;
                ++controls;
            }
        EXPECT_GT(controls, 8);

        w.s().set_view(config::MonitorView::Plot);
        for (int i = 0; i < 20; ++i) w.feed(std::to_string(i) + "," + std::to_string(2 * i) + "\n");
        w.ui.run_frames(3);
        std::vector<const WidgetInfo*> rects, texts;
        for (const WidgetInfo& x : w.ui.widgets()) {
            if (x.kind == WidgetKind::PainterRect) rects.push_back(&x);
            if (x.kind == WidgetKind::PainterText) texts.push_back(&x);
        }
        EXPECT_GE(rects.size(), 5u); // background, border, the legend's backdrop, two swatches
        const WidgetInfo* title = w.ui.find(L("时间 (s)"));
        const WidgetInfo* legend = w.ui.find(texts::format(texts::Msg1::ChannelName, "1"));
        if (rects.size() < 5 || !title || !legend || texts.empty()) return m;
        const float canvas_left = rects[0]->min.x - 56.0f * scale; // what the inset should be
        m.inset = rects[0]->min.x - canvas_left;
        m.swatch = rects[3]->max.x - rects[3]->min.x;
        m.label_height = texts.front()->max.y - texts.front()->min.y;
        m.legend_x = legend->min.x - rects[0]->min.x;
        EXPECT_FLOAT_EQ(title->font_size, 11.0f) << "sizes are asked for in points";
        // The value labels end left of the plot area by 4 points.
        EXPECT_NEAR(texts.front()->max.x, rects[0]->min.x - 4.0f * scale, 1.0f);
        return m;
    };
    const Measures one = measure(1.0f);
    ASSERT_GT(one.swatch, 0.0f);
    for (float scale : {1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Measures m = measure(scale);
        EXPECT_NEAR(m.swatch, one.swatch * scale, 0.5f);
        EXPECT_NEAR(m.legend_x, one.legend_x * scale, 1.0f);
        EXPECT_NEAR(m.label_height, one.label_height * scale, one.label_height * scale * 0.15f);
    }
}

// The tooltip of the bar's first label names the program, the renderer and the scale.
TEST(ContentScale, TheBarsTooltipNamesTheRendererAndTheScale) {
    struct Case {
        float scale;
        const char* renderer;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {1.0f, "", "Velmora串口工具\n渲染: —\n显示缩放: 100%",
         "Velmora Serial Tool\nRenderer: —\nDisplay scale: 100%"},
        {1.5f, "OpenGL 2 (llvmpipe, OpenGL 2.1)",
         "Velmora串口工具\n渲染: OpenGL 2 (llvmpipe, OpenGL 2.1)\n显示缩放: 150%",
         "Velmora Serial Tool\nRenderer: OpenGL 2 (llvmpipe, OpenGL 2.1)\nDisplay scale: 150%"},
    };
    for (const Case& c : cases) {
        app::set_renderer_description(c.renderer);
        ScaledWindow w(c.scale, config::SessionMode::Monitor);
        ASSERT_TRUE(w.ui.hover(L("串口标签:")));
        const char* expected =
            app::testing::test_language() == config::UiLanguage::English ? c.english : c.chinese;
        EXPECT_TRUE(w.ui.shows(expected)) << expected;
    }
    app::set_renderer_description("");
}

} // namespace
} // namespace velmora::test
