#include "plot/chart.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmora::plot {

namespace {

constexpr float inset_left = 56;
constexpr float inset_top = 12;
constexpr float inset_right = 12;
constexpr float inset_bottom = 30;

constexpr Rgb background_colour{22, 22, 22};
constexpr Rgb border_colour{130, 130, 130};
constexpr float border_width = 1.0f;
constexpr Rgb grid_colour{55, 55, 55};
constexpr float grid_width = 0.5f;
constexpr Rgb text_colour{180, 180, 180};
constexpr float tick_text_size = 11;
constexpr float legend_text_size = 12;
constexpr float series_width = 1.6f;
constexpr double degenerate_span = 1e-6;
constexpr int grid_steps = 5; // lines at 0/5 .. 5/5

constexpr std::array<Rgb, 6> palette{{
    {80, 160, 255},
    {80, 210, 120},
    {255, 170, 60},
    {230, 90, 150},
    {160, 120, 255},
    {120, 220, 220},
}};

// Tick labels: one digit after the decimal point, independent of the C locale.
std::string one_decimal(double v) {
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

bool finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

Rgb channel_colour(std::size_t k) {
    return palette[k % palette.size()];
}

std::string channel_label(std::size_t k) {
    return "通道 " + std::to_string(k + 1);
}

ChartRanges chart_ranges(std::span<const Channel> channels) {
    constexpr double big = std::numeric_limits<double>::max();
    double tmin = big, tmax = -big, vmin = big, vmax = -big;
    for (const Channel& c : channels) {
        for (const Point& p : c.points()) {
            tmin = std::min(tmin, p.t);
            tmax = std::max(tmax, p.t);
            vmin = std::min(vmin, p.v);
            vmax = std::max(vmax, p.v);
        }
    }
    if (tmax - tmin < degenerate_span) tmax = tmin + 1;
    if (vmax - vmin < degenerate_span) {
        vmin -= 1;
        vmax += 1;
    }
    return {tmin, tmax, vmin, vmax};
}

ChartScene build_chart(std::span<const Channel> channels, Rect available) {
    ChartScene s;
    std::size_t total_points = 0;
    for (const Channel& c : channels) total_points += c.size();
    if (total_points == 0) return s;
    s.empty = false;

    const ChartRanges r = chart_ranges(channels);
    s.ranges = r;
    const double T = r.tmax - r.tmin;
    const double V = r.vmax - r.vmin;

    s.canvas.min = available.min;
    s.canvas.max = {available.min.x + std::max(available.width(), min_canvas_width),
                    available.min.y + std::max(available.height(), min_canvas_height)};
    const float left = s.canvas.min.x + inset_left;
    const float top = s.canvas.min.y + inset_top;
    const float right = s.canvas.max.x - inset_right;
    const float bottom = s.canvas.max.y - inset_bottom;
    const float W = right - left;
    const float H = bottom - top;
    s.plot_area = {{left, top}, {right, bottom}};
    s.background = {s.plot_area, background_colour};
    s.border = {s.plot_area, border_colour, border_width};

    s.grid.reserve(2 * (grid_steps + 1));
    s.labels.reserve(2 * (grid_steps + 1) + 1);
    for (int j = 0; j <= grid_steps; ++j) {
        const double f = static_cast<double>(j) / grid_steps;
        const float y = top + static_cast<float>(f) * H;
        const float x = left + static_cast<float>(f) * W;
        s.grid.push_back({{left, y}, {right, y}, grid_colour, grid_width});
        s.grid.push_back({{x, top}, {x, bottom}, grid_colour, grid_width});
        s.labels.push_back({one_decimal(r.vmax - f * V),
                            {left - 4, y},
                            Anchor::RightCenter,
                            tick_text_size,
                            text_colour});
        s.labels.push_back({one_decimal(r.tmin + f * T),
                            {x, bottom + 4},
                            Anchor::CenterTop,
                            tick_text_size,
                            text_colour});
    }
    s.labels.push_back({std::string(time_axis_title),
                        {(left + right) / 2, s.canvas.max.y - 2},
                        Anchor::CenterBottom,
                        tick_text_size,
                        text_colour});

    // Mapping in double, then to the painter's float. Infinite values (a digit string too
    // long for a double) make points that cannot be placed; their segments are left out.
    const auto to_screen = [&](const Point& p) {
        return Vec2{static_cast<float>(left + (p.t - r.tmin) / T * W),
                    static_cast<float>(bottom - (p.v - r.vmin) / V * H)};
    };
    std::size_t segments = 0;
    for (const Channel& c : channels) segments += c.size() > 1 ? c.size() - 1 : 0;
    s.series.reserve(segments);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto pts = channels[k].points();
        if (pts.size() < 2) continue;
        const Rgb colour = channel_colour(k);
        Vec2 a = to_screen(pts[0]);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const Vec2 b = to_screen(pts[i]);
            if (finite(a) && finite(b)) s.series.push_back({a, b, colour, series_width});
            a = b;
        }
    }

    // The legend does not wrap; entries that start past the canvas would be clipped whole,
    // so they are not produced at all.
    float x = left + 6;
    const float y = top + 8;
    for (std::size_t k = 0; k < channels.size() && x < s.canvas.max.x; ++k) {
        if (channels[k].empty()) continue;
        const Rgb colour = channel_colour(k);
        std::string label = channel_label(k);
        const float advance = 8.0f * static_cast<float>(label.size()) + 20.0f;
        s.swatches.push_back({{{x, y - 5}, {x + 10, y + 5}}, colour});
        s.legend.push_back(
            {std::move(label), {x + 14, y}, Anchor::LeftCenter, legend_text_size, text_colour});
        x += advance;
    }
    return s;
}

} // namespace velmora::plot
