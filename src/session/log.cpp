#include "session/log.hpp"

#include <cstdio>
#include <utility>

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

std::string render_log(const Log& log) {
    std::string out;
    size_t total = 0;
    for (const auto& e : log) total += e.time.size() + e.body.size() + 10;
    out.reserve(total);
    for (const auto& e : log) append_saved_line(out, e);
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

void append_saved_line(std::string& out, const LogEntry& entry) {
    out += '[';
    out += entry.time;
    out += "] ";
    out += log_tag(entry.kind);
    out += ' ';
    out += entry.body;
    out += '\n';
}

bool Log::append(LogKind kind, std::string body, std::string time, bool paused) {
    if (kind == LogKind::RX && paused) return false;
    LogEntry e;
    e.time = std::move(time);
    e.body = std::move(body);
    e.kind = kind;
    push(std::move(e));
    return true;
}

void Log::push(LogEntry entry) {
    if (entries_.size() >= max_entries) entries_.pop_front();
    entries_.push_back(std::move(entry));
    ++added_;
}

void Log::replace(std::deque<LogEntry> entries) {
    while (entries.size() > max_entries) entries.pop_front();
    entries_ = std::move(entries);
    added_ += entries_.size();
}

} // namespace velmora::session
