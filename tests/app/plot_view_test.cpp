// The "数据波形" view through the headless harness: the empty state, a chart of data a
// device sends over a pseudo-terminal to a real worker, and a canvas that keeps its minimum
// size in a small central area. The view is drawn in a small layout of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "app/panels.hpp"
#include "app/ui.hpp"
#include "app/views.hpp"
#include "harness.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Received lines, as the event pump hands them to the plot: one each `step` of the clock.
void receive_lines(session::Session& s, session::ManualClock& clock, int count,
                   std::chrono::milliseconds step, std::string (*line)(int)) {
    for (int i = 0; i < count; ++i) {
        s.on_received(bytes_of(line(i) + "\n"));
        clock.advance(step);
    }
}
using testing::UiHarness;

const std::string title = "暂无波形数据。";
const std::string hint =
    "提示：设备每行发送数值（如 \"25.5,60\" 或 \"temp=25.5\"），并在左侧开启“启用"
    "波形解析”后即可看到曲线。";

constexpr ui::Rgb grey{180, 180, 180};
constexpr ui::Rgb first_colour{80, 160, 255};
constexpr ui::Rgb second_colour{80, 210, 120};
constexpr ui::Rgb grid_colour{55, 55, 55};

// The Monitor arrangement in miniature: a side panel, a strip above the view, the view.
struct ViewFrame {
    float side_width = 280;
    testing::ScriptedDialogs dialogs;
    ImVec2 central_min, central_max; // the central window of the last frame

    void draw(session::Session& s) {
        panels::Layout layout;
        layout.left("side", side_width, 96, [] { ui::label("side"); });
        layout.top("strip", [] { ui::label("strip"); });
        layout.central("plot", [&] {
            central_min = ImGui::GetWindowPos();
            central_max = {central_min.x + ImGui::GetWindowWidth(),
                           central_min.y + ImGui::GetWindowHeight()};
            draw_plot_view(s, dialogs);
        });
    }
};

std::vector<const ui::WidgetInfo*> of_kind(const UiHarness& ui, ui::WidgetKind kind) {
    std::vector<const ui::WidgetInfo*> out;
    for (const auto& w : ui.widgets())
        if (w.kind == kind) out.push_back(&w);
    return out;
}

std::vector<const ui::WidgetInfo*> coloured(const std::vector<const ui::WidgetInfo*>& ws,
                                            ui::Rgb colour) {
    std::vector<const ui::WidgetInfo*> out;
    for (const auto* w : ws)
        if (w->color == colour) out.push_back(w);
    return out;
}

// Painted texts in drawing order, with their sizes.
std::vector<std::string> painted_texts(const UiHarness& ui, float size) {
    std::vector<std::string> out;
    for (const auto* w : of_kind(ui, ui::WidgetKind::PainterText))
        if (w->font_size == size) out.push_back(w->text);
    return out;
}

TEST(PlotView, WithoutPointsShowsOnlyTheTwoCentredLinesBelowAGap) {
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    UiHarness ui({1040, 720});
    ViewFrame view;
    ui.set_frame([&] { view.draw(s); });
    ui.run_frames(2);

    const ui::WidgetInfo* a = ui.find(title);
    const ui::WidgetInfo* b = ui.find(hint);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->kind, ui::WidgetKind::Label);
    EXPECT_EQ(b->kind, ui::WidgetKind::Label);
    const float padding = ImGui::GetStyle().WindowPadding.y;
    EXPECT_NEAR(a->min.y, view.central_min.y + padding + 40 + ImGui::GetStyle().ItemSpacing.y,
                1.0f);
    EXPECT_GE(b->min.y, a->max.y) << "the hint is below the title";
    const float middle = (view.central_min.x + view.central_max.x) / 2;
    EXPECT_NEAR(a->center().x, middle, 1.0f);
    EXPECT_NEAR(b->center().x, middle, 1.0f);

    for (auto kind :
         {ui::WidgetKind::PainterRect, ui::WidgetKind::PainterLine, ui::WidgetKind::PainterText})
        EXPECT_TRUE(of_kind(ui, kind).empty()) << kind_name(kind);
    EXPECT_TRUE(ui.missing_glyphs().empty());

    // A line without numbers adds no point: still the empty state.
    s.on_received(bytes_of("ok\n"));
    ui.run_frames(1);
    EXPECT_TRUE(ui.shows(title));
}

