#include "session/session_log.hpp"

#include "base/local_time.hpp"
#include "base/utf8.hpp"
#include "plot/numbers.hpp"
#include "session/hex_text.hpp"

namespace velmora::session {

namespace {

std::string_view as_text(std::span<const uint8_t> raw) {
    return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

} // namespace

uint64_t ms_between(TimePoint time_base, TimePoint at) {
    auto d = at - time_base;
    if (d.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

SessionLog::SessionLog(const Clock& clock, const PortLink& link,
                       const config::SessionConfig& settings, Recording& recording)
    : clock_(clock), link_(link), settings_(settings), recording_(recording) {}

// A recording takes every Monitor entry, also the received data the pause keeps out of the
// log.
void SessionLog::append_monitor(LogKind kind, std::string body) {
    const std::string& stamp = stamp_at(clock_.now());
    recording_.add_entry(stamp, kind, body);
    if (kind == LogKind::RX && paused_) return;
    monitor_.append(kind, std::move(body), stamp, paused_);
}

void SessionLog::append_debug(LogKind kind, std::string body) {
    if (kind == LogKind::RX && paused_) return;
    debug_.append(kind, std::move(body), stamp_at(clock_.now()), paused_);
}

void SessionLog::add_info_at(std::string body, TimePoint at) {
    const std::string& stamp = stamp_at(at);
    recording_.add_entry(stamp, LogKind::INFO, body);
    monitor_.append(LogKind::INFO, std::move(body), stamp, paused_);
}

void SessionLog::clear_debug() {
    debug_.clear();
    line_buffer_.clear();
}

std::string SessionLog::render_monitor() const {
    return render_log(monitor_);
}

std::string SessionLog::render_debug() const {
    return render_log(debug_);
}

// The time since the opening, or with "显示本地时间" the local time of day. Entries come many
// to a millisecond in a flood, so the text is made once per distinct millisecond, and the
// calendar's conversion once per distinct second.
const std::string& SessionLog::stamp_at(TimePoint at) {
    uint64_t key;
    if (settings_.local_time) {
        using namespace std::chrono;
        const WallTime wall = clock_.wall_at(at);
        const auto second = floor<seconds>(wall);
        if (second != wall_second_ || !wall_second_known_) {
            wall_second_ = second;
            wall_second_known_ = true;
            wall_second_ms_ = base::local_ms_of_day(second);
        }
        const auto millis =
            static_cast<uint64_t>(duration_cast<milliseconds>(wall - second).count());
        key = (wall_second_ms_ + millis) | local_stamp_bit;
    } else {
        key = ms_between(link_.time_base(), at);
    }
    if (key != stamp_ms_ || stamp_text_.empty()) {
        stamp_ms_ = key;
        stamp_text_ = format_timestamp(key & ~local_stamp_bit);
    }
    return stamp_text_;
}

void SessionLog::add_chunk(std::span<const uint8_t> bytes, TimePoint at) {
    recording_.add_bytes(bytes);
    if (paused_ && !recording_.wants_entries()) return;
    std::string body = settings_.hex_mode ? hex_dump(bytes) : base::decode_utf8_lossy(bytes);
    const std::string& stamp = stamp_at(at);
    recording_.add_entry(stamp, LogKind::RX, body);
    if (paused_) return;
    monitor_.append(LogKind::RX, std::move(body), stamp, false);
}

void SessionLog::add_line(std::span<const uint8_t> raw, std::span<const double> numbers,
                          TimePoint at) {
    if (paused_) return;
    const bool annotate = settings_.dbg_parse && !numbers.empty();
    std::string body;
    if (settings_.dbg_hex) {
        // The hex view is taken from the decoded text: an invalid byte shows as EF BF BD.
        body = hex_dump(std::string_view(base::decode_utf8_lossy(raw)));
    } else {
        // One allocation for the line and its annotation; the text only grows when invalid
        // bytes become three-byte replacement characters.
        body.reserve(raw.size() + (annotate ? 8 + 12 * numbers.size() : 0));
        base::append_utf8_lossy(body, as_text(raw));
    }
    if (annotate) plot::append_numbers(body, numbers);
    debug_.append(LogKind::RX, std::move(body), stamp_at(at), false);
}

} // namespace velmora::session
