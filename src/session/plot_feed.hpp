// The plot's side of received data: the numbers of the received lines (cut and found by the
// session's receive stage, with a line cut of the plot's own, see session/receive_stage.hpp),
// added to the channels of the live plot (one channel per position of a number in the line)
// at the time the worker read the data. User-interface thread only.
#pragma once

#include <cstdint>
#include <span>

#include "plot/series.hpp"
#include "session/clock.hpp"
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

    // The numbers of the lines of one read at `at`: `counts[i]` numbers for line i, in order.
    void add(std::span<const double> numbers, std::span<const uint32_t> counts, TimePoint at);
    // The port opened: every channel goes.
    void reset() { series_.reset(); }

    const PortLink& link_;
    plot::SeriesStore series_;
};

} // namespace velmora::session
