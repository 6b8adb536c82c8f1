// [SECTION] Constants and helpers
// [SECTION] Ticks
// [SECTION] Ranges: the time window and the value scales
// [SECTION] Series: min/max per pixel column, gaps, markers
// [SECTION] The scene
#include "plot/chart.hpp"

#include "texts/texts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmora::plot {

//-----------------------------------------------------------------------------
// [SECTION] Constants and helpers
//-----------------------------------------------------------------------------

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
constexpr Rgb hidden_text_colour{100, 100, 100};
constexpr float tick_text_size = 11;
constexpr float legend_text_size = 12;
constexpr float legend_row_height = 16;
// Series lines: a whole number of pixels wide takes ImGui's textured anti-aliased lines, two
// triangles a segment instead of six.
constexpr float series_width = 2.0f;
constexpr float marker_half = 2;    // a marker is a 4 × 4 square
constexpr float pointer_reach = 12; // how near a line the pointer must be to pick it
// What the strokes and markers of all channels may cover, in plot areas, and how many they may
// be: beyond either, channels are drawn as column fills instead. A software renderer fills
// every covered pixel of every stroke and sets up every shape's triangles one by one.
constexpr double stroke_budget = 0.5;
constexpr double min_stroke_px = 100000; // in a small plot area too, a noisy line or two
constexpr std::size_t max_stroked_shapes = 12000;
// Column fills are four pixels wide (values that jump so much cannot be told apart finer),
// wider while they would take more than max_fill_rects shapes: each is two triangles that a
// software renderer sets up one by one.
constexpr float min_fill_column_width = 4;
constexpr float max_fill_column_width = 16;
constexpr std::size_t max_fill_rects = 6000;
constexpr double degenerate_span = 1e-6;

// At most this many intervals between ticks; the value axis keeps them at least
// min_value_tick_spacing apart, the time axis far enough for its labels.
constexpr int max_tick_intervals = 5;
constexpr float min_value_tick_spacing = 28;
// Tick labels are digits, signs and points: about 0.6 of the font size wide each.
constexpr float label_char_width = 0.6f * tick_text_size;
constexpr float label_gap = 12;

constexpr double largest = std::numeric_limits<double>::max();

constexpr std::array<Rgb, 6> palette{{
    {80, 160, 255},
    {80, 210, 120},
    {255, 170, 60},
    {230, 90, 150},
    {160, 120, 255},
    {120, 220, 220},
}};

// A hidden channel's swatch: its colour, faded towards the plot background.
Rgb faded(Rgb c) {
    const auto mix = [](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>((a * 35 + b * 65) / 100);
    };
    return {mix(c.r, background_colour.r), mix(c.g, background_colour.g),
            mix(c.b, background_colour.b)};
}

// Smallest and largest of some values.
struct Extent {
    double lo = largest;
    double hi = -largest;
    bool any() const { return lo <= hi; }
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    void add(const Extent& e) {
        if (e.any()) add(e.lo), add(e.hi);
    }
};

// A value range fit to draw: degenerate spans widened, within the doubles.
Extent widened(Extent e) {
    if (!e.any()) return {-1, 1};
    const double magnitude = std::max(std::fabs(e.lo), std::fabs(e.hi));
    // Below about 1e-12 of the values' size the doubles cannot tell ticks apart.
    if (e.hi - e.lo < std::max(degenerate_span, magnitude * 1e-12)) {
        const double pad = std::max(1.0, magnitude * 1e-9);
        e.lo = std::max(e.lo - pad, -largest);
        e.hi = std::min(e.hi + pad, largest);
    }
    return e;
}

// The text of `v` with `digits` digits after the point, or, in exponent form (for values
// whose fixed form would be unreadably long), after the mantissa's point.
std::string number_text(double v, bool scientific, int digits) {
    char buf[64];
    if (v == 0) {
        if (scientific) return "0";
        v = 0; // never "-0"
    }
    auto [ptr, ec] =
        scientific ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits)
                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

