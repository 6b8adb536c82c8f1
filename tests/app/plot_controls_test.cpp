// The "数据波形" view used as a person uses it, through the real frame function and layout:
// the legend as a switch, "分别缩放", "暂停波形" with the wheel and the mouse, "恢复",
// "清空波形", "导出CSV..." through the save dialog, and the legend in the smallest window.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "plot/chart.hpp"
#include "plot/csv.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;
using ui::WidgetKind;

constexpr ui::Rgb grey{180, 180, 180};

ui::Rgb colour_of(std::size_t k) {
    const plot::Rgb c = plot::channel_colour(k);
    return {c.r, c.g, c.b};
}

// A Monitor session showing the plot, fed by hand through the session's real event steps.
struct PlotWindow : ::testing::Test, AppWindow {
    explicit PlotWindow(ImVec2 size = {1040, 720}, float scale = 1.0f) : AppWindow(size) {
        ui.set_content_scale(scale);
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].mode = config::SessionMode::Monitor;
        cfg.sessions[0].tab_str = "Plot";
        start(cfg);
    }
    // `count` lines, one every 100 ms of session time, of the values `line(i)` gives.
    template <class Line> void lines(int count, Line&& line) {
        for (int i = 0; i < count; ++i) {
            feed(line(i) + "\r\n");
            clock.advance(100ms);
        }
        ui.run_frames(1);
    }
    std::vector<const ui::WidgetInfo*> of(WidgetKind kind,
                                          std::optional<ui::Rgb> colour = {}) const {
        std::vector<const ui::WidgetInfo*> out;
        for (const auto& w : ui.widgets())
            if (w.kind == kind && (!colour || w.color == colour)) out.push_back(&w);
        return out;
    }
    // The plot area: the first rectangle painted (its background).
    ui::WidgetInfo plot_area() const {
        auto rects = of(WidgetKind::PainterRect);
        return rects.empty() ? ui::WidgetInfo{} : *rects.front();
    }
    // Painted labels below / left of the plot area: the time and the value ticks.
    std::vector<const ui::WidgetInfo*> tick_labels(bool time) const {
        const ui::WidgetInfo area = plot_area();
        std::vector<const ui::WidgetInfo*> out;
        for (const auto* w : of(WidgetKind::PainterText)) {
            if (w->font_size != 11 || w->text == "时间 (s)") continue;
            if (time ? w->min.y > area.max.y : w->max.x < area.min.x) out.push_back(w);
        }
        return out;
    }
    std::vector<double> times_shown() const {
        std::vector<double> out;
        for (const auto* w : tick_labels(true)) out.push_back(std::atof(w->text.c_str()));
        return out;
    }
    // Where channel `k`'s segments are, as drawn: the box of each, {left, top, right, bottom}.
    std::vector<std::array<float, 4>> lines_of(std::size_t k) const {
        std::vector<std::array<float, 4>> out;
        for (const auto* w : of(WidgetKind::PainterLine, colour_of(k)))
            out.push_back({w->min.x, w->min.y, w->max.x, w->max.y});
        return out;
    }
};

TEST_F(PlotWindow, LegendClicksHideAndShowAChannel) {
    lines(50, [](int i) { return std::to_string(i) + "," + std::to_string(1000 + i * 10); });
    ASSERT_FALSE(lines_of(1).empty());
    EXPECT_EQ(tick_labels(false).front()->text, "1000"); // 0 to 1490 in steps of 500

    ASSERT_TRUE(ui.click("通道 2"));
    EXPECT_TRUE(s().plot().view().hidden(1));
    EXPECT_TRUE(lines_of(1).empty());
    EXPECT_FALSE(lines_of(0).empty());
    ASSERT_NE(ui.find("通道 2"), nullptr) << "still in the legend";
    EXPECT_NE(ui.find("通道 2")->color, grey) << "dimmed";
    EXPECT_EQ(ui.find("通道 1")->color, grey);
    EXPECT_EQ(tick_labels(false).front()->text, "40") << "the value axis of what is shown";

    ASSERT_TRUE(ui.click("通道 2"));
    EXPECT_FALSE(s().plot().view().hidden(1));
    EXPECT_FALSE(lines_of(1).empty());
    // A click elsewhere on the chart hides nothing.
    const ui::WidgetInfo area = plot_area();
    ui.click_at({area.center().x, area.max.y - 20});
    EXPECT_FALSE(s().plot().view().hidden(0) || s().plot().view().hidden(1));
    EXPECT_TRUE(ui.missing_glyphs().empty());
}