// In a window of the minimum size the hint is wider than the view: it is wrapped inside the
// view instead of running past its right edge, and every word of it is still there.
TEST(PlotView, HintWiderThanTheViewIsWrappedInsideIt) {
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    UiHarness ui({760, 480});
    ViewFrame view;
    ui.set_frame([&] { view.draw(s); });
    ui.run_frames(2);

    const ui::WidgetInfo* b = ui.find(hint);
    ASSERT_NE(b, nullptr);
    const float padding = ImGui::GetStyle().WindowPadding.x;
    ASSERT_GT(ui::text_width(hint), view.central_max.x - view.central_min.x - 2 * padding)
        << "the case needs a hint wider than the view";
    EXPECT_LE(b->max.x, view.central_max.x - padding + 0.5f) << "the hint runs past the view";
    EXPECT_GE(b->min.x, view.central_min.x + padding - 0.5f);
    EXPECT_GE(b->max.y - b->min.y, 2 * ImGui::GetTextLineHeight() - 0.5f)
        << "the hint takes more than one line";
    // The title still fits and stays centred.
    const ui::WidgetInfo* a = ui.find(title);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->center().x, (view.central_min.x + view.central_max.x) / 2, 1.0f);
}

// A session on a pseudo-terminal whose far end the test plays, with a clock the test moves.
struct LivePlot : ::testing::Test {
    session::ManualClock clock;
    velmora::test::PtyPair pty;
    std::unique_ptr<session::Session> s;

    void SetUp() override {
        session::SessionContext ctx{&clock,
                                    [this] { return std::vector<std::string>{pty.port_path()}; }};
        s = std::make_unique<session::Session>(0, ctx);
        s->open_or_close();
        ASSERT_TRUE(velmora::test::wait_until([&] {
            s->service();
            return s->is_open();
        })) << s->status();
    }
    // Sends one line from the device and serves the session until its numbers are plotted.
    void device_line(const std::string& line, size_t points_before) {
        pty.device_write(line + "\r\n");
        ASSERT_TRUE(velmora::test::wait_until([&] {
            s->service();
            return !s->plot().series().channels().empty() &&
                   s->plot().series().channels()[0].size() > points_before;
        })) << line;
    }
};

