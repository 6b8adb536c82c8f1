/*
 * Freezes a copy of the channels with a time window, then moves that window for wheel and drag.
 * Zoom and pan do nothing unless paused, and both take their limits from the time range of the
 * frozen points. Resuming drops the copy, and the options then carry no window.
 */
#include "plot/view_state.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::plot {

namespace {

// The narrowest window a zoom reaches: a millisecond.
constexpr double min_span = 1e-3;

} // namespace

void ViewState::pause(std::span<const Channel> channels, TimeWindow shown) {
    frozen_.assign(channels.begin(), channels.end());
    window_ = shown;
    paused_ = true;
}

void ViewState::resume() {
    paused_ = false;
    frozen_.clear();
    frozen_.shrink_to_fit();
}

TimeWindow ViewState::data_span() const {
    TimeWindow d{window_.t0, window_.t1};
    bool any = false;
    // First and last points suffice, since times never go back within a channel. With nothing
    // frozen the window itself is the range.
    for (const Channel& c : frozen_) {
        if (c.empty()) continue;
        const double a = c.points().front().t, b = c.points().back().t;
        d.t0 = any ? std::min(d.t0, a) : a;
        d.t1 = any ? std::max(d.t1, b) : b;
        any = true;
    }
    return d;
}

void ViewState::zoom(double steps, double at) {
    if (!paused_ || steps == 0 || !std::isfinite(steps)) return;
    const TimeWindow data = data_span();
    // Wide enough to see everything frozen several times over, and no wider.
    const double max_span = std::max({1.0, 4 * data.span(), window_.span()});
    // Window 0 to 10, one step at 2.5: the anchor is 0.25, the new width 8, the new window 0.5 to
    // 8.5.
    const double span = window_.span();
    const double wanted = std::clamp(span * std::pow(zoom_per_step, steps), min_span, max_span);
    const double f = span > 0 ? (at - window_.t0) / span : 0.5;
    const double anchor = std::clamp(f, 0.0, 1.0);
    const double t = window_.t0 + anchor * span;
    window_ = {t - anchor * wanted, t - anchor * wanted + wanted};
}

void ViewState::pan(double dt) {
    if (!paused_ || !std::isfinite(dt)) return;
    const TimeWindow data = data_span();
    const double span = window_.span();
    // The window's middle stays within the frozen points.
    const double middle = std::clamp(window_.t0 + span / 2 + dt, data.t0, data.t1);
    window_ = {middle - span / 2, middle - span / 2 + span};
}

ChartOptions ViewState::options(std::optional<Vec2> pointer) const {
    ChartOptions o;
    o.hidden = hidden_;
    o.separate_scales = separate_scales;
    if (paused_) o.window = window_;
    o.pointer = pointer;
    return o;
}

} // namespace velmora::plot
