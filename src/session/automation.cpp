// Sending without a click: the timed send, quick commands, batch send and the auto-reply.
// Every timer here has frame granularity: the frame loop calls the ticks once per frame.
// The sends that no click asks for (timed send, batch lines, auto-reply) are dropped while
// the worker still holds a full queue of writes (a device that reads slowly or not at all),
// so their queue, and the memory it takes, stays bounded.
#include "session/session.hpp"

#include <algorithm>

#include "modbus/master.hpp"
#include "session/batch_lines.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

// Intervals below 10 ms count as 10 ms. A hand-edited file may store any 64-bit value;
// beyond about three years the interval is simply never reached, so it is capped there to keep
// the clock arithmetic inside its range.
std::chrono::steady_clock::duration interval_of(uint64_t ms) {
    constexpr uint64_t cap = 100'000'000'000;
    return std::chrono::milliseconds(static_cast<int64_t>(std::clamp<uint64_t>(ms, 10, cap)));
}

// Whether the timer whose last send was due at `last_due` is due `now`; if so, moves
// `last_due` to this send's due time. Frames come about every 30 ms, so a send goes out a
// little after it was due; counting the next interval from that frame would add the lateness
// to every interval (a 100 ms timer at about 8 sends a second). The next send is due one
// interval after this one was due, so the average rate is the one set. A timer more than one
// interval behind (switched on after a pause, the port closed for a while, a modal dialog)
// does not catch up with a burst: this send is due now and the next one interval later.
bool take_due(TimePoint& last_due, TimePoint now, std::chrono::steady_clock::duration interval) {
    if (now - last_due < interval) return false;
    const TimePoint due = last_due + interval;
    last_due = now - due > interval ? now : due;
    return true;
}

} // namespace

void Session::timed_send_tick() {
    if (!auto_send || !open) return;
    if (!take_due(auto_send_clock, clock().now(), interval_of(auto_interval_ms))) return;
    if (!automatic_send_allowed()) return;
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
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    batch_lines = cut_batch_lines(batch_text);
    if (batch_lines.empty()) {
        batch_running = false; // nothing left to run: a batch that was going ends here
        set_status(std::string(texts::text(texts::Msg::BatchEmpty)), true);
        return;
    }
    batch_pos = 0;
    batch_running = true;
    // Due at once: as if the last line went out one interval ago. The clock starts far from
    // its epoch, so this never lands before it.
    batch_clock = clock().now() - interval_of(batch_interval_ms);
}

void Session::stop_batch() {
    batch_running = false;
}

void Session::batch_tick() {
    if (!batch_running || !open) return;
    if (batch_pos >= batch_lines.size()) {
        batch_running = false;
        return;
    }
    if (!take_due(batch_clock, clock().now(), interval_of(batch_interval_ms))) return;
    std::string line = batch_lines[batch_pos];
    ++batch_pos; // before sending: a line that fails is skipped, not retried
    if (!automatic_send_allowed()) return;
    core_send(line, send_hex);
}

std::optional<TimePoint> Session::next_deadline() const {
    std::optional<TimePoint> next;
    auto take = [&](TimePoint due) {
        if (!next || due < *next) next = due;
    };
    if (!open) return next; // every timer waits for an open port
    if (auto_send) take(auto_send_clock + interval_of(auto_interval_ms));
    if (batch_running)
        take(batch_pos >= batch_lines.size() ? batch_clock
                                             : batch_clock + interval_of(batch_interval_ms));
    if (mb_auto_poll) {
        // A poll still in flight ends with a worker event (or with the port's close); the
        // next is due one interval after the last was sent either way.
        const uint64_t ms =
            std::min<uint64_t>(modbus::effective_poll_interval_ms(mb_interval_ms), 100'000'000'000);
        take(mb_last_poll + std::chrono::milliseconds(static_cast<int64_t>(ms)));
    }
    return next;
}

std::pair<size_t, size_t> Session::batch_progress() const {
    return {std::min(batch_pos, batch_lines.size()), batch_lines.size()};
}

void Session::auto_reply_line() {
    if (!auto_reply || !open) return;
    if (!automatic_send_allowed()) return;
    core_send(auto_reply_text, auto_reply_hex);
}

bool Session::automatic_send_allowed() {
    const size_t queued = worker_ ? worker_->queued_write_bytes() : 0;
    if (dropping_automatic_) {
        if (queued > 0) return false;
        dropping_automatic_ = false; // drained: automatic sends go out again
    }
    if (queued < auto_send_queue_limit) return true;
    dropping_automatic_ = true;
    set_status(std::string(texts::text(texts::Msg::AutoSendDropped)), true);
    return false;
}

} // namespace velmora::session
