// The logs of a session: the Monitor log (every received chunk, every send, every message of
// the program) and the Debug log (received data cut into lines, and every send), the pause
// flag that keeps received data out of both, and the Debug log's unfinished line.
//
// Entries are stamped when they are made, against the port's time base or, with
// `local_time`, with the local time of day. Received entries come ready made from the
// session's receive stage (session/receive_stage.hpp) with the bytes they were made from; when
// the user picks another encoding or switches "ANSI颜色", their text is made again from those
// bytes (the Debug log's lines cut again), so text received under the wrong choice can be read
// after the fact. The hex, number and time switches act on new entries only. Every Monitor
// entry, and the received bytes, also go to the session's recording as they are made. Any
// feature appends through the two append rules; received data reaches the logs only through
// the session's event pump. User-interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/schema.hpp"
#include "session/clock.hpp"
#include "session/log.hpp"
#include "session/port_link.hpp"
#include "session/receive_stage.hpp"
#include "session/recording.hpp"
#include "session/time_stamp.hpp"
#include "text/encoding.hpp"

namespace velmora::session {

class SessionLog {
  public:
    // Reads `local_time` from `settings` whenever it stamps an entry. Every Monitor entry, and
    // the received bytes, go to `recording` too.
    SessionLog(const Clock& clock, const PortLink& link, const config::SessionConfig& settings,
               Recording& recording);

    const Log& monitor() const { return monitor_; }
    const Log& debug() const { return debug_; }

    // "暂停接收": received data is not logged (it is still counted, answered and plotted).
    // Switching it off adds one INFO entry with the bytes that were left out meanwhile.
    bool paused() const { return paused_; }
    void set_paused(bool on);
    // Bytes received and left out of the logs since the pause began (0 while not paused).
    uint64_t skipped_bytes() const { return skipped_; }

    // Both append rules: RX entries are dropped while paused; the oldest entry goes when full.
    void append_monitor(LogKind kind, std::string body);
    void append_debug(LogKind kind, std::string body);
    // A send: the TX entry `shown` in both logs, with the bytes that went out.
    void add_sent(std::string shown, std::span<const uint8_t> bytes);
    void clear_monitor() { monitor_.clear(); }

    // The Debug log's last row while a line has not ended; nothing while paused.
    const std::optional<UnfinishedLine>& unfinished() const {
        return paused_ ? no_line_ : unfinished_;
    }

    // "[time] TAG body\n" for every Monitor entry / every Debug entry, oldest first (the
    // layout of a saved log, render_log()).
    std::string render_monitor() const;
    std::string render_debug() const;

  private:
    friend class Session; // the event pump, and clearing the Debug log

    // A read's Monitor entry; `n` bytes were read (counted as left out while paused).
    void take_chunk(LogEntry entry, std::size_t n);
    // A line's Debug entry.
    void take_line(LogEntry entry);
    void set_unfinished(std::optional<UnfinishedLine> line) { unfinished_ = std::move(line); }
    // An INFO entry stamped at `at` (the opening: it carries the new time base's zero).
    void add_info_at(std::string body, TimePoint at);
    // "清空收发区": the Debug entries and the unfinished line go.
    void clear_debug();
    // The text of every received entry made again in `encoding`, with escapes interpreted or
    // shown, from its bytes; the Debug log's lines are cut again. Entries made from now on are
    // expected in this form.
    void reshape(text::Encoding encoding, bool ansi);
    // A received entry in another form than the last reshape's has come since.
    bool stale() const { return stale_; }

    // The time stamp text for `at`, formatted once per distinct millisecond.
    const std::string& stamp_at(TimePoint at);
    void note_form(const LogEntry& e);
    // An entry of the Monitor log, also recorded (RX entries while paused are recorded only).
    void add_monitor(LogEntry entry);

    const Clock& clock_;
    const PortLink& link_;
    const config::SessionConfig& settings_;
    Recording& recording_;
    Log monitor_;
    Log debug_;
    std::optional<UnfinishedLine> unfinished_;
    const std::optional<UnfinishedLine> no_line_;
    bool paused_ = false;
    uint64_t skipped_ = 0;
    text::Encoding encoding_ = text::Encoding::Utf8;
    bool ansi_ = true;
    bool stale_ = false;
    TimeStamper stamper_;
};

} // namespace velmora::session
