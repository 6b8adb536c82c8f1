// What the plot view draws in one frame, worked out without any GUI toolkit.
//
// build_chart() turns the channels, the space left in the window and the user's choices
// (hidden channels, separate scales, a fixed time window while paused) into plain shapes and
// texts; the view only reserves the canvas, clips to it and paints the shapes in the order
// given by ChartScene. Nothing is kept between frames.
//
// What a frame costs is bounded by the canvas, not by the points: each channel is drawn as
// at most two segments and one marker per pixel column (the first, last, smallest and
// largest value that fall into the column), at most SeriesStore::max_channels channels are
// drawn, and the strokes cover at most half the plot area's size (or 100,000 pixels, in a
// small one) in at most 12,000 shapes
// (channels beyond that become column fills, which cover the plot area at most once, in at
// most 6000 shapes).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plot/series.hpp"

namespace velmora::plot {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Rect {
    Vec2 min; // top-left
    Vec2 max; // bottom-right
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
    }
    bool operator==(const Rect&) const = default;
};

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// Which point of a text's box sits at the text's position.
enum class Anchor {
    LeftCenter,   // legend entries
    RightCenter,  // value labels, left of the plot area
    CenterTop,    // time labels, below the plot area
    CenterBottom, // axis title, at the bottom of the canvas
};

struct FilledRect {
    Rect rect;
    Rgb colour;
};

struct StrokedRect {
    Rect rect;
    Rgb colour;
    float width = 1;
};

struct Segment {
    Vec2 a;
    Vec2 b;
    Rgb colour;
    float width = 1;
};

struct Text {
    std::string text;
    Vec2 pos;
    Anchor anchor = Anchor::LeftCenter;
    float size = 11; // font size in points
    Rgb colour;
};

// A span of time in seconds since the time base.
struct TimeWindow {
    double t0 = 0;
    double t1 = 1;
    double span() const { return t1 - t0; }
    bool operator==(const TimeWindow&) const = default;
};

// The time window shown and the value range the value labels stand for, after the widening
// of degenerate spans.
struct ChartRanges {
    double tmin = 0;
    double tmax = 1;
    double vmin = 0;
    double vmax = 1;
};

// What the user chose for the chart (see ViewState).
struct ChartOptions {
    std::bitset<SeriesStore::max_channels> hidden; // channels not drawn (still in the legend)
    // "分别缩放": every shown channel spans the plot area's height with its own range; the
    // value labels are those of the channel under the pointer, or of the first shown one.
    bool separate_scales = false;
    // A fixed time window (the paused chart); without one the chart follows the data.
    std::optional<TimeWindow> window;
    // The mouse pointer, for the channel under it.
    std::optional<Vec2> pointer;
};

// A legend entry's clickable box and its channel.
struct LegendHit {
    Rect box;
    std::size_t channel = 0;
};

inline constexpr float min_canvas_width = 300;
inline constexpr float min_canvas_height = 240;
inline constexpr float empty_state_gap = 40;
// The texts the empty state and the time axis show (texts::Label::PlotEmptyTitle,
// PlotEmptyHint, TimeAxis), in the language chosen.
std::string_view empty_state_title();
std::string_view empty_state_hint();
std::string_view time_axis_title();

inline constexpr float legend_backdrop_opacity = 0.75f;

// A line is broken where a channel's points are further apart in time than this many of its
// typical intervals (the median interval between its points): a pause of the device shows as
// a pause, not as a straight line across it.
inline constexpr double gap_intervals = 5;

// Colour of channel `k` (counting from 0): six colours, repeating.
Rgb channel_colour(std::size_t k);

// Legend text of channel `k` (counting from 0): "通道 {k + 1}", in the language chosen.
std::string channel_label(std::size_t k);

// One frame of the plot view.
//
// empty: no channel holds a point. Then nothing of the chart is drawn; the view leaves a gap
//   of empty_state_gap points and shows empty_state_title and empty_state_hint one below the
//   other, each centred horizontally. All other fields are left empty.
// Otherwise the view reserves `canvas` in its layout, clips to it and paints, in this order:
//   background, border, grid, labels (value and time ticks, then the axis title); then,
//   clipped to the plot area, column fills, series and markers; then the legend's backdrop,
//   swatches and legend.
struct ChartScene {
    bool empty = true;
    Rect canvas;
    Rect plot_area;
    ChartRanges ranges;
    TimeWindow data; // oldest to newest point of all channels
    FilledRect background;
    StrokedRect border;
    std::vector<Segment> grid; // horizontal at the value ticks (top first), then vertical
                               // at the time ticks (left first)
    std::vector<Text> labels;  // value ticks (top first), time ticks (left first), title
    // Channels too dense to stroke within the bounds above (a line of thousands of jumping
    // values, or more channels than fit) are drawn as opaque column fills instead: one
    // span per pixel column from the smallest to the largest value their lines reach there,
    // cut where a channel drawn later covers it. Painted before the series.
    std::vector<FilledRect> column_fills;
    std::vector<Segment> series;     // channel by channel
    std::vector<FilledRect> markers; // points joined to no neighbour (a single point)
    // Behind the legend, so that its texts stay readable over the lines: the plot
    // background, painted at legend_backdrop_opacity.
    std::optional<FilledRect> legend_backdrop;
    std::vector<FilledRect> swatches;
    std::vector<Text> legend;           // one per swatch, same order
    std::vector<LegendHit> legend_hits; // one per swatch, same order
    // With separate scales: the channel whose range the value labels show.
    std::optional<std::size_t> scale_channel;
};

// `available` is the space still free in the central area: its top-left is where the canvas
// starts; the canvas is that space but at least min_canvas_width × min_canvas_height.
ChartScene build_chart(std::span<const Channel> channels, Rect available,
                       const ChartOptions& options = {});
inline ChartScene build_chart(const SeriesStore& store, Rect available,
                              const ChartOptions& options = {}) {
    return build_chart(std::span<const Channel>(store.channels()), available, options);
}

// Only the ranges (what build_chart uses). Following the data, the time window runs from the
// oldest point still held to the newest; once a channel is full, from the oldest point of the
// full channels, so that a few points of an odd line do not keep an old start. The value
// range is that of the shown points inside the window. Spans below 1e-6 are widened: time to
// one second around the instant, value to [v - 1, v + 1] (wider for values so large that 1 is
// below their precision).
ChartRanges chart_ranges(std::span<const Channel> channels, const ChartOptions& options = {});

// The channel whose legend entry holds `p`, if any.
std::optional<std::size_t> legend_channel_at(const ChartScene& scene, Vec2 p);

// The time at horizontal position `x` of the scene's plot area.
double time_at(const ChartScene& scene, float x);

// Tick marks of an axis over [lo, hi]: multiples of a step of 1, 2, 2.5 or 5 times a power of
// ten, the smallest step that gives at most `max_intervals` intervals, with labels of as many
// decimals as the step needs, so that no two labels are equal.
struct AxisTicks {
    double step = 1;
    std::vector<double> values; // ascending
    std::vector<std::string> labels;
};
AxisTicks axis_ticks(double lo, double hi, int max_intervals);

} // namespace velmora::plot
