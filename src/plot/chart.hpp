// What the plot view draws in one frame, worked out without any GUI toolkit.
//
// build_chart() turns the channels and the space left in the window into plain shapes and
// texts; the view only reserves the canvas, clips to it and paints the shapes in the order
// given by ChartScene. Nothing is kept between frames.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Ranges of all points, after the widening of degenerate spans.
struct ChartRanges {
    double tmin = 0;
    double tmax = 1;
    double vmin = 0;
    double vmax = 1;
};

inline constexpr float min_canvas_width = 300;
inline constexpr float min_canvas_height = 240;
inline constexpr float empty_state_gap = 40;
inline constexpr std::string_view empty_state_title = "暂无波形数据。";
inline constexpr std::string_view empty_state_hint =
    "提示：设备每行发送数值（如 \"25.5,60\" 或 \"temp=25.5\"），并在左侧开启“启用波形解析”后即"
    "可看到曲线。";
inline constexpr std::string_view time_axis_title = "时间 (s)";

// Colour of channel `k` (counting from 0): six colours, repeating.
Rgb channel_colour(std::size_t k);

// Legend text of channel `k` (counting from 0): "通道 {k + 1}".
std::string channel_label(std::size_t k);

// One frame of the plot view.
//
// empty: no channel holds a point. Then nothing of the chart is drawn; the view leaves a gap
//   of empty_state_gap points and shows empty_state_title and empty_state_hint one below the
//   other, each centred horizontally. All other fields are left empty.
// Otherwise the view reserves `canvas` in its layout, clips to it and paints, in this order:
//   background, border, grid, labels (value and time ticks, then the axis title), series,
//   swatches, legend.
struct ChartScene {
    bool empty = true;
    Rect canvas;
    Rect plot_area;
    ChartRanges ranges;
    FilledRect background;
    StrokedRect border;
    std::vector<Segment> grid;   // horizontal j, vertical j, for j = 0..5 (top/left first)
    std::vector<Text> labels;    // value j, time j for j = 0..5, then the axis title
    std::vector<Segment> series; // channel by channel, consecutive points joined
    std::vector<FilledRect> swatches;
    std::vector<Text> legend; // one per swatch, same order
};

// `available` is the space still free in the central area: its top-left is where the canvas
// starts; the canvas is that space but at least min_canvas_width × min_canvas_height.
ChartScene build_chart(std::span<const Channel> channels, Rect available);
inline ChartScene build_chart(const SeriesStore& store, Rect available) {
    return build_chart(std::span<const Channel>(store.channels()), available);
}

// Only the ranges, in one pass over all points (what build_chart uses). Spans below 1e-6
// are widened: time to [tmin, tmin + 1], value to [v - 1, v + 1].
ChartRanges chart_ranges(std::span<const Channel> channels);

} // namespace velmora::plot
