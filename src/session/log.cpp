#include "session/log.hpp"

#include <cstdio>

namespace velmora::session {

std::string_view log_tag(LogKind kind) {
    switch (kind) {
    case LogKind::RX:
        return "RX";
    case LogKind::TX:
        return "TX";
    case LogKind::INFO:
        return "INFO";
    }
    return "INFO";
}

void append_log_line(std::string& out, std::string_view time, LogKind kind, std::string_view body) {
    out += '[';
    out += time;
    out += "] ";
    out += log_tag(kind);
    out += ' ';
    out += body;
    out += '\n';
}

std::string render_log(const Log& log) {
    std::string out;
    size_t total = 0;
    for (const auto& e : log) total += e.time.size() + e.body.size() + 10;
    out.reserve(total);
    for (const auto& e : log) append_log_line(out, e.time, e.kind, e.body);
    return out;
}

std::string format_timestamp(uint64_t ms) {
    uint64_t hours = ms / 3'600'000;
    uint64_t minutes = (ms % 3'600'000) / 60'000;
    uint64_t seconds = (ms % 60'000) / 1000;
    uint64_t millis = ms % 1000;
    char buf[48];
    int n = std::snprintf(
        buf, sizeof buf, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(hours),
        static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
        static_cast<unsigned long long>(millis));
    return std::string(buf, static_cast<size_t>(n));
}

bool Log::append(LogKind kind, std::string body, std::string time, bool paused) {
    if (kind == LogKind::RX && paused) return false;
    if (entries_.size() >= max_entries) entries_.pop_front();
    entries_.push_back(LogEntry{std::move(time), std::move(body), kind});
    ++added_;
    return true;
}

} // namespace velmora::session