// Cuts the segment a-b to `r` (Liang-Barsky); false when nothing of it is inside.
bool clip(double& ax, double& ay, double& bx, double& by, const Rect& r) {
    const double dx = bx - ax, dy = by - ay;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - r.min.x, r.max.x - ax, ay - r.min.y, r.max.y - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < -1e-3) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    const double nax = ax + t0 * dx, nay = ay + t0 * dy;
    bx = ax + t1 * dx, by = ay + t1 * dy;
    ax = nax, ay = nay;
    return true;
}

} // namespace

Rgb channel_colour(std::size_t k) {
    return palette[k % palette.size()];
}

std::string channel_label(std::size_t k) {
    return texts::format(texts::Msg1::ChannelName, std::to_string(k + 1));
}

std::string_view empty_state_title() {
    return texts::text(texts::Label::PlotEmptyTitle);
}
std::string_view empty_state_hint() {
    return texts::text(texts::Label::PlotEmptyHint);
}
std::string_view time_axis_title() {
    return texts::text(texts::Label::TimeAxis);
}

//-----------------------------------------------------------------------------
// [SECTION] Ticks
//-----------------------------------------------------------------------------

AxisTicks axis_ticks(double lo, double hi, int max_intervals) {
    AxisTicks ticks;
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    max_intervals = std::max(1, max_intervals);
    // Halves, so that a span from -max to max does not overflow.
    const double half_span = hi / 2 - lo / 2;
    const double raw = half_span / max_intervals * 2;
    if (!(raw > 0)) {
        ticks.values = {lo};
        ticks.labels = {number_text(lo, false, 1)};
        return ticks;
    }
    int exponent = static_cast<int>(std::floor(std::log10(raw)));
    double base = std::pow(10.0, exponent);
    // From the power of ten below to the one above: 1, 2, 2.5, 5, 10.
    static constexpr double multiples[] = {1, 2, 2.5, 5, 10};
    double multiple = 10;
    for (double m : multiples) {
        if (m * base >= raw * (1 - 1e-9) && std::isfinite(m * base)) {
            multiple = m;
            break;
        }
    }
    if (multiple == 10) {
        multiple = 1;
        ++exponent;
        base = std::pow(10.0, exponent);
        if (!std::isfinite(base)) multiple = 5, --exponent, base = std::pow(10.0, exponent);
    }
    // A step that leaves fewer than two ticks in the range gives way to the next smaller one.
    double step = multiple * base;
    for (int tries = 0; tries < 3; ++tries) {
        const double count = std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
        if (count >= 2) break;
        const double* m = std::find(std::begin(multiples), std::end(multiples), multiple);
        if (m == std::begin(multiples)) {
            multiple = 5;
            --exponent;
            base = std::pow(10.0, exponent);
        } else {
            multiple = *(m - 1);
        }
        step = multiple * base;
    }
    ticks.step = step;
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    for (double i = first; i <= last && ticks.values.size() < 2 * max_tick_intervals + 2; ++i)
        ticks.values.push_back(i * step);

    // As many decimals as the step has (one more for 2.5); exponent form for values far from
    // the size of the digits a label can hold.
    const int decimals = std::max(0, -exponent + (multiple == 2.5 ? 1 : 0));
    double magnitude = 0;
    for (double v : ticks.values) magnitude = std::max(magnitude, std::fabs(v));
    const bool scientific = magnitude >= 1e10 || decimals > 9;
    int digits = decimals;
    if (scientific) {
        const int top = magnitude > 0 ? static_cast<int>(std::floor(std::log10(magnitude))) : 0;
        digits = std::clamp(top - exponent + (multiple == 2.5 ? 1 : 0), 0, 16);
    }
    for (double v : ticks.values) ticks.labels.push_back(number_text(v, scientific, digits));
    return ticks;
}

//-----------------------------------------------------------------------------
// [SECTION] Ranges: the time window and the value scales
//-----------------------------------------------------------------------------

