// The two logs of a session: bounded queues of entries, oldest first.
//
// An entry never changes once made: its time stamp and body are rendered when it is added,
// so drawing never formats anything and display switches only affect new entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace velmora::session {

enum class LogKind {
    RX,   // received data
    TX,   // data handed to the worker for sending
    INFO, // a message of the program (Monitor log only)
};

std::string_view log_tag(LogKind kind); // "RX", "TX", "INFO"

// One entry as a saved log and a recording hold it: "[time] TAG body" and a line feed,
// appended to `out`.
void append_log_line(std::string& out, std::string_view time, LogKind kind, std::string_view body);

struct LogEntry {
    std::string time; // HH:MM:SS.mmm since the time base, or the local time of day
    std::string body;
    LogKind kind = LogKind::INFO;
};

// "HH:MM:SS.mmm" for a number of milliseconds; hours are not wrapped and may grow past two
// digits (100:00:00.000 after 100 hours).
std::string format_timestamp(uint64_t ms);

class Log;

// The text of a saved log: "[time] TAG body\n" for every entry, oldest first, UTF-8, with no
// header (a body that holds line breaks spreads over several lines).
std::string render_log(const Log& log);

class Log {
  public:
    static constexpr size_t max_entries = 5000;

    // Adds an entry, dropping the oldest one when the log is full. Returns false (and adds
    // nothing) for an RX entry while `paused` is set.
    bool append(LogKind kind, std::string body, std::string time, bool paused);
    void clear() { entries_.clear(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const LogEntry& operator[](size_t i) const { return entries_[i]; }
    const LogEntry& back() const { return entries_.back(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Counts every entry ever added; lets views notice new entries even when the size stays
    // at the maximum.
    uint64_t added() const { return added_; }

  private:
    std::deque<LogEntry> entries_;
    uint64_t added_ = 0;
};

} // namespace velmora::session
