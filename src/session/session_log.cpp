#include "session/session_log.hpp"

#include "base/utf8.hpp"
#include "text/decoder.hpp"
#include "text/line_cutter.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

SessionLog::SessionLog(const Clock& clock, const PortLink& link,
                       const config::SessionConfig& settings, Recording& recording)
    : clock_(clock), link_(link), settings_(settings), recording_(recording), stamper_(clock) {}

void SessionLog::set_paused(bool on) {
    if (on == paused_) return;
    paused_ = on;
    if (on) return;
    append_monitor(LogKind::INFO,
                   texts::format(texts::Msg1::PauseSkipped, std::to_string(skipped_)));
    skipped_ = 0;
}

// A recording takes every Monitor entry, also the received data the pause keeps out of the
// log.
void SessionLog::add_monitor(LogEntry entry) {
    recording_.add_entry(entry);
    if (entry.kind == LogKind::RX && paused_) return;
    monitor_.push(std::move(entry));
}

void SessionLog::append_monitor(LogKind kind, std::string body) {
    LogEntry e;
    e.kind = kind;
    e.time = stamp_at(clock_.now());
    e.body = std::move(body);
    add_monitor(std::move(e));
}

void SessionLog::append_debug(LogKind kind, std::string body) {
    if (kind == LogKind::RX && paused_) return;
    debug_.append(kind, std::move(body), stamp_at(clock_.now()), paused_);
}

void SessionLog::add_sent(std::string shown, std::span<const uint8_t> bytes) {
    LogEntry e;
    e.kind = LogKind::TX;
    e.time = stamp_at(clock_.now());
    e.body = std::move(shown);
    e.bytes.assign(bytes.begin(), bytes.end());
    recording_.add_entry(e);
    monitor_.push(e);
    debug_.push(std::move(e));
}

void SessionLog::add_info_at(std::string body, TimePoint at) {
    LogEntry e;
    e.kind = LogKind::INFO;
    e.time = stamp_at(at);
    e.body = std::move(body);
    add_monitor(std::move(e));
}

// The recording takes the chunk whatever the pause: as it is shown, or its bytes.
void SessionLog::take_chunk(LogEntry entry, std::size_t n) {
    recording_.add_bytes(entry.bytes);
    if (paused_)
        skipped_ += n;
    else
        note_form(entry);
    add_monitor(std::move(entry));
}

void SessionLog::take_line(LogEntry entry) {
    if (paused_) return;
    note_form(entry);
    debug_.push(std::move(entry));
}

void SessionLog::note_form(const LogEntry& e) {
    if (!e.form.hex && (e.form.encoding != encoding_ || e.form.ansi != ansi_)) stale_ = true;
}

void SessionLog::clear_debug() {
    debug_.clear();
    unfinished_.reset();
}

std::string SessionLog::render_monitor() const {
    return render_log(monitor_);
}

std::string SessionLog::render_debug() const {
    return render_log(debug_);
}

// The time since the opening, or with "显示本地时间" the local time of day.
const std::string& SessionLog::stamp_at(TimePoint at) {
    return stamper_.stamp(at, link_.time_base(), settings_.local_time);
}

// The received entries are made again as the stage would have made them from the same bytes:
// the Monitor chunks decoded as one stream, the Debug lines cut again from their raw bytes (so
// lines received under UTF-16 and shown as UTF-8, or the other way round, come out as lines),
// each new line in the place and with the time stamp of the entry its end was in. Hex entries
// stay hex dumps and numbers stay where they were asked for: those switches act on new entries.
void SessionLog::reshape(text::Encoding encoding, bool ansi) {
    encoding_ = encoding;
    ansi_ = ansi;
    stale_ = false;
    const text::EscapeMode mode = ansi ? text::EscapeMode::Interpret : text::EscapeMode::Show;

    text::Decoder decoder(encoding);
    text::AnsiParser escapes(mode);
    std::string decoded;
    monitor_.rewrite([&](LogEntry& e) {
        if (e.kind != LogKind::RX) return;
        if (e.form.hex) {
            // The live stage starts the text afresh after hex dumps, and so does this.
            decoder.reset();
            escapes.reset();
            return;
        }
        decoded.clear();
        decoder.decode(e.bytes, decoded);
        text::StyledText shown;
        escapes.feed(decoded, shown);
        e.body = std::move(shown.text);
        e.runs = std::move(shown.runs);
        e.form.encoding = encoding;
        e.form.ansi = ansi;
    });

    std::deque<LogEntry> old = debug_.take_all();
    std::deque<LogEntry> lines;
    text::AnsiParser line_escapes(mode);
    // Between encodings that agree on CR and LF the lines stay what they were: each is decoded
    // again on its own (a character cut by the longest line going on into the next). Otherwise
    // they are cut again from the raw bytes.
    bool same_lines = text::is_ascii_compatible(encoding);
    for (const LogEntry& e : old)
        if (e.kind == LogKind::RX && !text::is_ascii_compatible(e.form.encoding))
            same_lines = false;
    if (same_lines) {
        text::Decoder line_decoder(encoding);
        std::string text;
        for (LogEntry& e : old) {
            if (e.kind != LogKind::RX) {
                lines.push_back(std::move(e));
                continue;
            }
            const std::span<const uint8_t> bytes = e.line_bytes();
            const bool ended = e.form.line_begin + e.form.line_size < e.bytes.size();
            text.clear();
            line_decoder.decode(bytes, text);
            if (ended) line_decoder.flush(text);
            const text::Line line{text, bytes, e.bytes};
            lines.push_back(line_entry(line, line_escapes, std::move(e.time), encoding, e.form.hex,
                                       e.form.numbers, nullptr));
        }
    } else {
        text::LineCutter cut(encoding);
        const LogEntry* last_rx = nullptr;
        for (LogEntry& e : old) {
            if (e.kind != LogKind::RX) {
                lines.push_back(std::move(e));
                continue;
            }
            // What ended no line before the first line went with the lines before it.
            std::span<const uint8_t> raw(e.bytes);
            if (!last_rx) raw = raw.subspan(e.form.line_begin);
            cut.feed(raw, [&](const text::Line& line) {
                lines.push_back(line_entry(line, line_escapes, e.time, encoding, e.form.hex,
                                           e.form.numbers, nullptr));
            });
            last_rx = &e;
        }
        // Bytes of the log that end no line in the new encoding (an odd byte of UTF-16) still
        // show, as a line of their own at the end.
        if (last_rx && !cut.pending_bytes().empty()) {
            const auto pending = cut.pending_bytes();
            const text::Line rest{cut.pending_text(), pending, pending};
            lines.push_back(line_entry(rest, line_escapes, last_rx->time, encoding,
                                       last_rx->form.hex, last_rx->form.numbers, nullptr));
        }
    }
    debug_.replace(std::move(lines));
}

} // namespace velmora::session
