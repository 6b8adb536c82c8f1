#include "plot/chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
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

bool inside_plot(const ChartScene& s, Vec2 p) {
    return p.x >= s.plot_area.min.x - 0.01f && p.x <= s.plot_area.max.x + 0.01f &&
           p.y >= s.plot_area.min.y - 0.01f && p.y <= s.plot_area.max.y + 0.01f;
}

TEST(Chart, NoPointsGivesOnlyTheEmptyState) {
    SeriesStore store;
    ChartScene s = build_chart(store, area);
    EXPECT_TRUE(s.empty);
    EXPECT_TRUE(s.grid.empty() && s.labels.empty() && s.series.empty() && s.legend.empty() &&
                s.swatches.empty() && s.markers.empty());

    store.add_line("nothing numeric", 1);
    EXPECT_TRUE(build_chart(store, area).empty);

    const std::vector<Channel> hollow(3); // channels that hold no point
    EXPECT_TRUE(build_chart(hollow, area).empty);
    EXPECT_EQ(empty_state_gap, 40);
    EXPECT_EQ(empty_state_title(), "暂无波形数据。");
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

    // Ticks at round values: 0 to 100 in steps of 20, 0 to 10 s in steps of 2.
    EXPECT_EQ(value_labels(s), (std::vector<std::string>{"100", "80", "60", "40", "20", "0"}));
    EXPECT_EQ(time_labels(s), (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    ASSERT_EQ(s.grid.size(), 12u);
    ASSERT_EQ(s.labels.size(), 13u);
    for (int j = 0; j <= 5; ++j) {
        const float y = top + j / 5.0f * H; // 100 at the top
        const float x = left + j / 5.0f * W;
        const Segment& h = s.grid[j];
        const Segment& v = s.grid[6 + j];
        EXPECT_FLOAT_EQ(h.a.x, left);
        EXPECT_FLOAT_EQ(h.b.x, right);
        EXPECT_NEAR(h.a.y, y, 1e-3);
        EXPECT_NEAR(h.b.y, y, 1e-3);
        EXPECT_NEAR(v.a.x, x, 1e-3);
        EXPECT_NEAR(v.b.x, x, 1e-3);
        EXPECT_FLOAT_EQ(v.a.y, top);
        EXPECT_FLOAT_EQ(v.b.y, bottom);
        EXPECT_EQ(h.colour, (Rgb{55, 55, 55}));
        EXPECT_FLOAT_EQ(h.width, 0.5f);

        const Text& value = s.labels[j];
        const Text& time = s.labels[6 + j];
        EXPECT_EQ(value.anchor, Anchor::RightCenter);
        EXPECT_FLOAT_EQ(value.pos.x, left - 4);
        EXPECT_NEAR(value.pos.y, y, 1e-3);
        EXPECT_EQ(time.anchor, Anchor::CenterTop);
        EXPECT_NEAR(time.pos.x, x, 1e-3);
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

// The step is 1, 2, 2.5 or 5 times a power of ten, with as many decimals as it needs: the
// labels of one axis are never equal, however narrow or wide or far from zero the range.
TEST(Chart, TickStepAndDecimalsComeFromTheRange) {
    struct Case {
        double lo, hi;
        int intervals;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {4, 6, 5, {"4.0", "4.5", "5.0", "5.5", "6.0"}},
        {0, 100, 5, {"0", "20", "40", "60", "80", "100"}},
        {0.5, 10.5, 5, {"2", "4", "6", "8", "10"}},
        {94.6, 94.64, 5, {"94.60", "94.61", "94.62", "94.63", "94.64"}},
        {94.58, 94.66, 5, {"94.58", "94.60", "94.62", "94.64", "94.66"}},
        {-1, 1, 5, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {0, 1.1, 5, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
        {1013.2, 1013.3, 5, {"1013.20", "1013.22", "1013.24", "1013.26", "1013.28", "1013.30"}},
        {0, 1000, 2, {"0", "500", "1000"}},
        {0.000001, 0.000009, 4, {"0.000002", "0.000004", "0.000006", "0.000008"}},
        {1e12,
         1e12 + 100,
         5,
         {"1.00000000000e+12", "1.00000000002e+12", "1.00000000004e+12", "1.00000000006e+12",
          "1.00000000008e+12", "1.00000000010e+12"}},
        {-std::numeric_limits<double>::max(),
         std::numeric_limits<double>::max(),
         5,
         {"-1e+308", "0", "1e+308"}},
    };
    for (const Case& c : cases) {
        const AxisTicks t = axis_ticks(c.lo, c.hi, c.intervals);
        EXPECT_EQ(t.labels, c.labels) << c.lo << " " << c.hi;
        EXPECT_EQ(t.values.size(), t.labels.size());
    }

    std::mt19937_64 rng(31);
    for (int i = 0; i < 20000; ++i) {
        const double centre =
            std::ldexp((rng() % 2000) / 1000.0 - 1, static_cast<int>(rng() % 80) - 40);
        const double span =
            std::ldexp(1.0 + (rng() % 1000) / 1000.0, static_cast<int>(rng() % 60) - 40);
        const double lo = centre - span / 2, hi = centre + span / 2;
        if (!(hi - lo > std::fabs(centre) * 1e-12)) continue; // the chart widens these first
        const int n = 1 + static_cast<int>(rng() % 6);
        const AxisTicks t = axis_ticks(lo, hi, n);
        // At most one more than the intervals asked for, but never fewer than two ticks.
        ASSERT_GE(t.values.size(), 2u) << lo << " " << hi << " " << n;
        ASSERT_LE(t.values.size(), std::max<size_t>(n + 1, 4)) << lo << " " << hi << " " << n;
        const std::set<std::string> distinct(t.labels.begin(), t.labels.end());
        ASSERT_EQ(distinct.size(), t.labels.size()) << lo << " " << hi << " " << t.labels[0];
        for (double v : t.values) ASSERT_TRUE(v >= lo - t.step * 1e-6 && v <= hi + t.step * 1e-6);
    }
}

TEST(Chart, SinglePointIsAMarkerInTheMiddle) {
    SeriesStore store;
    store.add_line("5", 3.0);
    const ChartScene s = build_chart(store, area);
    ASSERT_FALSE(s.empty);
    // A second around the instant and 2 around the value: the point sits in the middle.
    EXPECT_DOUBLE_EQ(s.ranges.tmin, 2.5);
    EXPECT_DOUBLE_EQ(s.ranges.tmax, 3.5);
    EXPECT_DOUBLE_EQ(s.ranges.vmin, 4);
    EXPECT_DOUBLE_EQ(s.ranges.vmax, 6);
    EXPECT_TRUE(s.series.empty());
    ASSERT_EQ(s.markers.size(), 1u);
    const Rect& m = s.markers[0].rect;
    EXPECT_NEAR((m.min.x + m.max.x) / 2, (left + right) / 2, 1e-3);
    EXPECT_NEAR((m.min.y + m.max.y) / 2, (top + bottom) / 2, 1e-3);
    EXPECT_GE(m.width(), 3.0f);
    EXPECT_GE(m.height(), 3.0f);
    EXPECT_EQ(s.markers[0].colour, channel_colour(0));
    EXPECT_EQ(value_labels(s), (std::vector<std::string>{"6.0", "5.5", "5.0", "4.5", "4.0"}));
    EXPECT_EQ(time_labels(s), (std::vector<std::string>{"2.6", "2.8", "3.0", "3.2", "3.4"}));
    ASSERT_EQ(s.legend.size(), 1u);
    EXPECT_EQ(s.legend[0].text, "通道 1");
}

TEST(Chart, EqualValuesSpanTwoAroundThem) {
    SeriesStore store;
    for (int i = 0; i < 20; ++i) store.add_line("5", i * 0.5);
    const ChartScene s = build_chart(store, area);
    EXPECT_EQ(value_labels(s), (std::vector<std::string>{"6.0", "5.5", "5.0", "4.5", "4.0"}));
    ASSERT_EQ(s.series.size(), 19u);
    EXPECT_TRUE(s.markers.empty());
    for (const Segment& seg : s.series) {
        EXPECT_FLOAT_EQ(seg.a.y, bottom - H / 2);
        EXPECT_FLOAT_EQ(seg.b.y, bottom - H / 2);
    }
}

TEST(Chart, ValuesZeroToHundredOverTenSeconds) {
    SeriesStore store;
    for (int i = 0; i <= 10; ++i) store.add_line("v=" + std::to_string(i * 10), 0.5 + i);
    const ChartScene s = build_chart(store, area);
    EXPECT_EQ(value_labels(s), (std::vector<std::string>{"100", "80", "60", "40", "20", "0"}));
    EXPECT_EQ(time_labels(s), (std::vector<std::string>{"2", "4", "6", "8", "10"}));

    ASSERT_EQ(s.series.size(), 10u);
    EXPECT_TRUE(s.column_fills.empty()) << "a smooth line is stroked";
    const Rgb first{80, 160, 255};
    for (std::size_t i = 0; i < s.series.size(); ++i) {
        const Segment& seg = s.series[i];
        EXPECT_EQ(seg.colour, first);
        EXPECT_FLOAT_EQ(seg.width, 2.0f);
        EXPECT_NEAR(seg.a.x, left + W * i / 10.0f, 1e-3);
        EXPECT_NEAR(seg.a.y, bottom - H * i / 10.0f, 1e-3);
        EXPECT_NEAR(seg.b.x, left + W * (i + 1) / 10.0f, 1e-3);
        EXPECT_NEAR(seg.b.y, bottom - H * (i + 1) / 10.0f, 1e-3);
    }
    // Consecutive segments share their end points: the line is unbroken.
    for (std::size_t i = 1; i < s.series.size(); ++i) EXPECT_EQ(s.series[i].a, s.series[i - 1].b);
}

// A line breaks where the points are further apart than a few of the channel's own intervals,
// however the lines arrived (several in one read share its time) and with the jitter of a
// real device; an isolated point between two breaks is a marker.
TEST(Chart, GapsInTheDataAreNotBridged) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::size_t segments;
        std::size_t markers;
    };
    std::vector<double> steady, bursts, jitter_small, jitter_gap, lone;
    for (int i = 0; i < 10; ++i) steady.push_back(i);
    for (int i = 30; i < 40; ++i) steady.push_back(i);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 3; ++k) bursts.push_back(i); // three lines per read, one read a second
    for (int i = 0; i < 10; ++i) jitter_small.push_back(i + (i % 2 ? 0.1 : -0.1));
    jitter_small.push_back(9.1 + 4.0); // four intervals late: still joined
    jitter_gap = jitter_small;
    jitter_gap.back() = 9.1 + 8.0; // far more late: a gap, and a lone last point
    lone = {0, 1, 2, 3, 20, 40, 41, 42};
    const std::vector<Case> cases = {
        {"steady, one pause", steady, 18, 0},
        // Each read's three values are a vertical line in its column joined to the next, or
        // the one line through the column where they lie on its way.
        {"bursts", bursts, 14, 0},
        {"jitter, a late point", jitter_small, 10, 0},
        {"jitter, a pause", jitter_gap, 9, 1},
        {"a point between pauses", lone, 5, 1},
    };
    for (const Case& c : cases) {
        SeriesStore store;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            store.add_line(std::to_string(i % 7), c.times[i]);
        const ChartScene s = build_chart(store, area);
        EXPECT_EQ(s.series.size(), c.segments) << c.name;
        EXPECT_EQ(s.markers.size(), c.markers) << c.name;
        // No segment reaches over a pause: each spans at most a few intervals of width.
        const float longest = W / static_cast<float>(c.times.back() - c.times.front()) * 4.5f;
        for (const Segment& seg : s.series)
            EXPECT_LE(std::fabs(seg.b.x - seg.a.x), longest) << c.name;
    }
}

// However many points, a channel costs at most two segments and a marker per pixel column,
// and what is drawn still reaches every point's value: in each column the lines cover the
// smallest and the largest value that falls into it.
TEST(Chart, DenseChannelsAreDrawnAsMinMaxPerColumn) {
    SeriesStore store(100000);
    std::mt19937 rng(5);
    for (int i = 0; i < 100000; ++i) {
        const double v = std::sin(i * 0.001) * 100 + static_cast<double>(rng() % 1000) / 100;
        store.add_numbers(std::vector<double>{v}, i * 0.001);
    }
    const Rect small{{0, 0}, {300, 240}}; // the minimum canvas: 232 columns
    const ChartScene s = build_chart(store, small);
    const float columns = s.plot_area.width();
    EXPECT_LE(s.series.size(), 2 * static_cast<std::size_t>(columns + 4));
    EXPECT_TRUE(s.column_fills.empty());

    const auto pts = store.channels()[0].points();
    const auto x_of = [&](double t) {
        return s.plot_area.min.x +
               static_cast<float>((t - s.ranges.tmin) / (s.ranges.tmax - s.ranges.tmin)) *
                   s.plot_area.width();
    };
    const auto y_of = [&](double v) {
        return s.plot_area.max.y -
               static_cast<float>((v - s.ranges.vmin) / (s.ranges.vmax - s.ranges.vmin)) *
                   s.plot_area.height();
    };
    for (int col = 10; col < static_cast<int>(columns) - 10; col += 17) {
        float want_lo = 1e9f, want_hi = -1e9f;
        for (const Point& p : pts) {
            if (std::floor(x_of(p.t) - s.plot_area.min.x) != col) continue;
            want_lo = std::min(want_lo, y_of(p.v));
            want_hi = std::max(want_hi, y_of(p.v));
        }
        ASSERT_LT(want_lo, want_hi) << col;
        bool covered_lo = false, covered_hi = false;
        for (const Segment& seg : s.series) {
            const float x0 = std::min(seg.a.x, seg.b.x) - s.plot_area.min.x;
            const float x1 = std::max(seg.a.x, seg.b.x) - s.plot_area.min.x;
            if (x1 < col || x0 >= col + 1) continue;
            const float y0 = std::min(seg.a.y, seg.b.y), y1 = std::max(seg.a.y, seg.b.y);
            covered_lo = covered_lo || (y0 <= want_lo + 0.5f && y1 >= want_lo - 0.5f);
            covered_hi = covered_hi || (y0 <= want_hi + 0.5f && y1 >= want_hi - 0.5f);
        }
        EXPECT_TRUE(covered_lo && covered_hi) << "column " << col;
    }
}

// Whatever the channels hold, a frame has a bounded number of shapes: strokes and markers
// within their budget, column fills for the rest.
TEST(Chart, ShapesPerFrameAreBoundedWhateverThePoints) {
    struct Case {
        const char* name;
        double (*value)(int i, std::size_t k);
        double (*time)(int i);
    };
    const std::vector<Case> cases = {
        {"wiggling levels", [](int i, std::size_t k) { return k * 10.0 + (i % 2) * 2; },
         [](int i) { return i * 0.001; }},
        {"jumping values",
         [](int i, std::size_t k) {
             return static_cast<double>((static_cast<unsigned>(i) * 2654435761u ^ (k * 40503u)) %
                                        17);
         },
         [](int i) { return i * 0.001; }},
        // Pairs of lines with long pauses between them: every column an isolated point.
        {"isolated points", [](int, std::size_t k) { return static_cast<double>(k); },
         [](int i) { return (i / 2) * 1.0 + (i % 2) * 1e-4; }},
    };
    for (const Case& c : cases) {
        SeriesStore store(20000);
        std::vector<double> numbers(SeriesStore::max_channels);
        for (int i = 0; i < 20000; ++i) {
            for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = c.value(i, k);
            store.add_numbers(numbers, c.time(i));
        }
        const ChartScene s = build_chart(store, Rect{{0, 0}, {1400, 900}});
        EXPECT_LE(s.series.size() + s.markers.size(), 12000u) << c.name;
        EXPECT_LE(s.column_fills.size(), 6000u) << c.name;
        EXPECT_FALSE(s.series.empty() && s.markers.empty() && s.column_fills.empty()) << c.name;
    }
}

// Values that jump from line to line in many full channels would make strokes that cover the
// plot area many times over (a software renderer fills every pixel of each): the strokes stay
// within a budget of the plot area and the other channels are opaque column fills that cover
// no pixel twice.
TEST(Chart, JumpyChannelsBecomeColumnFillsThatCoverNoPixelTwice) {
    SeriesStore store;
    std::mt19937 rng(17);
    std::vector<double> numbers(SeriesStore::max_channels);
    for (int i = 0; i < 2100; ++i) {
        for (double& v : numbers) v = static_cast<double>(rng() % 17);
        store.add_numbers(numbers, i * 0.01);
    }
    const ChartScene s = build_chart(store, area);
    double stroked = 0;
    for (const Segment& seg : s.series)
        stroked += (std::hypot(seg.b.x - seg.a.x, seg.b.y - seg.a.y) + 1) * (seg.width + 2);
    EXPECT_LE(stroked, std::max(0.5 * W * H, 100000.0));
    ASSERT_FALSE(s.column_fills.empty());
    EXPECT_LE(s.column_fills.size(), 6000u);

    // No two fills share a pixel, all are inside the plot area.
    double filled = 0;
    for (std::size_t i = 0; i < s.column_fills.size(); ++i) {
        const Rect& r = s.column_fills[i].rect;
        EXPECT_TRUE(inside_plot(s, r.min) && inside_plot(s, r.max)) << i;
        filled += static_cast<double>(r.width()) * r.height();
        for (std::size_t j = 0; j < i; ++j) {
            const Rect& o = s.column_fills[j].rect;
            const bool apart = r.min.x >= o.max.x || o.min.x >= r.max.x || r.min.y >= o.max.y ||
                               o.min.y >= r.max.y;
            ASSERT_TRUE(apart) << i << " overlaps " << j;
        }
    }
    EXPECT_LE(filled, static_cast<double>(W) * H + 1);
    // The top channel's colour is among the fills: what is drawn last is seen.
    const Rgb top = channel_colour(SeriesStore::max_channels - 1);
    EXPECT_TRUE(std::any_of(s.column_fills.begin(), s.column_fills.end(),
                            [&](const FilledRect& f) { return f.colour == top; }));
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
    // Legend entries advance by 8 × 8 bytes + 20 = 84 from left + 6, middle line top + 8;
    // the seventh would end past the plot area and starts a second row.
    for (std::size_t k = 0; k < 7; ++k) {
        const float x = k < 6 ? left + 6 + 84.0f * k : left + 6;
        const float y = k < 6 ? top + 8 : top + 8 + 16;
        EXPECT_EQ(s.swatches[k].rect, (Rect{{x, y - 5}, {x + 10, y + 5}})) << k;
        EXPECT_FLOAT_EQ(s.legend[k].pos.x, x + 14);
        EXPECT_FLOAT_EQ(s.legend[k].pos.y, y);
        EXPECT_EQ(s.legend[k].anchor, Anchor::LeftCenter);
        EXPECT_FLOAT_EQ(s.legend[k].size, 12);
        EXPECT_EQ(s.legend[k].colour, text_grey);
        EXPECT_EQ(legend_channel_at(s, s.legend[k].pos), k);
    }
    EXPECT_EQ(legend_channel_at(s, {left + 300, bottom - 10}), std::nullopt);
}

// Every channel is in the legend, in rows inside the plot area when they do not fit in one,
// and a line of more numbers than the store keeps channels for adds no more.
TEST(Chart, LegendWrapsToShowEveryChannel) {
    SeriesStore store;
    std::string line;
    for (int k = 0; k < 40; ++k) line += std::to_string(k) + ",";
    EXPECT_EQ(store.add_line(line, 0), 40u);
    EXPECT_EQ(store.channels().size(), SeriesStore::max_channels);
    EXPECT_TRUE(store.overflowed());

    const Rect wide{{0, 0}, {4000, 300}};
    const ChartScene s = build_chart(store, wide);
    ASSERT_EQ(s.legend.size(), SeriesStore::max_channels);
    EXPECT_EQ(s.legend[9].text, "通道 10");
    EXPECT_FLOAT_EQ(s.swatches[9].rect.min.x, 56 + 6 + 9 * 84.0f);
    EXPECT_FLOAT_EQ(s.swatches[10].rect.min.x, 56 + 6 + 9 * 84.0f + 92);
    for (const Text& t : s.legend) EXPECT_FLOAT_EQ(t.pos.y, 12 + 8);

    for (const Rect& r : {Rect{{0, 0}, {10, 10}}, Rect{{0, 0}, {480, 400}}}) {
        const ChartScene narrow = build_chart(store, r);
        ASSERT_EQ(narrow.legend.size(), SeriesStore::max_channels);
        for (std::size_t k = 0; k < narrow.legend_hits.size(); ++k) {
            const Rect& box = narrow.legend_hits[k].box;
            EXPECT_EQ(narrow.legend_hits[k].channel, k);
            EXPECT_GE(box.min.x, narrow.plot_area.min.x) << k;
            EXPECT_LE(box.max.x, narrow.plot_area.max.x) << k;
            for (std::size_t j = 0; j < k; ++j) {
                const Rect& other = narrow.legend_hits[j].box;
                const bool apart = box.min.x >= other.max.x || other.min.x >= box.max.x ||
                                   box.min.y >= other.max.y || other.min.y >= box.max.y;
                EXPECT_TRUE(apart) << j << " and " << k << " overlap";
            }
        }
    }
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

// One odd line with more numbers makes channels that then hold only its point: once the
// busy channels are full and move on, the time axis follows them and leaves the odd point
// behind instead of stretching back to it for good.
TEST(Chart, OddLineDoesNotStretchTheTimeAxis) {
    SeriesStore store;
    store.add_line("1,2", 0);
    store.add_line("7,8,9,10,11", 0.5);
    for (int i = 1; i <= 1000; ++i) store.add_line("1,2", i * 0.1);
    ChartScene s = build_chart(store, area);
    EXPECT_DOUBLE_EQ(s.ranges.tmin, 0) << "nothing is full yet: everything is shown";
    EXPECT_TRUE(segments_of(s, channel_colour(2)).empty());
    EXPECT_EQ(s.markers.size(), 3u) << "the odd line's three single points";

    for (int i = 1001; i <= 3000; ++i) store.add_line("1,2", i * 0.1);
    ASSERT_EQ(store.channels()[0].size(), Channel::capacity);
    s = build_chart(store, area);
    EXPECT_DOUBLE_EQ(s.ranges.tmin, store.channels()[0].points().front().t);
    EXPECT_DOUBLE_EQ(s.ranges.tmax, 300);
    EXPECT_TRUE(segments_of(s, channel_colour(2)).empty());
    EXPECT_TRUE(s.markers.empty()) << "the odd point is out of the window";
    EXPECT_EQ(s.legend.size(), 5u) << "its channels stay in the legend";
    EXPECT_EQ(value_labels(s).front(), "2.0") << "nor does its value stretch the value axis";
}

TEST(Chart, HiddenChannelsAreLeftOutButStayInTheLegend) {
    SeriesStore store;
    for (int i = 0; i <= 10; ++i)
        store.add_line(std::to_string(i) + "," + std::to_string(1000 + 100 * i), i);
    ChartOptions o;
    o.hidden.set(1);
    const ChartScene s = build_chart(store, area, o);
    EXPECT_EQ(segments_of(s, channel_colour(0)).size(), 10u);
    EXPECT_TRUE(segments_of(s, channel_colour(1)).empty());
    // The value axis is that of the shown channel.
    EXPECT_EQ(value_labels(s).front(), "10");
    EXPECT_EQ(value_labels(s).back(), "0");
    ASSERT_EQ(s.legend.size(), 2u);
    EXPECT_EQ(s.legend[0].colour, text_grey);
    EXPECT_NE(s.legend[1].colour, text_grey);
    EXPECT_NE(s.swatches[1].colour, channel_colour(1));

    // Everything hidden: the axes keep the range of all, nothing is drawn.
    o.hidden.set(0);
    const ChartScene none = build_chart(store, area, o);
    EXPECT_TRUE(none.series.empty());
    EXPECT_FALSE(none.empty);
    EXPECT_EQ(value_labels(none).front(), "2000");
}

// "分别缩放": each shown channel spans the plot area with its own range; the value labels are
// those of the channel under the pointer (its line or its legend entry), else of the first.
TEST(Chart, SeparateScalesLabelTheChannelUnderThePointer) {
    SeriesStore store;
    for (int i = 0; i <= 10; ++i)
        store.add_line(std::to_string(i) + "," + std::to_string(1000 + 100 * i), i);
    ChartOptions o;
    o.separate_scales = true;
    ChartScene s = build_chart(store, area, o);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto segs = segments_of(s, channel_colour(k));
        ASSERT_EQ(segs.size(), 10u);
        EXPECT_NEAR(segs.front().a.y, bottom, 1e-3) << k;
        EXPECT_NEAR(segs.back().b.y, top, 1e-3) << k;
    }
    EXPECT_EQ(s.scale_channel, 0u);
    EXPECT_EQ(value_labels(s).front(), "10");
    EXPECT_EQ(s.labels.front().colour, channel_colour(0));

    // Scaled alike, the two lines coincide; at the end channel 1 stays at its top while
    // channel 2 falls to the middle of its range. The pointer just below that fall is on
    // channel 2.
    store.add_line("10,1500", 11);
    s = build_chart(store, area, o);
    const Segment last2 = segments_of(s, channel_colour(1)).back();
    o.pointer = Vec2{(last2.a.x + last2.b.x) / 2, (last2.a.y + last2.b.y) / 2 + 3};
    s = build_chart(store, area, o);
    EXPECT_EQ(s.scale_channel, 1u);
    EXPECT_EQ(value_labels(s).front(), "2000");
    EXPECT_EQ(s.labels.front().colour, channel_colour(1));

    o.pointer = s.legend[1].pos;
    EXPECT_EQ(build_chart(store, area, o).scale_channel, 1u);
    o.pointer = Vec2{left + 5, top + 200}; // near nothing
    EXPECT_EQ(build_chart(store, area, o).scale_channel, 0u);
    o.hidden.set(0);
    EXPECT_EQ(build_chart(store, area, o).scale_channel, 1u) << "the first shown channel";
}

// A fixed window (the paused chart) shows only its part of the points: the lines into it
// from points outside are cut at its edges, and the value axis fits what is inside.
TEST(Chart, FixedWindowShowsItsPartOnly) {
    SeriesStore store;
    for (int i = 0; i <= 100; ++i) store.add_line(std::to_string(i), i * 0.1);
    ChartOptions o;
    o.window = TimeWindow{2.05, 4.05};
    const ChartScene s = build_chart(store, area, o);
    EXPECT_DOUBLE_EQ(s.ranges.tmin, 2.05);
    EXPECT_DOUBLE_EQ(s.ranges.tmax, 4.05);
    EXPECT_DOUBLE_EQ(s.data.t0, 0);
    EXPECT_DOUBLE_EQ(s.data.t1, 10);
    EXPECT_EQ(value_labels(s).front(), "40");
    EXPECT_EQ(value_labels(s).back(), "25");
    ASSERT_EQ(s.series.size(), 21u); // 20 inside and one cut at each edge, minus one
    for (const Segment& seg : s.series) {
        EXPECT_TRUE(inside_plot(s, seg.a) && inside_plot(s, seg.b));
    }
    EXPECT_NEAR(s.series.front().a.x, left, 1e-3);
    EXPECT_NEAR(s.series.back().b.x, right, 1e-3);
    EXPECT_NEAR(time_at(s, left), 2.05, 1e-9);
    EXPECT_NEAR(time_at(s, right), 4.05, 1e-9);
}

TEST(Chart, SmallAreaKeepsMinimumCanvas) {
    SeriesStore store;
    store.add_line("1", 0);
    const ChartScene s = build_chart(store, Rect{{5, 7}, {105, 57}});
    EXPECT_EQ(s.canvas, (Rect{{5, 7}, {305, 247}}));
    EXPECT_EQ(s.plot_area, (Rect{{61, 19}, {293, 217}}));
}

// The largest doubles (what a digit string too long for one becomes) are drawn like any
// value: every coordinate is finite and inside the plot area, the labels are distinct.
TEST(Chart, HugeValuesKeepEveryCoordinateFinite) {
    SeriesStore store;
    store.add_line("1", 0);
    store.add_line(std::string(400, '9'), 1);
    store.add_line("2", 2);
    store.add_line("-" + std::string(400, '9'), 3);
    store.add_line("3", 4);
    const ChartScene s = build_chart(store, area);
    ASSERT_FALSE(s.empty);
    ASSERT_EQ(s.series.size(), 4u);
    for (const Segment& seg : s.series) {
        EXPECT_TRUE(std::isfinite(seg.a.x) && std::isfinite(seg.a.y));
        EXPECT_TRUE(std::isfinite(seg.b.x) && std::isfinite(seg.b.y));
        EXPECT_TRUE(inside_plot(s, seg.a) && inside_plot(s, seg.b));
    }
    const auto labels = value_labels(s);
    EXPECT_GE(labels.size(), 2u);
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
    for (const Text& t : s.labels) EXPECT_TRUE(std::isfinite(t.pos.x) && std::isfinite(t.pos.y));
}

} // namespace
} // namespace velmora::plot
