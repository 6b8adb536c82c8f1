// What the user chose for the plot of one session: hidden channels, separate scales, and the
// paused chart with its time window. The session keeps it; the view edits it through these
// calls and hands options() to build_chart(). Not thread-safe: one owner thread.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "plot/chart.hpp"
#include "plot/series.hpp"

namespace velmora::plot {

class ViewState {
  public:
    // A click on a channel's legend entry hides or shows it (it stays in the legend).
    bool hidden(std::size_t k) const { return k < hidden_.size() && hidden_[k]; }
    void toggle(std::size_t k) {
        if (k < hidden_.size()) hidden_.flip(k);
    }

    // "分别缩放".
    bool separate_scales = false;

    // "暂停波形": the chart keeps showing a copy of `channels` as they are now, in the time
    // window `shown`, while the store goes on collecting. Wheel and drag then move the window.
    void pause(std::span<const Channel> channels, TimeWindow shown);
    // "恢复": back to following the newest points.
    void resume();
    bool paused() const { return paused_; }
    // The channels as they were when the chart was paused (empty while following).
    const std::vector<Channel>& frozen() const { return frozen_; }
    // The time window of the paused chart.
    TimeWindow window() const { return window_; }

    // While paused: `steps` notches of the wheel narrow the window (positive: zoom in, by
    // zoom_per_step each) or widen it, keeping time `at` where it is on the axis.
    static constexpr double zoom_per_step = 0.8;
    void zoom(double steps, double at);
    // While paused: the window moves by `dt` seconds (positive: later), never so far that
    // the frozen points leave it entirely.
    void pan(double dt);

    // Forgets the frozen chart and follows again ("清空波形"); hidden channels stay hidden.
    void clear() { resume(); }

    // The options for build_chart(), with the pointer for the scale shown.
    ChartOptions options(std::optional<Vec2> pointer = std::nullopt) const;

  private:
    TimeWindow data_span() const;

    std::bitset<SeriesStore::max_channels> hidden_;
    bool paused_ = false;
    std::vector<Channel> frozen_;
    TimeWindow window_;
};

} // namespace velmora::plot
