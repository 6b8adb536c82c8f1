// The plot's side of a session: the lines of each port data event, cut with the plot's own
// line buffer, and the numbers found in them, added to the channels of the live plot (one
// channel per position of a number in the line, at most plot::SeriesStore::max_channels) at
// the time the worker read the data; what the user chose for the chart (hidden channels,
// separate scales, the paused chart); "清空波形"; and "导出CSV...", written by a thread of its
// own.
//
// The plot's buffer is its own, so clearing the Debug log or resetting the plot never leaks
// into the other. But while the two buffers would hold the same unfinished line, both cut the
// same lines: then the Debug cut is made once and each of its lines feeds the plot too, and
// the plot's buffer is only filled in when the two part (the plot switched off, the Debug log
// cleared, the plot reset mid-line). The session's event pump drives all of it.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "plot/series.hpp"
#include "plot/view_state.hpp"
#include "session/clock.hpp"
#include "session/line_cutter.hpp"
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

    // Before the Debug cut of one port data event read at `at`, with the Debug line buffer
    // as it stands: true when the Debug cut's lines stand for the plot's (hand each one's
    // numbers to add_numbers), false when the plot cuts its own in finish().
    bool begin(const LineCutter& debug, bool show_plot, TimePoint at);
    // The numbers of one line of the event (those past the last channel are left out, said
    // once in the Monitor log until the plot starts afresh).
    void add_numbers(std::span<const double> numbers);
    // After the Debug cut: the plot's own cut when it did not share it.
    void finish(std::span<const uint8_t> bytes, const LineCutter& debug, bool show_plot,
                bool shared);
    // The port opened: every channel and the unfinished line go.
    void reset(const LineCutter& debug);
    // The Debug line buffer is about to be cleared: the plot keeps its unfinished line.
    void part_from(const LineCutter& debug);
    // Once a frame: the outcome of an export that has ended, to the status line.
    void finish_export();

    const PortLink& link_;
    SessionLog& log_;
    StatusLine& status_;
    plot::SeriesStore series_;
    plot::ViewState view_;
    PlotExport export_;
    LineCutter line_buffer_;
    // True while line_buffer_ would equal the Debug line buffer; then line_buffer_ is not fed
    // and the Debug cut serves both.
    bool follows_debug_ = true;
    TimePoint at_{};   // when the worker read the port data being handled
    double time_ = -1; // its seconds since the time base, once a line had numbers
    std::vector<double> numbers_;
};

} // namespace velmora::session
