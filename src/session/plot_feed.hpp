// The plot's side of a session: the numbers of the received lines (cut and found by the
// session's receive stage, with a line cut of the plot's own, see session/receive_stage.hpp),
// added to the channels of the live plot (one channel per position of a number in the line,
// at most plot::SeriesStore::max_channels) at the time the worker read the data; what the user
// chose for the chart (hidden channels, separate scales, the paused chart); "清空波形"; and
// "导出CSV...", written by a thread of its own. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "plot/series.hpp"
#include "plot/view_state.hpp"
#include "session/clock.hpp"
#include "session/plot_export.hpp"
#include "session/port_link.hpp"
#include "session/session_log.hpp"
#include "session/status_line.hpp"

namespace velmora::session {

class PlotFeed {
  public:
    // Plot times are measured from `link`'s time base; the one INFO entry about numbers left
    // out goes to `log`, the export's outcome to `status`.
    PlotFeed(const PortLink& link, SessionLog& log, StatusLine& status)
        : link_(link), log_(log), status_(status) {}

    // The channels, for the plot view; emptied each time the port opens.
    const plot::SeriesStore& series() const { return series_; }

    // What the user chose for the chart (the view edits it in place).
    plot::ViewState& view() { return view_; }
    const plot::ViewState& view() const { return view_; }

    // The channels the chart shows: the frozen ones while it is paused, else series().
    const std::vector<plot::Channel>& shown() const {
        return view_.paused() ? view_.frozen() : series_.channels();
    }

    // "清空波形": removes every point, and the chart follows the data again. The unfinished
    // line, the time base and the hidden channels stay.
    void clear();

    // "导出CSV...": the points the chart holds (shown()) are written to `path` as CSV off this
    // thread ("正在导出CSV: {}"); the outcome goes to the status line once it is done. Never
    // blocks.
    void export_csv(const std::filesystem::path& path);
    // True while an export runs (its outcome not yet reported).
    bool exporting() const { return export_.running(); }

    // How many numbers of a line the plot takes at most: one more than it has channels, to
    // tell that some were left out.
    static constexpr std::size_t numbers_wanted = plot::SeriesStore::max_channels + 1;

  private:
    friend class Session; // the event pump and the frame's service()

    // The numbers of the lines of one read at `at`: `counts[i]` numbers for line i, in order
    // (those past the last channel are left out, said once in the Monitor log until the plot
    // starts afresh).
    void add(std::span<const double> numbers, std::span<const uint32_t> counts, TimePoint at);
    // The port opened: every channel goes.
    void reset() { series_.reset(); }
    // Once a frame: the outcome of an export that has ended, to the status line.
    void finish_export();

    const PortLink& link_;
    SessionLog& log_;
    StatusLine& status_;
    plot::SeriesStore series_;
    plot::ViewState view_;
    PlotExport export_;
};

} // namespace velmora::session