namespace {

// What the ranges of one frame are made of, per drawn channel.
struct ChannelView {
    std::size_t inside_begin = 0, inside_end = 0; // points inside the time window
    std::size_t begin = 0, end = 0;               // the same and one neighbour on each side
    Extent values;                                // of the line inside the window
    Extent scale;                                 // the range it is drawn with
    bool shown = false;
};

struct Frame {
    bool empty = true;
    TimeWindow data;
    TimeWindow window;
    std::vector<ChannelView> channels;
    Extent shared; // the range of every shown channel together
};

Frame frame_of(std::span<const Channel> channels, const ChartOptions& options) {
    Frame f;
    channels = channels.first(std::min(channels.size(), SeriesStore::max_channels));
    Extent times;
    double full_start = -largest;
    for (const Channel& c : channels) {
        if (c.empty()) continue;
        times.add(c.points().front().t);
        times.add(c.points().back().t);
        if (c.size() >= c.limit()) full_start = std::max(full_start, c.points().front().t);
    }
    if (!times.any()) return f;
    f.empty = false;
    f.data = {times.lo, times.hi};
    f.window = options.window ? *options.window
                              : TimeWindow{full_start > -largest ? full_start : times.lo, times.hi};
    // A single instant gets a second around it, so that its points are not on the edge.
    if (!(f.window.span() >= degenerate_span)) {
        const double middle = f.window.t0 / 2 + f.window.t1 / 2;
        f.window = {middle - 0.5, middle + 0.5};
    }

    f.channels.resize(channels.size());
    Extent all;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        ChannelView& v = f.channels[k];
        const auto pts = channels[k].points();
        if (pts.empty()) continue;
        const auto by_time = [](const Point& p, double t) { return p.t < t; };
        v.inside_begin = static_cast<std::size_t>(
            std::lower_bound(pts.begin(), pts.end(), f.window.t0, by_time) - pts.begin());
        v.inside_end = static_cast<std::size_t>(
            std::upper_bound(pts.begin(), pts.end(), f.window.t1,
                             [](double t, const Point& p) { return t < p.t; }) -
            pts.begin());
        v.begin = v.inside_begin > 0 ? v.inside_begin - 1 : 0;
        v.end = std::min(pts.size(), v.inside_end + 1);
        for (std::size_t i = v.inside_begin; i < v.inside_end; ++i) v.values.add(pts[i].v);
        // Where the line runs out of the window, its value at the edge counts too: it reaches
        // the edge inside the plot area (also when no point at all is inside).
        const auto edge = [&](std::size_t after, double t) {
            if (after == 0 || after >= pts.size()) return;
            const Point& a = pts[after - 1];
            const Point& b = pts[after];
            const double part = b.t > a.t ? (t - a.t) / (b.t - a.t) : 1;
            v.values.add(a.v + (b.v - a.v) * std::clamp(part, 0.0, 1.0));
        };
        edge(v.inside_begin, f.window.t0);
        edge(v.inside_end, f.window.t1);
        v.shown = !(k < options.hidden.size() && options.hidden[k]);
        v.scale = widened(v.values);
        if (v.shown) f.shared.add(v.values);
        all.add(v.values);
    }
    // With every channel hidden the axes keep the range of them all.
    f.shared = widened(f.shared.any() ? f.shared : all);
    if (!options.separate_scales)
        for (ChannelView& v : f.channels) v.scale = f.shared;
    return f;
}

std::optional<std::size_t> first_shown(const Frame& f, std::span<const Channel> channels) {
    for (std::size_t k = 0; k < f.channels.size(); ++k)
        if (f.channels[k].shown && !channels[k].empty()) return k;
    return std::nullopt;
}

} // namespace

ChartRanges chart_ranges(std::span<const Channel> channels, const ChartOptions& options) {
    const Frame f = frame_of(channels, options);
    if (f.empty) return {};
    Extent v = f.shared;
    if (options.separate_scales)
        if (auto k = first_shown(f, channels)) v = f.channels[*k].scale;
    return {f.window.t0, f.window.t1, v.lo, v.hi};
}

