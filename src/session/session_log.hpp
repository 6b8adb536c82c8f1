// The logs of a session: the Monitor log (every received chunk, every send, every message of
// the program) and the Debug log (received data cut into lines, and every send), the pause
// flag that keeps received data out of both, and the Debug line buffer that cuts the lines.
//
// Entries are stamped when they are made, against the port's time base or, with
// `local_time`, with the local time of day, and never change afterwards: display switches
// only affect new entries. Any feature appends through the two
// append rules; received data reaches the logs only through the session's event pump.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config/schema.hpp"
#include "session/clock.hpp"
#include "session/line_cutter.hpp"
#include "session/log.hpp"
#include "session/port_link.hpp"
#include "session/recording.hpp"

namespace velmora::session {

class SessionLog {
  public:
    // Reads `hex_mode`, `dbg_hex`, `dbg_parse` and `local_time` from `settings` whenever an
    // entry is made. Every Monitor entry, and the received bytes, go to `recording` too.
    SessionLog(const Clock& clock, const PortLink& link, const config::SessionConfig& settings,
               Recording& recording);

    const Log& monitor() const { return monitor_; }
    const Log& debug() const { return debug_; }

    // "暂停接收": received data is not logged (it is still counted, answered and plotted).
    bool paused() const { return paused_; }
    void set_paused(bool on) { paused_ = on; }

    // Both append rules: RX entries are dropped while paused; the oldest entry goes when full.
    void append_monitor(LogKind kind, std::string body);
    void append_debug(LogKind kind, std::string body);
    void clear_monitor() { monitor_.clear(); }

    // "[time] TAG body\n" for every Monitor entry / every Debug entry, oldest first (the
    // layout of a saved log, render_log()).
    std::string render_monitor() const;
    std::string render_debug() const;

  private:
    friend class Session; // the event pump, and clearing the Debug log (the plot's cut follows it)

    // One port data event read at `at`: the Monitor entry (text or hex dump).
    void add_chunk(std::span<const uint8_t> bytes, TimePoint at);
    // Cuts `bytes` into Debug lines; `on_line(raw)` is called for each complete one, in order.
    template <class OnLine> void cut_lines(std::span<const uint8_t> bytes, OnLine&& on_line) {
        line_buffer_.feed(bytes, on_line);
    }
    // Whether the Debug entry of a line wants the numbers in it (add_line's `numbers`).
    bool wants_numbers() const { return settings_.dbg_parse && !paused_; }
    // The Debug entry of one line read at `at`; `numbers` are the line's numbers when
    // wants_numbers().
    void add_line(std::span<const uint8_t> raw, std::span<const double> numbers, TimePoint at);
    // An INFO entry stamped at `at` (the opening: it carries the new time base's zero).
    void add_info_at(std::string body, TimePoint at);
    // "清空收发区": the Debug entries and the partly received line go.
    void clear_debug();
    const LineCutter& line_buffer() const { return line_buffer_; }

    // The time stamp text for `at`, formatted once per distinct millisecond.
    const std::string& stamp_at(TimePoint at);
    // Marks a local time of day in stamp_ms_, so that switching the kind of stamp always
    // formats anew.
    static constexpr uint64_t local_stamp_bit = uint64_t{1} << 63;

    const Clock& clock_;
    const PortLink& link_;
    const config::SessionConfig& settings_;
    Recording& recording_;
    Log monitor_;
    Log debug_;
    LineCutter line_buffer_;
    bool paused_ = false;
    uint64_t stamp_ms_ = 0;
    std::string stamp_text_;
    // The last wall-clock second converted to local time, and its milliseconds of the day.
    WallTime wall_second_{};
    bool wall_second_known_ = false;
    uint64_t wall_second_ms_ = 0;
};

// Milliseconds from `time_base` to `at`, truncated (0 before it).
uint64_t ms_between(TimePoint time_base, TimePoint at);

} // namespace velmora::session