// Paused, the chart stays as it was while the session goes on collecting; the wheel zooms
// the time axis around the pointer and a drag pans it; "恢复" follows the newest points again.
TEST_F(PlotWindow, PauseFreezesWhilePointsAreCollectedAndZoomsAndPans) {
    lines(101, [](int i) { return std::to_string(i % 10) + "," + std::to_string(i % 7); });
    const ui::WidgetInfo area = plot_area();
    const ImVec2 middle = area.center();

    // Following: the wheel changes nothing.
    const auto before = times_shown();
    ui.wheel(middle, 2);
    EXPECT_EQ(times_shown(), before);

    ASSERT_TRUE(ui.click("暂停波形"));
    ASSERT_TRUE(s().plot().view().paused());
    ASSERT_NE(ui.find("恢复"), nullptr);
    EXPECT_EQ(ui.find("暂停波形"), nullptr);
    EXPECT_TRUE(ui.shows("已暂停：滚轮缩放时间轴，拖动平移"));
    const auto frozen = lines_of(0);
    lines(50, [](int i) { return std::to_string(100 + i) + ",1"; });
    EXPECT_EQ(s().plot().series().channels()[0].size(), 151u) << "the points keep coming";
    EXPECT_EQ(lines_of(0), frozen) << "the chart does not move";
    EXPECT_EQ(times_shown(), before);

    // Two notches in with the pointer in the middle: 0.64 of the 10 s, around 5 s.
    ui.wheel(middle, 2);
    const plot::TimeWindow zoomed = s().plot().view().window();
    EXPECT_NEAR(zoomed.span(), 6.4, 1e-6);
    EXPECT_NEAR(zoomed.t0 + zoomed.span() / 2, 5, 0.05);
    const auto in = times_shown();
    ASSERT_GE(in.size(), 2u);
    EXPECT_GE(in.front(), 1.8 - 1e-9);
    EXPECT_LE(in.back(), 8.2 + 1e-9);
    // Near the left edge the time there stays put.
    const float near_left = area.min.x + (area.max.x - area.min.x) / 100;
    const double t_left =
        zoomed.t0 + (near_left - area.min.x) / (area.max.x - area.min.x) * zoomed.span();
    ui.wheel({near_left, middle.y}, 1);
    const plot::TimeWindow again = s().plot().view().window();
    EXPECT_NEAR(again.t0 + (near_left - area.min.x) / (area.max.x - area.min.x) * again.span(),
                t_left, 0.01);

    // A drag to the right shows earlier times, by the width dragged.
    const plot::TimeWindow start = s().plot().view().window();
    ui.drag(middle, {middle.x + 100, middle.y});
    const plot::TimeWindow panned = s().plot().view().window();
    EXPECT_NEAR(panned.t0, start.t0 - 100 / (area.max.x - area.min.x) * start.span(), 0.02);
    EXPECT_NEAR(panned.span(), start.span(), 1e-9);
    EXPECT_FALSE(s().plot().view().hidden(0)) << "a drag is no legend click";

    ASSERT_TRUE(ui.click("恢复"));
    EXPECT_FALSE(s().plot().view().paused());
    ASSERT_NE(ui.find("暂停波形"), nullptr);
    const auto live = times_shown();
    ASSERT_FALSE(live.empty());
    EXPECT_GE(live.back(), 14) << "the newest points, at 15 s";
    EXPECT_NE(lines_of(0), frozen);
}

