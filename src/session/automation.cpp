#include "session/automation.hpp"

#include <algorithm>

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

Automation::Automation(const Clock& clock, TimePoint created, PortLink& link, SendPipeline& sender,
                       StatusLine& status, config::SessionConfig& settings, const PanelInput& input)
    : clock_(clock), link_(link), sender_(sender), status_(status), settings_(settings),
      input_(input), timed_send_due_(created), batch_due_(created) {}

void Automation::timed_send_tick() {
    if (!settings_.auto_send || !link_.is_open()) return;
    if (!take_due(timed_send_due_, clock_.now(), interval_of(settings_.auto_interval_ms))) return;
    if (!automatic_send_allowed()) return;
    sender_.send_input();
}

void Automation::send_quick(size_t position) {
    if (position >= settings_.quick.size()) return;
    // Copy: sending may not touch the list, but the command must outlive any change to it.
    config::QuickCmd cmd = settings_.quick[position];
    sender_.send_and_remember(cmd.data, cmd.hex);
}

void Automation::remove_quick(size_t position) {
    auto& quick = settings_.quick;
    if (position < quick.size()) quick.erase(quick.begin() + static_cast<std::ptrdiff_t>(position));
}

void Automation::start_batch() {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    batch_lines_ = cut_batch_lines(input_.batch_text);
    if (batch_lines_.empty()) {
        batch_running_ = false; // nothing left to run: a batch that was going ends here
        status_.set(std::string(texts::text(texts::Msg::BatchEmpty)), true);
        return;
    }
    batch_pos_ = 0;
    batch_running_ = true;
    // Due at once: as if the last line went out one interval ago. The clock starts far from
    // its epoch, so this never lands before it.
    batch_due_ = clock_.now() - interval_of(settings_.batch_interval_ms);
}

void Automation::stop_batch() {
    batch_running_ = false;
}

void Automation::batch_tick() {
    if (!batch_running_ || !link_.is_open()) return;
    if (batch_pos_ >= batch_lines_.size()) {
        batch_running_ = false;
        return;
    }
    if (!take_due(batch_due_, clock_.now(), interval_of(settings_.batch_interval_ms))) return;
    std::string line = batch_lines_[batch_pos_];
    ++batch_pos_; // before sending: a line that fails is skipped, not retried
    if (!automatic_send_allowed()) return;
    sender_.core_send(line, settings_.send_hex);
}

std::optional<TimePoint> Automation::next_deadline() const {
    std::optional<TimePoint> next;
    auto take = [&](TimePoint due) {
        if (!next || due < *next) next = due;
    };
    if (!link_.is_open()) return next; // every timer waits for an open port
    if (settings_.auto_send) take(timed_send_due_ + interval_of(settings_.auto_interval_ms));
    if (batch_running_)
        take(batch_pos_ >= batch_lines_.size()
                 ? batch_due_
                 : batch_due_ + interval_of(settings_.batch_interval_ms));
    return next;
}

std::pair<size_t, size_t> Automation::batch_progress() const {
    return {std::min(batch_pos_, batch_lines_.size()), batch_lines_.size()};
}

void Automation::on_line() {
    if (!settings_.auto_reply || !link_.is_open()) return;
    if (!automatic_send_allowed()) return;
    sender_.core_send(settings_.auto_reply_text, settings_.auto_reply_hex);
}

bool Automation::automatic_send_allowed() {
    const size_t queued = link_.queued_write_bytes();
    if (dropping_automatic_) {
        if (queued > 0) return false;
        dropping_automatic_ = false; // drained: automatic sends go out again
    }
    if (queued < auto_send_queue_limit) return true;
    dropping_automatic_ = true;
    status_.set(std::string(texts::text(texts::Msg::AutoSendDropped)), true);
    return false;
}

} // namespace velmora::session