TEST_F(LivePlot, DrawsLabelsLegendAndSegmentsOfReceivedLines) {
    UiHarness ui({1040, 720});
    ViewFrame view;
    ui.set_frame([&] { view.draw(*s); });
    ui.run_frames(1);
    EXPECT_TRUE(ui.shows(title)) << "nothing received yet";

    device_line("25.5,60", 0);
    clock.advance(2s);
    device_line("30.5,40", 1);
    ui.run_frames(2);

    EXPECT_FALSE(ui.shows(title));
    // Ticks at round values: the values from the largest down, the times from the oldest,
    // then the title.
    EXPECT_EQ(painted_texts(ui, 11), (std::vector<std::string>{"60", "50", "40", "30", "0.0", "0.5",
                                                               "1.0", "1.5", "2.0", "时间 (s)"}));
    EXPECT_EQ(painted_texts(ui, 12), (std::vector<std::string>{"通道 1", "通道 2"}));
    for (const auto* t : of_kind(ui, ui::WidgetKind::PainterText)) EXPECT_EQ(t->color, grey);

    // The canvas is the whole central area below the window padding; the plot area is inset.
    const auto rects = of_kind(ui, ui::WidgetKind::PainterRect);
    ASSERT_EQ(rects.size(), 5u); // background, border, the legend's backdrop, two swatches
    const ui::WidgetInfo& background = *rects[0];
    EXPECT_EQ(background.color, (ui::Rgb{22, 22, 22}));
    EXPECT_EQ(rects[1]->color, (ui::Rgb{130, 130, 130}));
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const float left = view.central_min.x + pad.x + 56;
    const float right = view.central_max.x - pad.x - 12;
    const float bottom = view.central_max.y - pad.y - 30;
    EXPECT_NEAR(background.min.x, left, 0.5f);
    EXPECT_NEAR(background.max.x, right, 0.5f);
    EXPECT_NEAR(background.max.y, bottom, 0.5f);
    const float top = background.min.y;
    EXPECT_EQ(rects[2]->color, (ui::Rgb{22, 22, 22}));
    EXPECT_LE(rects[2]->min.x, rects[3]->min.x);
    EXPECT_GE(rects[2]->max.x, rects[4]->max.x);
    EXPECT_EQ(rects[3]->color, first_colour);
    EXPECT_EQ(rects[4]->color, second_colour);
    EXPECT_NEAR(rects[3]->min.x, left + 6, 0.01f);
    EXPECT_NEAR(rects[4]->min.x, left + 6 + 84, 0.01f);

    // Lines: a grid line per tick and one segment per channel joining its two points.
    const auto lines = of_kind(ui, ui::WidgetKind::PainterLine);
    EXPECT_EQ(coloured(lines, grid_colour).size(), 9u);
    const auto one = coloured(lines, first_colour);
    const auto two = coloured(lines, second_colour);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    const float h = bottom - top;
    const auto y_of = [&](double v) { return bottom - static_cast<float>((v - 25.5) / 34.5) * h; };
    // Channel 1 rises from 25.5 to 30.5, channel 2 falls from 60 (the top) to 40.
    EXPECT_NEAR(one[0]->min.x, left, 0.01f);
    EXPECT_NEAR(one[0]->max.x, right, 0.01f);
    EXPECT_NEAR(one[0]->max.y, bottom, 0.01f);
    EXPECT_NEAR(one[0]->min.y, y_of(30.5), 0.01f);
    EXPECT_NEAR(two[0]->min.y, top, 0.01f);
    EXPECT_NEAR(two[0]->max.y, y_of(40), 0.01f);

    // Painted texts are drawn in fonts of their own size, and every character is there.
    const ImFont* small = ui.fonts().painted(11);
    const ImFont* legend = ui.fonts().painted(12);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(legend, nullptr);
    EXPECT_LT(small->FontSize, legend->FontSize);
    const ui::WidgetInfo* entry = ui.find("通道 2");
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->max.y - entry->min.y, legend->FontSize);
    EXPECT_NEAR(entry->center().y, top + 8, 0.01f);
    for (const auto* t : of_kind(ui, ui::WidgetKind::PainterText)) {
        const ImFont* f = t->font_size == 11 ? small : legend;
        for (size_t i = 0; i < t->text.size();) {
            unsigned cp = 0;
            i += decode_utf8(t->text, i, cp);
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << t->text;
        }
    }
    EXPECT_TRUE(ui.missing_glyphs().empty());

    // A third number arrives later: channel 3 appears in the legend and, with one point,
    // draws no segment yet but a marker.
    clock.advance(2s);
    device_line("1,2,3", 2);
    ui.run_frames(1);
    EXPECT_EQ(painted_texts(ui, 12), (std::vector<std::string>{"通道 1", "通道 2", "通道 3"}));
    EXPECT_TRUE(coloured(of_kind(ui, ui::WidgetKind::PainterLine), ui::Rgb{255, 170, 60}).empty());
    const auto third = coloured(of_kind(ui, ui::WidgetKind::PainterRect), ui::Rgb{255, 170, 60});
    ASSERT_EQ(third.size(), 2u); // the marker and the swatch
    EXPECT_GE(third[0]->max.x - third[0]->min.x, 3.0f);
    EXPECT_NEAR(third[0]->center().x, right, 0.5f) << "the newest point, at the right";
    EXPECT_EQ(coloured(of_kind(ui, ui::WidgetKind::PainterLine), first_colour).size(), 2u);

    // Reopening the port empties the chart again.
    s->open_or_close();
    ASSERT_TRUE(velmora::test::wait_until([&] {
        s->service();
        return !s->is_open();
    }));
    ui.run_frames(1);
    EXPECT_FALSE(ui.shows(title)) << "closing keeps the channels";
    s->open_or_close();
    ASSERT_TRUE(velmora::test::wait_until([&] {
        s->service();
        return s->is_open();
    }));
    ui.run_frames(1);
    EXPECT_TRUE(ui.shows(title));
}