TEST_F(PlotWindow, SeparateScalesShowTheScaleOfTheChannelUnderThePointer) {
    // Channel 1 rises from 0 to 10, channel 2 falls from 2000 to 1000.
    lines(101,
          [](int i) { return std::to_string(i / 10.0) + "," + std::to_string(2000 - i * 10); });
    const ui::WidgetInfo area = plot_area();
    ui.move_mouse({area.max.x + 100, area.max.y + 100}); // off the chart
    ASSERT_TRUE(ui.click("分别缩放"));
    EXPECT_TRUE(s().plot().view().separate_scales);
    ui.move_mouse({area.max.x + 100, area.max.y + 100});
    ui.run_frames(1);
    auto values = tick_labels(false);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front()->text, "10");
    EXPECT_EQ(values.front()->color, colour_of(0)) << "the first channel's scale";

    // A quarter into the chart channel 2 is high (1750 of 1000..2000), channel 1 low.
    const float x = area.min.x + (area.max.x - area.min.x) / 4;
    const float y = area.max.y - (area.max.y - area.min.y) * 0.75f;
    ui.move_mouse({x, y + 2});
    ui.run_frames(1);
    values = tick_labels(false);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front()->text, "2000");
    EXPECT_EQ(values.front()->color, colour_of(1));
    // Both lines span the whole height.
    for (std::size_t k = 0; k < 2; ++k) {
        float top = 1e9f, bottom = -1e9f;
        for (const auto& box : lines_of(k))
            top = std::min(top, box[1]), bottom = std::max(bottom, box[3]);
        EXPECT_NEAR(top, area.min.y, 1.0f) << k;
        EXPECT_NEAR(bottom, area.max.y, 1.0f) << k;
    }
}

TEST_F(PlotWindow, ClearEmptiesTheChart) {
    lines(20, [](int i) { return std::to_string(i); });
    ASSERT_FALSE(ui.shows(plot::empty_state_title()));
    ASSERT_TRUE(ui.click("清空波形"));
    ui.run_frames(1);
    EXPECT_TRUE(ui.shows(plot::empty_state_title()));
    EXPECT_TRUE(s().plot().series().empty());
    lines(3, [](int i) { return std::to_string(i); });
    EXPECT_FALSE(ui.shows(plot::empty_state_title())) << "new points show again";
}

// "导出CSV..." asks where through the save dialog, writes off the frame, and the file reads
// back in Python's csv module as the points the chart holds.
TEST_F(PlotWindow, ExportWritesTheChartAsCsvThroughTheSaveDialog) {
    if (!test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    lines(40, [](int i) {
        std::string l = "T=" + std::to_string(20 + i % 5) + ".25,H=" + std::to_string(-i);
        return i % 4 == 0 ? l + ",X=1e-3" : l;
    });

    dialogs.save_answer = std::nullopt; // cancelled: nothing happens
    const std::string status = s().status();
    ASSERT_TRUE(ui.click("导出CSV..."));
    EXPECT_EQ(s().status(), status);
    EXPECT_FALSE(s().plot().exporting());

    const auto file = home / "导出.csv";
    dialogs.save_answer = file;
    ASSERT_TRUE(ui.click("导出CSV..."));
    ASSERT_EQ(dialogs.save_requests.size(), 2u);
    EXPECT_TRUE(std::regex_match(dialogs.save_requests[1].suggested_name,
                                 std::regex(R"(plot_\d{8}-\d{6}\.csv)")))
        << dialogs.save_requests[1].suggested_name;
    ASSERT_EQ(dialogs.save_requests[1].filters.size(), 2u);
    EXPECT_EQ(dialogs.save_requests[1].filters[0].name, "CSV 文件");
    EXPECT_EQ(dialogs.save_requests[1].filters[0].patterns, std::vector<std::string>{"*.csv"});
    EXPECT_EQ(dialogs.save_requests[1].filters[1].name, "所有文件");
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return !s().plot().exporting();
    }));
    EXPECT_FALSE(s().status_error()) << s().status();
    EXPECT_NE(s().status().find("（40 行）"), std::string::npos) << s().status();
    EXPECT_TRUE(ui.shows("状态: " + s().status()));

    // Read as a spreadsheet would: the header, then rows of a time and three cells each.
    const char* check = R"(
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
print("|".join(rows[0]))
print(len(rows) - 1)
print(sum(1 for r in rows[1:] if len(r) == 4))
print(sum(float(r[1]) for r in rows[1:]), sum(float(r[2]) for r in rows[1:]))
print(sum(1 for r in rows[1:] if r[3] == ""), round(sum(float(r[3]) for r in rows[1:] if r[3]), 9))
print(round(float(rows[-1][0]) - float(rows[1][0]), 9))
)";
    test::write_file(home / "check.py", check);
    auto [rc, out] =
        test::run_capture({"python3", (home / "check.py").string(), file.string()}, home);
    ASSERT_EQ(rc, 0) << out;
    double t_sum = 0, h_sum = 0;
    for (int i = 0; i < 40; ++i) t_sum += 20 + i % 5 + 0.25, h_sum -= i;
    char expect[256];
    std::snprintf(expect, sizeof expect,
                  "time_s|通道 1|通道 2|通道 3\n40\n40\n%.1f %.1f\n30 0.01\n3.9\n", t_sum, h_sum);
    EXPECT_EQ(out, expect);
}

