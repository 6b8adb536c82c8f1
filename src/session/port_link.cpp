#include "session/port_link.hpp"

#include <utility>

namespace velmora::session {

PortLink::PortLink(serial::WorkerOptions options, TimePoint created)
    : worker_(std::make_unique<serial::WorkerLink>(serial::start_worker(std::move(options)))),
      time_base_(created) {}

PortLink::~PortLink() {
    worker_->stop();
}

void PortLink::write(std::vector<uint8_t> bytes) {
    tx_bytes_ += bytes.size();
    worker_->send(serial::WriteCommand{std::move(bytes)});
}

void PortLink::modbus_request(std::vector<uint8_t> frame, bool polled) {
    tx_bytes_ += frame.size();
    worker_->send(serial::ModbusRequestCommand{std::move(frame), polled});
}

void PortLink::send(serial::WorkerCommand command) {
    worker_->send(std::move(command));
}

void PortLink::request_close() {
    worker_->request_close();
}

} // namespace velmora::session
