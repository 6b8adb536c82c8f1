/*
 * Starts the serial worker on demand and passes commands to it and events back from it. Each
 * command goes through worker_for(), which creates the worker once and then returns the same one.
 * When the thread cannot be started, a failed open or close leaves an event in refused_, which
 * next_event() hands out like the worker's own.
 */
#include "session/port_link.hpp"

#include <system_error>
#include <utility>
#include <variant>

namespace velmora::session {

PortLink::PortLink(serial::WorkerOptions options, TimePoint created)
    : options_(std::move(options)), time_base_(created) {}

PortLink::~PortLink() {
    if (worker_) worker_->stop();
}

serial::WorkerLink* PortLink::worker_for(const serial::WorkerCommand& command) {
    if (worker_) return worker_.get();
    try {
        // If this throws, worker_ stays null, so the next command tries again.
        worker_ = std::make_unique<serial::WorkerLink>(serial::start_worker(options_));
    } catch (const std::system_error& e) {
        // The command cannot be carried out: an open fails as the worker would report it, the
        // rest is dropped like a command without a port.
        if (const auto* open = std::get_if<serial::OpenCommand>(&command))
            refused_.push_back(serial::ErrorEvent{serial::WorkerError::OpenFailed,
                                                  e.code().message(), open->port_name});
        else if (std::holds_alternative<serial::CloseCommand>(command))
            refused_.push_back(serial::ClosedEvent{});
        return nullptr;
    }
    // Passes on a choice made before there was a worker, which watch_modem_lines() could only
    // remember.
    worker_->watch_modem_lines(watch_modem_lines_);
    return worker_.get();
}

std::optional<serial::WorkerEvent> PortLink::next_event() {
    // Refusals are queued only while there is no worker, so they are older than any worker event
    // and go first.
    if (!refused_.empty()) {
        serial::WorkerEvent event = std::move(refused_.front());
        refused_.pop_front();
        return event;
    }
    if (!worker_) return std::nullopt;
    return worker_->try_next_event();
}

void PortLink::write(std::vector<uint8_t> bytes) {
    // Counted before the move below empties `bytes`.
    tx_bytes_ += bytes.size();
    serial::WorkerCommand command = serial::WriteCommand{std::move(bytes)};
    if (auto* w = worker_for(command)) w->send(std::move(command));
}

void PortLink::modbus_request(std::vector<uint8_t> frame, bool polled) {
    tx_bytes_ += frame.size();
    serial::WorkerCommand command = serial::ModbusRequestCommand{std::move(frame), polled};
    if (auto* w = worker_for(command)) w->send(std::move(command));
}

void PortLink::send(serial::WorkerCommand command) {
    if (auto* w = worker_for(command)) w->send(std::move(command));
}

void PortLink::request_close() {
    // The temporary only tells worker_for() which refusal to queue; it is not sent.
    if (auto* w = worker_for(serial::CloseCommand{})) w->request_close();
}

void PortLink::watch_modem_lines(bool on) {
    watch_modem_lines_ = on;
    if (worker_) worker_->watch_modem_lines(on);
}

} // namespace velmora::session
