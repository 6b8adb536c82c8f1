// Sending without a click: the timed send, quick commands, batch send and the auto-reply.
// Every timer here has frame granularity: the frame loop calls the ticks once per frame.
#include "session/session.hpp"

#include <algorithm>

#include "session/batch_lines.hpp"

namespace velmora::session {

namespace {

// Intervals below 10 ms count as 10 ms. A hand-edited file may store any 64-bit value;
// beyond about three years the interval is simply never reached, so it is capped there to keep
// the clock arithmetic inside its range.
std::chrono::steady_clock::duration interval_of(uint64_t ms) {
    constexpr uint64_t cap = 100'000'000'000;
    return std::chrono::milliseconds(static_cast<int64_t>(std::clamp<uint64_t>(ms, 10, cap)));
}

} // namespace

void Session::timed_send_tick() {
    if (!auto_send || !open) return;
    TimePoint now = clock().now();
    if (now - auto_send_clock < interval_of(auto_interval_ms)) return;
    auto_send_clock = now;
    send_input();
}

void Session::send_quick(size_t position) {
    if (position >= quick.size()) return;
    // Copy: sending may not touch the list, but the command must outlive any change to it.
    config::QuickCmd cmd = quick[position];
    send_and_remember(cmd.data, cmd.hex);
}

void Session::start_batch() {
    if (!open) {
        set_status("串口未打开", true);
        return;
    }
    batch_lines = cut_batch_lines(batch_text);
    if (batch_lines.empty()) {
        batch_running = false; // nothing left to run: a batch that was going ends here
        set_status("批量内容为空", true);
        return;
    }
    batch_pos = 0;
    batch_running = true;
    // Due at once: as if the last line went out one interval ago. The clock starts far from
    // its epoch, so this never lands before it.
    batch_clock = clock().now() - interval_of(batch_interval_ms);
}

void Session::stop_batch() { batch_running = false; }

void Session::batch_tick() {
    if (!batch_running || !open) return;
    if (batch_pos >= batch_lines.size()) {
        batch_running = false;
        return;
    }
    TimePoint now = clock().now();
    if (now - batch_clock < interval_of(batch_interval_ms)) return;
    batch_clock = now;
    std::string line = batch_lines[batch_pos];
    ++batch_pos; // before sending: a line that fails is skipped, not retried
    core_send(line, send_hex);
}

std::pair<size_t, size_t> Session::batch_progress() const {
    return {std::min(batch_pos, batch_lines.size()), batch_lines.size()};
}

void Session::auto_reply_line() {
    if (!auto_reply || !open) return;
    core_send(auto_reply_text, auto_reply_hex);
}

} // namespace velmora::session
