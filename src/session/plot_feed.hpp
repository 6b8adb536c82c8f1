// The plot's side of received data: the lines of each port data event, cut with the plot's
// own line buffer, and the numbers found in them, added to the channels of the live plot
// (one channel per position of a number in the line) at the time the worker read the data.
//
// The plot's buffer is its own, so clearing the Debug log or resetting the plot never leaks
// into the other. But while the two buffers would hold the same unfinished line, both cut the
// same lines: then the Debug cut is made once and each of its lines feeds the plot too, and
// the plot's buffer is only filled in when the two part (the plot switched off, the Debug log
// cleared, the plot reset mid-line). The session's event pump drives all of it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plot/series.hpp"
#include "session/clock.hpp"
#include "session/line_cutter.hpp"
#include "session/port_link.hpp"

namespace velmora::session {

class PlotFeed {
  public:
    // Plot times are measured from `link`'s time base.
    explicit PlotFeed(const PortLink& link) : link_(link) {}

    // The channels, for the plot view; emptied each time the port opens.
    const plot::SeriesStore& series() const { return series_; }

  private:
    friend class Session; // the event pump

    // Before the Debug cut of one port data event read at `at`, with the Debug line buffer
    // as it stands: true when the Debug cut's lines stand for the plot's (hand each one's
    // numbers to add_numbers), false when the plot cuts its own in finish().
    bool begin(const LineCutter& debug, bool show_plot, TimePoint at);
    // The numbers of one line of the event.
    void add_numbers(std::span<const double> numbers);
    // After the Debug cut: the plot's own cut when it did not share it.
    void finish(std::span<const uint8_t> bytes, const LineCutter& debug, bool show_plot,
                bool shared);
    // The port opened: every channel and the unfinished line go.
    void reset(const LineCutter& debug);
    // The Debug line buffer is about to be cleared: the plot keeps its unfinished line.
    void part_from(const LineCutter& debug);

    const PortLink& link_;
    plot::SeriesStore series_;
    LineCutter line_buffer_;
    // True while line_buffer_ would equal the Debug line buffer; then line_buffer_ is not fed
    // and the Debug cut serves both.
    bool follows_debug_ = true;
    TimePoint at_{};   // when the worker read the port data being handled
    double time_ = -1; // its seconds since the time base, once a line had numbers
    std::vector<double> numbers_;
};

} // namespace velmora::session
