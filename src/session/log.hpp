// The two logs of a session: bounded queues of entries, oldest first.
//
// An entry's time stamp and body are rendered when it is added, so drawing never formats
// anything and the display switches (hex, numbers) only affect new entries. A received or sent
// entry also keeps the bytes that went over the line, so its hex view is always those bytes,
// and the text of received entries can be made again from them when the user picks another
// encoding or switches the escape colours (SessionLog::reshape); nothing else ever changes an
// entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ansi.hpp"
#include "text/encoding.hpp"

namespace velmora::session {

enum class LogKind {
    RX,   // received data
    TX,   // data handed to the worker for sending
    INFO, // a message of the program (Monitor log only)
};

std::string_view log_tag(LogKind kind); // "RX", "TX", "INFO"

// How the body of a received entry was made from its bytes.
struct EntryForm {
    // A Debug entry's bytes are the raw bytes of its line (text::Line::raw): what ended no line
    // before it, the line, its line end. The line itself is bytes[line_begin, +line_size).
    // Other entries: the whole of bytes.
    uint32_t line_begin = 0;
    uint32_t line_size = 0;
    text::Encoding encoding = text::Encoding::Utf8; // the text was decoded from it
    bool ansi = true; // escape sequences were interpreted (colours), not shown
    bool hex = false; // the body is the hex dump of the line's bytes
    bool numbers = false; // made with "解析行内数值": the body ends with the line's numbers, if any
};

struct LogEntry {
    std::string time; // HH:MM:SS.mmm since the time base, or the local time of day
    std::string body;
    LogKind kind = LogKind::INFO;
    // RX and TX: the bytes as they went over the line (empty for INFO).
    std::vector<uint8_t> bytes;
    // The colours of the body (escape sequences, control characters' marks); empty: all of it
    // in the default colour. Never used with a hex body.
    std::vector<text::StyleRun> runs;
    EntryForm form;

    // The bytes the entry shows: a Debug line without its line end, anything else whole.
    std::span<const uint8_t> line_bytes() const {
        if (form.line_size == 0 && form.line_begin == 0) return bytes;
        return std::span<const uint8_t>(bytes).subspan(form.line_begin, form.line_size);
    }
};

// "HH:MM:SS.mmm" for a number of milliseconds; hours are not wrapped and may grow past two
// digits (100:00:00.000 after 100 hours).
std::string format_timestamp(uint64_t ms);

// One entry as "保存日志..." writes it: "[" time "] " tag " " body, then a line feed. The one
// layout of every log file the program writes (saved logs and recordings).
void append_saved_line(std::string& out, const LogEntry& entry);

class Log;

// The text of a saved log: append_saved_line() for every entry, oldest first, UTF-8, with no
// header (a body that holds line breaks spreads over several lines).
std::string render_log(const Log& log);

class Log {
  public:
    static constexpr size_t max_entries = 5000;

    // Adds an entry, dropping the oldest one when the log is full. Returns false (and adds
    // nothing) for an RX entry while `paused` is set.
    bool append(LogKind kind, std::string body, std::string time, bool paused);
    // Adds an entry made elsewhere (received data, a send with its bytes), dropping the oldest
    // one when the log is full.
    void push(LogEntry entry);
    void clear() { entries_.clear(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const LogEntry& operator[](size_t i) const { return entries_[i]; }
    const LogEntry& back() const { return entries_.back(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Counts every entry ever added; lets views notice new entries even when the size stays
    // at the maximum. Rewriting the log counts each of its entries as added anew.
    uint64_t added() const { return added_; }

    // Replaces every entry (at most max_entries are kept, the newest); counted as added.
    void replace(std::deque<LogEntry> entries);
    // Calls `edit(LogEntry&)` for every entry, oldest first; counted as added anew.
    template <class Edit> void rewrite(Edit&& edit) {
        for (LogEntry& e : entries_) edit(e);
        added_ += entries_.size();
    }
    // Takes the entries out, leaving the log empty (the count of added entries stays).
    std::deque<LogEntry> take_all() { return std::exchange(entries_, {}); }

  private:
    std::deque<LogEntry> entries_;
    uint64_t added_ = 0;
};

} // namespace velmora::session