//-----------------------------------------------------------------------------
// [SECTION] Series: min/max per pixel column, gaps, markers
//-----------------------------------------------------------------------------

namespace {

// Where times and values go on the plot area.
struct Mapping {
    double t0 = 0, T = 1;
    double v0_half = 0, V_half = 1; // halves: a span from -max to max does not overflow
    double left = 0, W = 1, bottom = 0, H = 1;
    Mapping(const TimeWindow& w, const Extent& scale, const Rect& area)
        : t0(w.t0), T(w.span()), v0_half(scale.lo / 2), V_half(scale.hi / 2 - scale.lo / 2),
          left(area.min.x), W(area.width()), bottom(area.max.y), H(area.height()) {}
    double x(double t) const { return left + (t - t0) / T * W; }
    double y(double v) const { return bottom - (v / 2 - v0_half) / V_half * H; }
};

// The median of the positive intervals between consecutive points (infinite when there is
// none): how often the channel is sampled, whatever bursts of lines arrived together.
double typical_interval(std::span<const Point> pts, std::vector<double>& scratch) {
    scratch.clear();
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (const double dt = pts[i].t - pts[i - 1].t; dt > 0) scratch.push_back(dt);
    if (scratch.empty()) return std::numeric_limits<double>::infinity();
    const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>((scratch.size() - 1) / 2);
    std::nth_element(scratch.begin(), mid, scratch.end());
    return *mid;
}

// Draws points [begin, end) of one channel. Consecutive points that fall into one pixel
// column make one group, drawn as the line from the previous group's last point to its first
// and a vertical line over its smallest to largest value (or, when its values lie on the way
// from the previous group's last to its own last, as the one line between those, and right
// after the previous column as one vertical line that takes in its last value too); a group
// joined to nothing (a single point, or one between two gaps) is a marker. Points further apart
// than `gap` seconds are not joined. So a channel costs at most two segments and a marker per
// column.
void add_series(ChartScene& s, std::span<const Point> pts, std::size_t begin, std::size_t end,
                const Mapping& m, double gap, Rgb colour) {
    const Rect& area = s.plot_area;
    const auto segment = [&](double ax, double ay, double bx, double by) {
        if (!clip(ax, ay, bx, by, area)) return;
        s.series.push_back({{static_cast<float>(ax), static_cast<float>(ay)},
                            {static_cast<float>(bx), static_cast<float>(by)},
                            colour,
                            series_width});
    };
    struct Group {
        long column = 0;
        double fx = 0, fy = 0, lx = 0, ly = 0, ymin = 0, ymax = 0;
        std::size_t count = 0;
        bool joined_before = false;
    };
    Group g;
    bool have_previous = false;
    double px = 0, py = 0; // the previous group's last point
    long pcolumn = 0;      // and its column
    const auto flush = [&](bool joined_after) {
        const bool tall = g.ymax - g.ymin >= 0.5;
        // A column whose values lie between the previous column's last and its own last (a
        // line that rises or falls through it) is one segment from the one to the other.
        const bool through = g.joined_before && have_previous &&
                             g.ymin >= std::min(py, g.ly) - 0.5 &&
                             g.ymax <= std::max(py, g.ly) + 0.5;
        // Joined to the column just before it, a column that goes up and down is one
        // vertical line over its values and the previous column's last.
        const bool next_to_previous = g.joined_before && have_previous && g.column == pcolumn + 1;
        if (through) {
            segment(px, py, g.lx, g.ly);
        } else if (next_to_previous && tall) {
            segment(g.fx, std::min(g.ymin, py), g.fx, std::max(g.ymax, py));
        } else {
            if (g.joined_before && have_previous) segment(px, py, g.fx, g.fy);
            if (tall)
                segment(g.fx, g.ymin, g.fx, g.ymax);
            else if (g.count > 1 && g.lx - g.fx >= 0.5)
                segment(g.fx, g.fy, g.lx, g.ly);
        }
        if (!g.joined_before && !joined_after && !tall && g.lx - g.fx < 1 && g.fx >= area.min.x &&
            g.fx <= area.max.x && g.fy >= area.min.y && g.fy <= area.max.y)
            s.markers.push_back(
                {{{static_cast<float>(g.fx - marker_half), static_cast<float>(g.fy - marker_half)},
                  {static_cast<float>(g.fx + marker_half), static_cast<float>(g.fy + marker_half)}},
                 colour});
        px = g.lx, py = g.ly;
        pcolumn = g.column;
        have_previous = true;
    };
    const double column_limit = area.width() + 4;
    for (std::size_t i = begin; i < end; ++i) {
        const double x = m.x(pts[i].t);
        const double y = m.y(pts[i].v);
        const long column =
            static_cast<long>(std::floor(std::clamp(x - area.min.x, -2.0, column_limit)));
        const bool joined = i > begin && pts[i].t - pts[i - 1].t <= gap;
        if (g.count > 0 && column == g.column) {
            // A gap narrower than a pixel is not seen: the column stays one group.
            g.lx = x, g.ly = y;
            g.ymin = std::min(g.ymin, y);
            g.ymax = std::max(g.ymax, y);
            ++g.count;
            continue;
        }
        if (g.count > 0) flush(joined);
        g = {column, x, y, x, y, y, y, 1, joined};
    }
    if (g.count > 0) flush(false);
}

// The shown channel whose line passes nearest the pointer (within pointer_reach), if any.
std::optional<std::size_t> channel_near(const Frame& f, std::span<const Channel> channels,
                                        const Rect& area, Vec2 pointer,
                                        std::span<const double> gaps) {
    if (!area.contains(pointer)) return std::nullopt;
    const double t = f.window.t0 + (pointer.x - area.min.x) / area.width() * f.window.span();
    std::optional<std::size_t> best;
    double best_distance = pointer_reach;
    for (std::size_t k = 0; k < f.channels.size(); ++k) {
        const ChannelView& v = f.channels[k];
        const auto pts = channels[k].points();
        if (!v.shown || pts.empty()) continue;
        const Mapping m(f.window, v.scale, area);
        const auto after = std::lower_bound(pts.begin(), pts.end(), t,
                                            [](const Point& p, double x) { return p.t < x; });
        double y;
        if (after == pts.begin() || after == pts.end()) {
            const Point& p = after == pts.end() ? pts.back() : pts.front();
            if (std::fabs(m.x(p.t) - pointer.x) > pointer_reach) continue;
            y = m.y(p.v);
        } else {
            const Point& a = *(after - 1);
            const Point& b = *after;
            if (b.t - a.t > gaps[k]) {
                const Point& p = t - a.t < b.t - t ? a : b;
                if (std::fabs(m.x(p.t) - pointer.x) > pointer_reach) continue;
                y = m.y(p.v);
            } else {
                const double part = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0;
                y = m.y(a.v) + (m.y(b.v) - m.y(a.v)) * part;
            }
        }
        const double d = std::fabs(y - pointer.y);
        if (d < best_distance) best_distance = d, best = k;
    }
    return best;
}

// The area a stroke covers, anti-aliasing fringe included: what a renderer has to fill.
double stroke_area(const Segment& s) {
    return (std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) + 1.0) * (s.width + 2.0);
}

