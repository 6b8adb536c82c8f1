// The session's side of the Modbus master: manual requests, the poll tick and the handling of
// the answers the worker collects. Frames and texts come from the codec; timing and state
// live here.
#include "session/session.hpp"

#include <algorithm>

#include "modbus/master.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

void Session::send_modbus_request() {
    if (!open) {
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    const auto& function = modbus::modbus_function(mb_func_idx);
    auto frame = modbus::build_request(mb_slave, function.code, mb_addr, mb_qty, mb_write_value);
    mb_pending_slave = mb_slave;
    mb_pending_function = function.code;
    append_monitor(LogKind::TX, modbus::request_log_text(function, frame));
    tx_bytes += frame.size();
    send_command(serial::ModbusRequestCommand{std::move(frame)});
}

void Session::modbus_poll_tick() {
    if (!mb_auto_poll || !open) return;
    // One poll at a time: the next waits until the last has been answered or has timed out,
    // so a slave slower than the interval never builds a queue of requests.
    if (worker_ && worker_->poll_in_flight()) return;
    const auto& function = modbus::modbus_function(mb_func_idx);
    if (!modbus::is_read_function(function.code)) {
        mb_auto_poll = false;
        return;
    }
    // Capped like the other intervals: a stored value of years is simply never reached.
    uint64_t ms =
        std::min<uint64_t>(modbus::effective_poll_interval_ms(mb_interval_ms), 100'000'000'000);
    TimePoint now = clock().now();
    if (now - mb_last_poll < std::chrono::milliseconds(static_cast<int64_t>(ms))) return;
    mb_last_poll = now;
    auto frame = modbus::build_request(mb_slave, function.code, mb_addr, mb_qty, mb_write_value);
    mb_pending_slave = mb_slave;
    mb_pending_function = function.code;
    // Polled requests are neither logged nor counted.
    send_command(serial::ModbusRequestCommand{std::move(frame), true});
}

void Session::on_modbus_response(std::span<const uint8_t> bytes) {
    auto line = modbus::result_line(bytes, mb_pending_slave, mb_pending_function);
    mb_last_result = std::move(line.text);
    mb_last_result_failed = line.failed;
}

} // namespace velmora::session
