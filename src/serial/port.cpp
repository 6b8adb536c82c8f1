/*
 * Picks the kind of port for a name, opens a backend through it and from then on hands each call
 * on a Port to that backend. Opening goes through name check, settings check, cancel check and the
 * kind's own open, and the first failure ends it. Port holds no state but the owned backend, so
 * time-outs, waiting and line state live there. The static PortBackend helpers give backends their
 * access to the private parts of a wake.
 */
#include "serial/port.hpp"
#include "texts/texts.hpp"

namespace velmora::serial {

Result<> check_settings(const PortSettings& settings) {
    // The first fault found is the one reported: 9 data bits with a rate of 0 names only the 9.
    // to_string promotes the uint8_t to int, so the text shows the number, not a character.
    if (settings.data_bits < 5 || settings.data_bits > 8)
        return PortError{PortErrorKind::Other, texts::format(texts::Msg1::BadDataBits,
                                                             std::to_string(settings.data_bits))};
    if (settings.baud == 0)
        return PortError{PortErrorKind::Other, texts::format(texts::Msg1::BadBaud, "0")};
    return {};
}

// ReadWake befriends PortBackend alone, and friendship is not inherited, so derived backends have
// to come through here.
int PortBackend::wake_fd(const ReadWake& wake) {
    return wake.fds_[0];
}

void* PortBackend::wake_event(const ReadWake& wake) {
    return wake.event_;
}

void PortBackend::drain_wake(ReadWake& wake) {
    wake.drain();
}

Port::Port(std::unique_ptr<PortBackend> backend) : backend_(std::move(backend)) {}
// A moved-from Port has a null backend and may only be destroyed or assigned to; the forwarding
// calls do not check.
Port::Port(Port&&) noexcept = default;
Port& Port::operator=(Port&&) noexcept = default;
Port::~Port() = default;

Result<> PortBackend::reconfigure(const PortSettings&) {
    return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::NoChangeWhileOpen))};
}

Result<Port> Port::open(const std::string& name, const PortSettings& settings,
                        std::chrono::milliseconds read_timeout, const CancelToken& cancel) {
    // The system takes a name only up to its first NUL: the port opened would be another
    // one than the name says (and the name saved back would still hold the rest).
    if (name.find('\0') != std::string::npos)
        return PortError{PortErrorKind::Other,
                         std::string(texts::text(texts::Msg::PortNameHasNul))};
    // This shared_ptr keeps the kind alive if it is unregistered during the open.
    const auto kind = port_kind_for(name);
    if (auto named = kind->check_name(name); !named) return named.error();
    // A kind that ignores line settings opens even with a rate of 0.
    if (kind->line_settings_apply())
        if (auto valid = check_settings(settings); !valid) return valid.error();
    // The system kind ignores its token, so an earlier cancel must be caught here, before the
    // device is opened.
    if (cancel.cancelled()) return PortError{PortErrorKind::Cancelled, {}};
    auto backend = kind->open(name, settings, read_timeout, cancel);
    if (!backend) return backend.error();
    return Port(std::move(backend.value()));
}

Result<std::size_t> Port::read(std::span<uint8_t> buffer) {
    return backend_->read(buffer, nullptr);
}

Result<std::size_t> Port::read(std::span<uint8_t> buffer, ReadWake& wake) {
    return backend_->read(buffer, &wake);
}

Result<std::size_t> Port::read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                                       std::optional<std::chrono::steady_clock::time_point> until) {
    return backend_->read_waiting(buffer, wake, until);
}

Result<> Port::write_all(std::span<const uint8_t> bytes, std::size_t* written) {
    return backend_->write_all(bytes, written);
}

Result<> Port::flush() {
    return backend_->flush();
}

Result<> Port::discard_buffers() {
    return backend_->discard_buffers();
}

Result<Port> Port::clone() const {
    auto copy = backend_->clone();
    if (!copy) return copy.error();
    return Port(std::move(copy.value()));
}

void Port::stop_waiting_when_cleared(const std::atomic<bool>* running) {
    backend_->stop_waiting_when_cleared(running);
}

const std::string& Port::name() const {
    return backend_->name();
}

Result<> Port::set_dtr(bool on) {
    return backend_->set_dtr(on);
}

Result<> Port::set_rts(bool on) {
    return backend_->set_rts(on);
}

Result<> Port::send_break(std::chrono::milliseconds duration) {
    return backend_->send_break(duration);
}

Result<ModemLines> Port::modem_lines() {
    return backend_->modem_lines();
}

OutputLines Port::output_lines() {
    return backend_->output_lines();
}

std::optional<std::string> Port::take_notice() {
    return backend_->take_notice();
}

// check_settings() is not run here; the backend gets the values as given.
Result<> Port::reconfigure(const PortSettings& settings) {
    return backend_->reconfigure(settings);
}

bool Port::loses_unread_data() const {
    return backend_->loses_unread_data();
}

// False is also the default of a backend that cannot tell, so it does not prove the device is
// there.
bool Port::gone() {
    return backend_->gone();
}

void Port::begin_transfer() {
    backend_->begin_transfer();
}

void Port::end_transfer() {
    backend_->end_transfer();
}

} // namespace velmora::serial