// Channels too dense to stroke, as one opaque span per channel and column (the smallest to
// the largest y its lines reach there). A channel drawn later is on top: each column keeps
// what is already covered, from the top channel down, and a span is cut to what is still
// free, so that the fills of all channels together cover at most the plot area once. The
// columns are as narrow as max_fill_rects allows: two pixels, else wider.
class ColumnFills {
  public:
    explicit ColumnFills(const Rect& area) : area_(area) {}

    void add(Rgb colour, std::span<const Segment> segments, std::span<const FilledRect> markers) {
        Lines lines{colour, {segments.begin(), segments.end()}};
        for (const FilledRect& m : markers)
            lines.segments.push_back(
                {{m.rect.min.x, m.rect.min.y}, {m.rect.max.x, m.rect.max.y}, colour, 1});
        channels_.push_back(std::move(lines));
    }

    void emit(std::vector<FilledRect>& out) const {
        if (channels_.empty()) return;
        std::vector<FilledRect> rects;
        for (float width = min_fill_column_width;; width *= 2) {
            rects.clear();
            emit(rects, width);
            if (rects.size() <= max_fill_rects || width >= max_fill_column_width) break;
        }
        // Painted bottom channel first, though none overlaps another.
        out.insert(out.end(), rects.rbegin(), rects.rend());
    }

