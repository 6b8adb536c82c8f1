#include "session/modbus_master.hpp"

#include <algorithm>

#include "modbus/master.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

ModbusMaster::ModbusMaster(const Clock& clock, TimePoint created, PortLink& link, SessionLog& log,
                           StatusLine& status, const config::SessionConfig& settings,
                           const PanelInput& input)
    : clock_(clock), link_(link), log_(log), status_(status), settings_(settings), input_(input),
      last_poll_(created) {}

void ModbusMaster::send_request() {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    const auto& s = settings_;
    const auto& function = modbus::modbus_function(s.mb_func_idx);
    auto frame = modbus::build_request(s.mb_slave, function.code, s.mb_addr, s.mb_qty,
                                       input_.mb_write_value);
    pending_slave_ = s.mb_slave;
    pending_function_ = function.code;
    log_.append_monitor(LogKind::TX, modbus::request_log_text(function, frame));
    link_.modbus_request(std::move(frame), false);
}

namespace {

// The poll interval: at least the codec's minimum, and capped like the other intervals (a
// stored value of years is simply never reached).
std::chrono::milliseconds poll_interval(uint64_t stored_ms) {
    const uint64_t ms =
        std::min<uint64_t>(modbus::effective_poll_interval_ms(stored_ms), 100'000'000'000);
    return std::chrono::milliseconds(static_cast<int64_t>(ms));
}

} // namespace

void ModbusMaster::poll_tick() {
    if (!polling_ || !link_.is_open()) return;
    // One poll at a time: the next waits until the last has been answered or has timed out,
    // so a slave slower than the interval never builds a queue of requests.
    if (link_.poll_in_flight()) return;
    const auto& s = settings_;
    const auto& function = modbus::modbus_function(s.mb_func_idx);
    if (!modbus::is_read_function(function.code)) {
        polling_ = false;
        return;
    }
    TimePoint now = clock_.now();
    if (now - last_poll_ < poll_interval(s.mb_interval_ms)) return;
    last_poll_ = now;
    auto frame = modbus::build_request(s.mb_slave, function.code, s.mb_addr, s.mb_qty,
                                       input_.mb_write_value);
    pending_slave_ = s.mb_slave;
    pending_function_ = function.code;
    // Polled requests are counted as sent, like every byte that goes to the port, but not
    // logged.
    link_.modbus_request(std::move(frame), true);
}

std::optional<TimePoint> ModbusMaster::next_deadline() const {
    if (!polling_ || !link_.is_open()) return std::nullopt;
    return last_poll_ + poll_interval(settings_.mb_interval_ms);
}

void ModbusMaster::on_response(std::span<const uint8_t> bytes) {
    auto line = modbus::result_line(bytes, pending_slave_, pending_function_);
    last_result_ = std::move(line.text);
    last_result_failed_ = line.failed;
    ++answers_;
}

} // namespace velmora::session
