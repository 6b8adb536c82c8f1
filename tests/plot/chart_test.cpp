#include "plot/chart.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::plot {
namespace {

// A canvas at (10, 20) of 600 × 400: plot area (66, 32)-(598, 390), 532 × 358.
const Rect area{{10, 20}, {610, 420}};
constexpr float left = 66, top = 32, right = 598, bottom = 390;
constexpr float W = right - left, H = bottom - top;
constexpr Rgb text_grey{180, 180, 180};

std::vector<std::string> value_labels(const ChartScene& s) {
    std::vector<std::string> out;
    for (const Text& t : s.labels)
        if (t.anchor == Anchor::RightCenter) out.push_back(t.text);
    return out;
}

std::vector<std::string> time_labels(const ChartScene& s) {
    std::vector<std::string> out;
    for (const Text& t : s.labels)
        if (t.anchor == Anchor::CenterTop) out.push_back(t.text);
    return out;
}

std::vector<Segment> segments_of(const ChartScene& s, Rgb colour) {
    std::vector<Segment> out;
    for (const Segment& seg : s.series)
        if (seg.colour == colour) out.push_back(seg);
    return out;
}

TEST(Chart, NoPointsGivesOnlyTheEmptyState) {
    SeriesStore store;
    ChartScene s = build_chart(store, area);
    EXPECT_TRUE(s.empty);
    EXPECT_TRUE(s.grid.empty() && s.labels.empty() && s.series.empty() && s.legend.empty() &&
                s.swatches.empty());

    store.add_line("nothing numeric", 1);
    EXPECT_TRUE(build_chart(store, area).empty);

    const std::vector<Channel> hollow(3); // channels that hold no point
    EXPECT_TRUE(build_chart(hollow, area).empty);
    EXPECT_EQ(empty_state_gap, 40);
    EXPECT_EQ(empty_state_title, "暂无波形数据。");
}

TEST(Chart, FrameGridLabelsAndTitle) {
    SeriesStore store;
    store.add_line("0", 0);
    store.add_line("100", 10);
    const ChartScene s = build_chart(store, area);
    ASSERT_FALSE(s.empty);
    EXPECT_EQ(s.canvas, area);
    EXPECT_EQ(s.plot_area, (Rect{{left, top}, {right, bottom}}));
    EXPECT_EQ(s.background.rect, s.plot_area);
    EXPECT_EQ(s.background.colour, (Rgb{22, 22, 22}));
    EXPECT_EQ(s.border.rect, s.plot_area);
    EXPECT_EQ(s.border.colour, (Rgb{130, 130, 130}));
    EXPECT_FLOAT_EQ(s.border.width, 1.0f);

    ASSERT_EQ(s.grid.size(), 12u);
    ASSERT_EQ(s.labels.size(), 13u);
    for (int j = 0; j <= 5; ++j) {
        const float y = top + j / 5.0f * H;
        const float x = left + j / 5.0f * W;
        const Segment& h = s.grid[2 * j];
        const Segment& v = s.grid[2 * j + 1];
        EXPECT_FLOAT_EQ(h.a.x, left);
        EXPECT_FLOAT_EQ(h.b.x, right);
        EXPECT_FLOAT_EQ(h.a.y, y);
        EXPECT_FLOAT_EQ(h.b.y, y);
        EXPECT_FLOAT_EQ(v.a.x, x);
        EXPECT_FLOAT_EQ(v.b.x, x);
        EXPECT_FLOAT_EQ(v.a.y, top);
        EXPECT_FLOAT_EQ(v.b.y, bottom);
        EXPECT_EQ(h.colour, (Rgb{55, 55, 55}));
        EXPECT_FLOAT_EQ(h.width, 0.5f);

        const Text& value = s.labels[2 * j];
        const Text& time = s.labels[2 * j + 1];
        EXPECT_EQ(value.anchor, Anchor::RightCenter);
        EXPECT_FLOAT_EQ(value.pos.x, left - 4);
        EXPECT_FLOAT_EQ(value.pos.y, y);
        EXPECT_EQ(time.anchor, Anchor::CenterTop);
        EXPECT_FLOAT_EQ(time.pos.x, x);
        EXPECT_FLOAT_EQ(time.pos.y, bottom + 4);
        EXPECT_FLOAT_EQ(value.size, 11);
        EXPECT_EQ(value.colour, text_grey);
    }
    const Text& title = s.labels.back();
    EXPECT_EQ(title.text, "时间 (s)");
    EXPECT_EQ(title.anchor, Anchor::CenterBottom);
    EXPECT_FLOAT_EQ(title.pos.x, (left + right) / 2);
    EXPECT_FLOAT_EQ(title.pos.y, 418);
    EXPECT_FLOAT_EQ(title.size, 11);
    EXPECT_EQ(title.colour, text_grey);
}

TEST(Chart, SinglePointWidensBothSpans) {
    SeriesStore store;
    store.add_line("5", 3.0);
    const ChartScene s = build_chart(store, area);
    ASSERT_FALSE(s.empty);
    EXPECT_DOUBLE_EQ(s.ranges.tmin, 3);
    EXPECT_DOUBLE_EQ(s.ranges.tmax, 4);
    EXPECT_DOUBLE_EQ(s.ranges.vmin, 4);
    EXPECT_DOUBLE_EQ(s.ranges.vmax, 6);
    EXPECT_TRUE(s.series.empty());
    EXPECT_EQ(value_labels(s),
              (std::vector<std::string>{"6.0", "5.6", "5.2", "4.8", "4.4", "4.0"}));
    EXPECT_EQ(time_labels(s), (std::vector<std::string>{"3.0", "3.2", "3.4", "3.6", "3.8", "4.0"}));
    ASSERT_EQ(s.legend.size(), 1u);
    EXPECT_EQ(s.legend[0].text, "通道 1");
}

TEST(Chart, EqualValuesSpanTwoAroundThem) {
    SeriesStore store;
    for (int i = 0; i < 20; ++i) store.add_line("5", i * 0.5);
    const ChartScene s = build_chart(store, area);
    EXPECT_EQ(value_labels(s),
              (std::vector<std::string>{"6.0", "5.6", "5.2", "4.8", "4.4", "4.0"}));
    ASSERT_EQ(s.series.size(), 19u);
    for (const Segment& seg : s.series) {
        EXPECT_FLOAT_EQ(seg.a.y, bottom - H / 2);
        EXPECT_FLOAT_EQ(seg.b.y, bottom - H / 2);
    }
}

TEST(Chart, ValuesZeroToHundredOverTenSeconds) {
    SeriesStore store;
    for (int i = 0; i <= 10; ++i) store.add_line("v=" + std::to_string(i * 10), 0.5 + i);
    const ChartScene s = build_chart(store, area);
    EXPECT_EQ(value_labels(s),
              (std::vector<std::string>{"100.0", "80.0", "60.0", "40.0", "20.0", "0.0"}));
    EXPECT_EQ(time_labels(s),
              (std::vector<std::string>{"0.5", "2.5", "4.5", "6.5", "8.5", "10.5"}));

    ASSERT_EQ(s.series.size(), 10u);
    const Rgb first{80, 160, 255};
    for (std::size_t i = 0; i < s.series.size(); ++i) {
        const Segment& seg = s.series[i];
        EXPECT_EQ(seg.colour, first);
        EXPECT_FLOAT_EQ(seg.width, 1.6f);
        EXPECT_NEAR(seg.a.x, left + W * i / 10.0f, 1e-3);
        EXPECT_NEAR(seg.a.y, bottom - H * i / 10.0f, 1e-3);
        EXPECT_NEAR(seg.b.x, left + W * (i + 1) / 10.0f, 1e-3);
        EXPECT_NEAR(seg.b.y, bottom - H * (i + 1) / 10.0f, 1e-3);
    }
    // Consecutive segments share their end points: the line is unbroken.
    for (std::size_t i = 1; i < s.series.size(); ++i) EXPECT_EQ(s.series[i].a, s.series[i - 1].b);
}

TEST(Chart, SevenChannelsReuseTheFirstColour) {
    SeriesStore store;
    store.add_line("1,2,3,4,5,6,7", 0);
    store.add_line("2,3,4,5,6,7,8", 1);
    const ChartScene s = build_chart(store, area);
    const std::vector<Rgb> palette = {{80, 160, 255}, {80, 210, 120},  {255, 170, 60},
                                      {230, 90, 150}, {160, 120, 255}, {120, 220, 220},
                                      {80, 160, 255}};
    ASSERT_EQ(s.series.size(), 7u);
    ASSERT_EQ(s.swatches.size(), 7u);
    ASSERT_EQ(s.legend.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(s.series[k].colour, palette[k]) << k;
        EXPECT_EQ(s.swatches[k].colour, palette[k]) << k;
        EXPECT_EQ(s.legend[k].text, "通道 " + std::to_string(k + 1));
    }
    // Legend entries advance by 8 × 8 bytes + 20 = 84 from left + 6, middle line top + 8.
    for (std::size_t k = 0; k < 7; ++k) {
        const float x = left + 6 + 84.0f * k;
        EXPECT_EQ(s.swatches[k].rect, (Rect{{x, top + 3}, {x + 10, top + 13}})) << k;
        EXPECT_FLOAT_EQ(s.legend[k].pos.x, x + 14);
        EXPECT_FLOAT_EQ(s.legend[k].pos.y, top + 8);
        EXPECT_EQ(s.legend[k].anchor, Anchor::LeftCenter);
        EXPECT_FLOAT_EQ(s.legend[k].size, 12);
        EXPECT_EQ(s.legend[k].colour, text_grey);
    }
}

TEST(Chart, LegendAdvanceFollowsUtf8LengthAndStopsAtCanvas) {
    SeriesStore store;
    std::string line;
    for (int k = 0; k < 40; ++k) line += std::to_string(k) + ",";
    store.add_line(line, 0);

    const Rect wide{{0, 0}, {4000, 300}};
    const ChartScene s = build_chart(store, wide);
    ASSERT_GE(s.legend.size(), 11u);
    EXPECT_EQ(s.legend[9].text, "通道 10");
    EXPECT_FLOAT_EQ(s.swatches[9].rect.min.x, 56 + 6 + 9 * 84.0f);
    EXPECT_FLOAT_EQ(s.swatches[10].rect.min.x, 56 + 6 + 9 * 84.0f + 92);

    // On the minimum canvas only the entries that start inside it are produced.
    const ChartScene narrow = build_chart(store, Rect{{0, 0}, {10, 10}});
    ASSERT_EQ(narrow.legend.size(), 3u); // at x = 62, 146, 230; the next would start at 314
    for (const FilledRect& sw : narrow.swatches) EXPECT_LT(sw.rect.min.x, narrow.canvas.max.x);
}

TEST(Chart, LateChannelStartsAtTheRight) {
    SeriesStore store;
    for (int i = 0; i < 100; ++i) store.add_line("1,2", i);
    store.add_line("1,2,3", 100);
    store.add_line("1,2,4", 101);
    const ChartScene s = build_chart(store, area);

    const auto first = segments_of(s, channel_colour(0));
    const auto second = segments_of(s, channel_colour(1));
    const auto third = segments_of(s, channel_colour(2));
    ASSERT_EQ(first.size(), 101u);
    ASSERT_EQ(second.size(), 101u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_FLOAT_EQ(first.front().a.x, left);
    EXPECT_FLOAT_EQ(first.back().b.x, right);
    EXPECT_FLOAT_EQ(second.front().a.x, left);
    EXPECT_FLOAT_EQ(second.back().b.x, right);
    EXPECT_NEAR(third[0].a.x, left + W * 100 / 101, 1e-3);
    EXPECT_FLOAT_EQ(third[0].b.x, right);
    EXPECT_FLOAT_EQ(third[0].b.y, top); // 4 is the largest value
}

TEST(Chart, SmallAreaKeepsMinimumCanvas) {
    SeriesStore store;
    store.add_line("1", 0);
    const ChartScene s = build_chart(store, Rect{{5, 7}, {105, 57}});
    EXPECT_EQ(s.canvas, (Rect{{5, 7}, {305, 247}}));
    EXPECT_EQ(s.plot_area, (Rect{{61, 19}, {293, 217}}));
}

TEST(Chart, InfiniteValueDrawsNoUnplaceableSegment) {
    SeriesStore store;
    store.add_line("1", 0);
    store.add_line(std::string(400, '9'), 1);
    store.add_line("2", 2);
    store.add_line("3", 3);
    const ChartScene s = build_chart(store, area);
    ASSERT_FALSE(s.empty);
    ASSERT_EQ(s.series.size(), 1u); // only the segment between the two finite points after it
    for (const Segment& seg : s.series) {
        EXPECT_TRUE(std::isfinite(seg.a.x) && std::isfinite(seg.a.y));
        EXPECT_TRUE(std::isfinite(seg.b.x) && std::isfinite(seg.b.y));
    }
}

} // namespace
} // namespace velmora::plot