  private:
    struct Span {
        float lo = std::numeric_limits<float>::max();
        float hi = -std::numeric_limits<float>::max();
    };
    struct Lines {
        Rgb colour;
        std::vector<Segment> segments;
    };

    // The pieces of every channel in columns `width` wide, top channel first. The columns sit
    // on multiples of their width on the screen (the first and last cut to the plot area): a
    // software renderer shades pixels in small aligned blocks, so a column that straddles one
    // costs it twice.
    void emit(std::vector<FilledRect>& out, float width) const {
        const float origin = std::floor(area_.min.x / width) * width;
        const auto columns =
            static_cast<std::size_t>(std::max(1.0f, std::ceil((area_.max.x - origin) / width)));
        std::vector<std::vector<Span>> covered(columns);
        std::vector<Span> spans(columns);
        for (auto c = channels_.rbegin(); c != channels_.rend(); ++c) {
            std::fill(spans.begin(), spans.end(), Span{});
            for (const Segment& seg : c->segments) add_segment(spans, seg, width);
            for (std::size_t col = 0; col < columns; ++col) {
                Span want = spans[col];
                if (!(want.lo <= want.hi)) continue;
                // At least a line's width, so that a flat stretch shows.
                if (want.hi - want.lo < series_width) {
                    const float mid = (want.lo + want.hi) / 2;
                    want = {std::max(mid - series_width / 2, area_.min.y),
                            std::min(mid + series_width / 2, area_.max.y)};
                }
                const float left = origin + static_cast<float>(col) * width;
                const float x0 = std::max(left, area_.min.x);
                const float x1 = std::min(left + width, area_.max.x);
                float y = want.lo;
                auto& cov = covered[col];
                for (const Span& taken : cov) {
                    if (taken.hi <= y) continue;
                    if (taken.lo >= want.hi) break;
                    if (taken.lo > y) out.push_back({{{x0, y}, {x1, taken.lo}}, c->colour});
                    y = std::max(y, taken.hi);
                }
                if (y < want.hi) out.push_back({{{x0, y}, {x1, want.hi}}, c->colour});
                insert(cov, want);
            }
        }
    }

    // Widens the spans of the columns the segment crosses by what it reaches in each.
    void add_segment(std::vector<Span>& columns, const Segment& seg, float width) const {
        // In columns.
        const float origin = std::floor(area_.min.x / width) * width;
        const float xa = (std::min(seg.a.x, seg.b.x) - origin) / width;
        const float xb = (std::max(seg.a.x, seg.b.x) - origin) / width;
        const auto first = static_cast<long>(std::floor(std::max(xa, 0.0f)));
        const auto last =
            static_cast<long>(std::floor(std::min(xb, static_cast<float>(columns.size()) - 0.5f)));
        const bool rising = seg.a.x <= seg.b.x;
        const float y0 = rising ? seg.a.y : seg.b.y, y1 = rising ? seg.b.y : seg.a.y;
        for (long col = first; col <= last; ++col) {
            float lo = std::min(y0, y1), hi = std::max(y0, y1);
            if (xb > xa) {
                // Where the segment is at the column's two edges.
                const auto y_at = [&](float x) {
                    return y0 + (y1 - y0) * std::clamp((x - xa) / (xb - xa), 0.0f, 1.0f);
                };
                const float ya = y_at(static_cast<float>(col));
                const float yb = y_at(static_cast<float>(col + 1));
                lo = std::min(ya, yb);
                hi = std::max(ya, yb);
            }
            Span& s = columns[static_cast<std::size_t>(col)];
            s.lo = std::max(std::min(s.lo, lo), area_.min.y);
            s.hi = std::min(std::max(s.hi, hi), area_.max.y);
        }
    }