// At a display scale of 1.5 the mouse still hits what is drawn: a click on a legend entry
// hides that channel, the wheel zooms around the time under the pointer, a drag pans by the
// width dragged.
struct ScaledPlotWindow : PlotWindow {
    ScaledPlotWindow() : PlotWindow({1040 * 1.5f, 720 * 1.5f}, 1.5f) {}
};

TEST_F(ScaledPlotWindow, MouseActsOnWhatIsDrawn) {
    lines(101, [](int i) { return std::to_string(i % 10) + "," + std::to_string(i % 7) + ",5"; });
    ASSERT_TRUE(ui.click("通道 3"));
    EXPECT_TRUE(s().plot().view().hidden(2));
    EXPECT_FALSE(s().plot().view().hidden(0) || s().plot().view().hidden(1));

    ASSERT_TRUE(ui.click("暂停波形"));
    const ui::WidgetInfo area = plot_area();
    const float quarter = area.min.x + (area.max.x - area.min.x) / 4;
    ui.wheel({quarter, area.center().y}, 1);
    const plot::TimeWindow zoomed = s().plot().view().window();
    EXPECT_NEAR(zoomed.span(), 8, 1e-6);
    EXPECT_NEAR(zoomed.t0 + zoomed.span() / 4, 2.5, 0.02) << "2.5 s stays a quarter in";
    ui.drag(area.center(), {area.center().x - 150, area.center().y});
    EXPECT_NEAR(s().plot().view().window().t0, zoomed.t0 + 150 / (area.max.x - area.min.x) * 8,
                0.02);
}

// The smallest window the program allows: every channel's legend entry is drawn inside the
// view, none cut off at its right edge.
struct SmallPlotWindow : PlotWindow {
    SmallPlotWindow() : PlotWindow({760, 480}) {}
};

TEST_F(SmallPlotWindow, LegendShowsEveryChannel) {
    for (int channels : {6, 32}) {
        s().plot().clear();
        lines(20, [channels](int i) {
            std::string l;
            for (int k = 0; k < channels; ++k) l += std::to_string((i + k) % 9) + ",";
            return l;
        });
        ui.run_frames(1);
        const ui::WidgetInfo area = plot_area();
        for (int k = 0; k < channels; ++k) {
            const std::string name = "通道 " + std::to_string(k + 1);
            const ui::WidgetInfo* entry = ui.find(name);
            ASSERT_NE(entry, nullptr) << name << " of " << channels;
            EXPECT_LE(entry->max.x, area.max.x) << name;
            EXPECT_LE(entry->max.x, 760) << name;
            EXPECT_GE(entry->min.x, area.min.x) << name;
            EXPECT_LE(entry->max.y, std::min(area.max.y, 480.0f)) << name;
        }
    }
    EXPECT_TRUE(ui.missing_glyphs().empty());
}

} // namespace
} // namespace velmora::app