TEST(PlotView, CanvasKeepsItsMinimumSizeInASmallCentralArea) {
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    s.on_received(bytes_of("1,2\n"));
    clock.advance(1s);
    s.on_received(bytes_of("3,4\n"));
    UiHarness ui({760, 480});
    ViewFrame view;
    view.side_width = 600; // leaves the view about 150 points of width
    ui.set_frame([&] { view.draw(s); });
    ui.run_frames(3);

    ASSERT_LT(view.central_max.x - view.central_min.x, 300.0f);
    const auto rects = of_kind(ui, ui::WidgetKind::PainterRect);
    ASSERT_FALSE(rects.empty());
    const ui::WidgetInfo& plot_area = *rects[0];
    EXPECT_FLOAT_EQ(plot_area.max.x - plot_area.min.x, 300.0f - 56 - 12);
    EXPECT_GE(plot_area.max.y - plot_area.min.y, 240.0f - 12 - 30);
    EXPECT_GT(plot_area.max.x, view.central_max.x) << "reaches past the window and is clipped";
    // The right-hand end of the chart is still laid out where the minimum canvas puts it.
    const ui::WidgetInfo* last_time = ui.find("1.0"); // the last time label
    ASSERT_NE(last_time, nullptr);
    EXPECT_NEAR(last_time->center().x, plot_area.max.x, 0.5f);
    EXPECT_TRUE(ui.missing_glyphs().empty());
}

TEST(PlotView, FullChannelsAreDrawnInFullWithinSixteenBitDrawLists) {
    // 32 full channels, each wiggling a little around a level of its own: as many shapes as a
    // frame takes, more vertices than one ImGui draw list can index with 16 bits when the
    // renderer cannot offset them (as here, headless, or OpenGL before 3.2).
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    receive_lines(s, clock, 2100, 10ms, [](int i) {
        std::string line;
        for (int k = 0; k < 32; ++k) line += std::to_string(k * 10 + (i % 2) * 2) + ",";
        return line;
    });
    UiHarness ui({1040, 720});
    ASSERT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
    ViewFrame view;
    ui.set_frame([&] { view.draw(s); });
    ui.run_frames(2);

    const auto lines = of_kind(ui, ui::WidgetKind::PainterLine);
    const auto rects = of_kind(ui, ui::WidgetKind::PainterRect);
    ASSERT_FALSE(rects.empty());
    const float columns = rects[0]->max.x - rects[0]->min.x;
    EXPECT_GT(lines.size(), 8 * columns) << "many channels are stroked across the whole width";
    EXPECT_EQ(painted_texts(ui, 12).size(), 32u);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    int total = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        EXPECT_LT(data->CmdLists[n]->VtxBuffer.Size, 1 << 16) << n;
        total += data->CmdLists[n]->VtxBuffer.Size;
    }
    // Four vertices a segment and a filled rectangle: every shape was drawn, none dropped.
    EXPECT_GE(total, static_cast<int>(4 * (lines.size() + rects.size())));
    EXPECT_GT(total, 1 << 15);
}

} // namespace
} // namespace velmora::app