    // Adds `s` to the sorted, disjoint spans of `cov`, merging what it touches.
    static void insert(std::vector<Span>& cov, Span s) {
        auto it = cov.begin();
        while (it != cov.end() && it->hi < s.lo) ++it;
        auto end = it;
        while (end != cov.end() && end->lo <= s.hi) {
            s.lo = std::min(s.lo, end->lo);
            s.hi = std::max(s.hi, end->hi);
            ++end;
        }
        it = cov.erase(it, end);
        cov.insert(it, s);
    }

    Rect area_;
    std::vector<Lines> channels_;
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] The scene
//-----------------------------------------------------------------------------

ChartScene build_chart(std::span<const Channel> channels, Rect available,
                       const ChartOptions& options) {
    ChartScene s;
    const Frame f = frame_of(channels, options);
    if (f.empty) return s;
    channels = channels.first(f.channels.size());
    s.empty = false;
    s.data = f.data;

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

    // Legend first: a pointer on an entry picks that channel's scale.
    float lx = left + 6;
    float ly = top + 8;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        if (channels[k].empty()) continue;
        const bool shown = f.channels[k].shown;
        std::string label = channel_label(k);
        const float advance = 8.0f * static_cast<float>(label.size()) + 20.0f;
        // Wraps to another row rather than running past the plot area.
        if (lx > left + 6 && lx + advance - 6 > right) {
            lx = left + 6;
            ly += legend_row_height;
        }
        const Rgb colour = channel_colour(k);
        s.swatches.push_back({{{lx, ly - 5}, {lx + 10, ly + 5}}, shown ? colour : faded(colour)});
        s.legend.push_back({std::move(label),
                            {lx + 14, ly},
                            Anchor::LeftCenter,
                            legend_text_size,
                            shown ? text_colour : hidden_text_colour});
        s.legend_hits.push_back(
            {{{lx - 2, ly - legend_row_height / 2}, {lx + advance - 6, ly + legend_row_height / 2}},
             k});
        lx += advance;
    }
    if (!s.legend_hits.empty()) {
        Rect box = s.legend_hits.front().box;
        for (const LegendHit& h : s.legend_hits) {
            box.min = {std::min(box.min.x, h.box.min.x), std::min(box.min.y, h.box.min.y)};
            box.max = {std::max(box.max.x, h.box.max.x), std::max(box.max.y, h.box.max.y)};
        }
        box.min = {std::max(box.min.x - 2, left + 1), std::max(box.min.y, top + 1)};
        box.max = {std::min(box.max.x + 2, right - 1), std::min(box.max.y, bottom - 1)};
        s.legend_backdrop = FilledRect{box, background_colour};
    }

    std::vector<double> gaps(channels.size(), std::numeric_limits<double>::infinity());
    {
        std::vector<double> scratch;
        for (std::size_t k = 0; k < channels.size(); ++k)
            if (f.channels[k].shown)
                gaps[k] = gap_intervals * typical_interval(channels[k].points(), scratch);
    }

    // The scale the value labels show.
    Extent labelled = f.shared;
    Rgb label_colour = text_colour;
    if (options.separate_scales) {
        std::optional<std::size_t> k;
        if (options.pointer) {
            if (auto hit = legend_channel_at(s, *options.pointer); hit && f.channels[*hit].shown)
                k = hit;
            else
                k = channel_near(f, channels, s.plot_area, *options.pointer, gaps);
        }
        if (!k) k = first_shown(f, channels);
        if (k) {
            s.scale_channel = k;
            labelled = f.channels[*k].scale;
            label_colour = channel_colour(*k);
        }
    }
    s.ranges = {f.window.t0, f.window.t1, labelled.lo, labelled.hi};

    // Grid and labels at the ticks.
    const int value_intervals =
        std::clamp(static_cast<int>(H / min_value_tick_spacing), 1, max_tick_intervals);
    const AxisTicks vt = axis_ticks(labelled.lo, labelled.hi, value_intervals);
    AxisTicks tt;
    for (int n = max_tick_intervals; n >= 1; --n) {
        tt = axis_ticks(f.window.t0, f.window.t1, n);
        std::size_t chars = 0;
        for (const auto& l : tt.labels) chars = std::max(chars, l.size());
        const double spacing = tt.step / f.window.span() * W;
        if (spacing >= chars * label_char_width + label_gap) break;
    }
    const Mapping labels_map(f.window, labelled, s.plot_area);
    s.grid.reserve(vt.values.size() + tt.values.size());
    s.labels.reserve(vt.values.size() + tt.values.size() + 1);
    for (std::size_t j = vt.values.size(); j-- > 0;) {
        const float y = static_cast<float>(labels_map.y(vt.values[j]));
        s.grid.push_back({{left, y}, {right, y}, grid_colour, grid_width});
        s.labels.push_back(
            {vt.labels[j], {left - 4, y}, Anchor::RightCenter, tick_text_size, label_colour});
    }
    for (std::size_t j = 0; j < tt.values.size(); ++j) {
        const float x = static_cast<float>(labels_map.x(tt.values[j]));
        s.grid.push_back({{x, top}, {x, bottom}, grid_colour, grid_width});
        s.labels.push_back(
            {tt.labels[j], {x, bottom + 4}, Anchor::CenterTop, tick_text_size, text_colour});
    }
    s.labels.push_back({std::string(time_axis_title()),
                        {(left + right) / 2, s.canvas.max.y - 2},
                        Anchor::CenterBottom,
                        tick_text_size,
                        text_colour});

    // Channels are stroked in order while their strokes stay within the budget; the others
    // become column fills, which together never cover more than the plot area.
    double budget =
        std::max(stroke_budget * static_cast<double>(W) * static_cast<double>(H), min_stroke_px);
    std::size_t shapes_left = max_stroked_shapes;
    ColumnFills fills(s.plot_area);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const ChannelView& v = f.channels[k];
        if (!v.shown || v.begin == v.end) continue;
        const std::size_t first_segment = s.series.size(), first_marker = s.markers.size();
        add_series(s, channels[k].points(), v.begin, v.end, Mapping(f.window, v.scale, s.plot_area),
                   gaps[k], channel_colour(k));
        double cost = 0;
        for (std::size_t i = first_segment; i < s.series.size(); ++i)
            cost += stroke_area(s.series[i]);
        cost +=
            static_cast<double>(s.markers.size() - first_marker) * (4 * marker_half * marker_half);
        const std::size_t shapes =
            s.series.size() - first_segment + s.markers.size() - first_marker;
        if (cost <= budget && shapes <= shapes_left) {
            budget -= cost;
            shapes_left -= shapes;
            continue;
        }
        fills.add(channel_colour(k), std::span<const Segment>(s.series).subspan(first_segment),
                  std::span<const FilledRect>(s.markers).subspan(first_marker));
        s.series.resize(first_segment);
        s.markers.resize(first_marker);
    }
    fills.emit(s.column_fills);
    return s;
}

std::optional<std::size_t> legend_channel_at(const ChartScene& scene, Vec2 p) {
    for (const LegendHit& h : scene.legend_hits)
        if (h.box.contains(p)) return h.channel;
    return std::nullopt;
}

double time_at(const ChartScene& scene, float x) {
    const double w = scene.plot_area.width();
    if (!(w > 0)) return scene.ranges.tmin;
    return scene.ranges.tmin +
           (x - scene.plot_area.min.x) / w * (scene.ranges.tmax - scene.ranges.tmin);
}

} // namespace velmora::plot
