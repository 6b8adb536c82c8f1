// The port kind and backend of the simulated device (sim/device.hpp): the line between the
// program and the device model, paced by the baud rate.
//
// Sections:
//   [SECTION] The line
//   [SECTION] The device's thread and its link for transfers
//   [SECTION] The program's handles
//   [SECTION] The kind
//
// One `SimLine` per open: it holds the model, the bytes travelling each way with the time
// each arrives (10 bits a byte at the opened rate), and one thread that plays the device's
// own clock: it sends the sensor lines when they are due and runs a transfer's engine, which
// blocks. Answers to what the program writes are worked out in the writing thread, at once,
// and leave the device when the bytes that asked for them have arrived. Every handle (the
// opened one and its clones) shares the line; the last one closed stops the thread.
#include "sim_port/sim_port.hpp"

#include "serial/port.hpp"
#include "sim/device.hpp"
#include "texts/texts.hpp"
#include "xmodem/xmodem.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora::sim_port {

namespace {

using serial::ModemLines;
using serial::OutputLines;
using serial::PortBackend;
using serial::PortError;
using serial::PortErrorKind;
using serial::PortSettings;
using serial::ReadWake;
using serial::Result;

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using namespace std::chrono_literals;

// The device's engine gives up on a program that has sent nothing for this long (one that
// cancelled its send sends no CAN), so a cancelled transfer does not keep it busy for the
// engine's full minute.
constexpr auto kTransferPatience = 5s;
// The engine's reads wait at most this long, like the program's own port reads.
constexpr auto kEngineRead = 20ms;

// Only one open at a time, like any serial device.
std::mutex held_mutex;
bool held = false;

//-----------------------------------------------------------------------------
// [SECTION] The line
//-----------------------------------------------------------------------------

struct Chunk {
    std::vector<uint8_t> bytes;
    TimePoint ready; // when its last byte has arrived
    // Ask: the device's "C" when the program begins a transfer.
    enum Kind : uint8_t { Answer, Sensor, Ask } kind = Answer;
};

class SimLine {
  public:
    explicit SimLine(const PortSettings& settings)
        : byte_time_(std::chrono::nanoseconds(10'000'000'000LL / settings.baud)),
          device_(Clock::now()) {
        out_free_ = in_free_ = Clock::now();
        thread_ = std::thread([this] { device_main(); });
    }

    ~SimLine() {
        {
            std::lock_guard lock(m_);
            stop_.store(true);
        }
        device_cv_.notify_all();
        thread_.join();
        std::lock_guard lock(held_mutex);
        held = false;
    }

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake,
                             std::chrono::milliseconds timeout);
    void write(std::span<const uint8_t> bytes);
    Result<> flush(const std::atomic<bool>* running);
    void discard();
    void transfer_begins();
    void transfer_ends();

    // The device is wired like a null-modem peer that is always ready: its DSR and DCD
    // follow the program's DTR, its CTS follows RTS, and it never rings. Both output lines
    // start raised, as an open leaves them.
    std::atomic<bool> dtr{true};
    std::atomic<bool> rts{true};

  private:
    class DeviceLink;

    void device_main();
    void run_transfer(std::unique_lock<std::mutex>& lock, sim::TransferStart start);
    void schedule(std::vector<uint8_t> bytes, TimePoint earliest, Chunk::Kind kind);
    std::size_t take_ready(std::span<uint8_t> buffer, TimePoint now);

    const std::chrono::nanoseconds byte_time_;
    std::mutex m_;
    std::condition_variable device_cv_; // the device's thread and the engine's reads wait here
    ReadWake data_ready_;               // the program's reads wait here
    sim::SimDevice device_;
    std::deque<Chunk> to_program_;
    std::size_t front_taken_ = 0; // bytes of the first chunk already read
    TimePoint out_free_;          // when the device's side of the line is free again
    TimePoint in_free_;           // when the program's side of the line is free again
    std::optional<sim::TransferStart> pending_transfer_;
    TimePoint transfer_at_{};   // when the bytes that started it have arrived
    bool transferring_ = false; // bytes from the program go to the engine, not the model
    std::deque<Chunk> to_device_;
    TimePoint last_input_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void SimLine::schedule(std::vector<uint8_t> bytes, TimePoint earliest, Chunk::Kind kind) {
    if (bytes.empty()) return;
    const TimePoint start = std::max(earliest, out_free_);
    const TimePoint ready = start + byte_time_ * static_cast<long long>(bytes.size());
    out_free_ = ready;
    to_program_.push_back(Chunk{std::move(bytes), ready, kind});
    data_ready_.notify();
}

std::size_t SimLine::take_ready(std::span<uint8_t> buffer, TimePoint now) {
    std::size_t n = 0;
    while (n < buffer.size() && !to_program_.empty() && to_program_.front().ready <= now) {
        const Chunk& c = to_program_.front();
        const std::size_t k = std::min(buffer.size() - n, c.bytes.size() - front_taken_);
        std::memcpy(buffer.data() + n, c.bytes.data() + front_taken_, k);
        n += k;
        front_taken_ += k;
        if (front_taken_ == c.bytes.size()) {
            to_program_.pop_front();
            front_taken_ = 0;
        }
    }
    return n;
}

Result<std::size_t> SimLine::read(std::span<uint8_t> buffer, ReadWake* wake,
                                  std::chrono::milliseconds timeout) {
    if (buffer.empty()) return std::size_t{0};
    const TimePoint deadline = Clock::now() + timeout;
    for (;;) {
        // Cleared before looking, so a chunk scheduled after the look still ends the wait.
        data_ready_.clear();
        TimePoint next = TimePoint::max();
        {
            std::lock_guard lock(m_);
            const TimePoint now = Clock::now();
            if (std::size_t n = take_ready(buffer, now)) return n;
            if (!to_program_.empty()) next = to_program_.front().ready;
        }
        const TimePoint now = Clock::now();
        if (now >= deadline)
            return PortError{PortErrorKind::TimedOut,
                             std::string(texts::text(texts::Msg::ReadTimedOut))};
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline, next) - now);
        if (PortBackend::wait_for_wakes(data_ready_, wake, wait) == 2) {
            // Data first, as the system's ports do; the wake stays for the next read.
            std::lock_guard lock(m_);
            if (std::size_t n = take_ready(buffer, Clock::now())) return n;
            PortBackend::drain_wake(*wake);
            return std::size_t{0};
        }
    }
}

void SimLine::write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(m_);
        const TimePoint arrive =
            std::max(Clock::now(), in_free_) + byte_time_ * static_cast<long long>(bytes.size());
        in_free_ = arrive;
        if (transferring_ || pending_transfer_) {
            to_device_.push_back(Chunk{std::vector<uint8_t>(bytes.begin(), bytes.end()), arrive});
        } else {
            auto reply = device_.receive(bytes, arrive);
            if (auto start = device_.take_transfer()) {
                if (!start->replay.empty())
                    to_device_.push_back(Chunk{std::move(start->replay), arrive});
                pending_transfer_ = std::move(start);
                transfer_at_ = arrive;
            }
            if (reply.modbus) {
                // The answer must come alone: sensor lines the program has not begun to read
                // are dropped, as if the busy device had never sent them.
                auto first = to_program_.begin() + (front_taken_ > 0 ? 1 : 0);
                to_program_.erase(
                    std::remove_if(first, to_program_.end(),
                                   [](const Chunk& c) { return c.kind == Chunk::Sensor; }),
                    to_program_.end());
                out_free_ = to_program_.empty() ? Clock::now() : to_program_.back().ready;
            }
            schedule(std::move(reply.bytes), arrive, Chunk::Answer);
        }
    }
    device_cv_.notify_all();
}

Result<> SimLine::flush(const std::atomic<bool>* running) {
    TimePoint until;
    {
        std::lock_guard lock(m_);
        until = in_free_;
    }
    while (Clock::now() < until) {
        if (running && !running->load())
            return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::Stopped))};
        std::this_thread::sleep_until(std::min(until, Clock::now() + 5ms));
    }
    return {};
}

void SimLine::discard() {
    std::lock_guard lock(m_);
    const TimePoint now = Clock::now();
    while (!to_program_.empty() && to_program_.front().ready <= now) to_program_.pop_front();
    front_taken_ = 0;
}

void SimLine::transfer_begins() {
    {
        std::lock_guard lock(m_);
        if (transferring_ || pending_transfer_) return;
        // One question at a time: a sender would take a second "C" for a refusal of its first
        // block and send it again.
        if (std::any_of(to_program_.begin(), to_program_.end(),
                        [](const Chunk& c) { return c.kind == Chunk::Ask; }))
            return;
        const TimePoint now = Clock::now();
        schedule(device_.expect_transfer(now), now, Chunk::Ask);
    }
    device_cv_.notify_all();
}

void SimLine::transfer_ends() {
    {
        std::lock_guard lock(m_);
        // A transfer the program gave up before any of it reached the device: the device
        // stops waiting for it and streams again, instead of waiting out kTransferWait.
        if (transferring_ || pending_transfer_ || !device_.awaiting_transfer()) return;
        device_.transfer_ended(Clock::now());
    }
    device_cv_.notify_all();
}

//-----------------------------------------------------------------------------
// [SECTION] The device's thread and its link for transfers
//-----------------------------------------------------------------------------

// What a transfer's engine on the device's side reads and writes: the bytes the program
// sends, and the device's side of the line. Every call takes the line's lock itself.
class SimLine::DeviceLink final : public xmodem::ByteLink {
  public:
    explicit DeviceLink(SimLine& line) : line_(line) {}

    xmodem::LinkStatus read(uint8_t* buffer, size_t size, xmodem::TimePoint) override {
        std::unique_lock lock(line_.m_);
        const TimePoint until = Clock::now() + kEngineRead;
        for (;;) {
            if (line_.stop_.load())
                return xmodem::LinkStatus::failed(
                    std::string(texts::text(texts::Msg::SimDeviceClosed)));
            const TimePoint now = Clock::now();
            if (!line_.to_device_.empty() && line_.to_device_.front().ready <= now) {
                Chunk& c = line_.to_device_.front();
                const size_t n = std::min(size, c.bytes.size() - taken_);
                std::memcpy(buffer, c.bytes.data() + taken_, n);
                taken_ += n;
                if (taken_ == c.bytes.size()) {
                    line_.to_device_.pop_front();
                    taken_ = 0;
                }
                line_.last_input_ = now;
                return xmodem::LinkStatus::ok(n);
            }
            // Silence counts from when the device's own bytes are out: at a low rate a block
            // takes seconds on the line, and the answer cannot come before it has arrived.
            const TimePoint quiet_since = std::max(line_.last_input_, line_.out_free_);
            if (line_.to_device_.empty() && now - quiet_since > kTransferPatience)
                return xmodem::LinkStatus::failed(
                    std::string(texts::text(texts::Msg::SimPeerSilent)));
            if (now >= until)
                return {xmodem::LinkStatus::TimedOut, 0,
                        std::string(texts::text(texts::Msg::ReadTimedOut))};
            TimePoint wake = until;
            if (!line_.to_device_.empty()) wake = std::min(wake, line_.to_device_.front().ready);
            line_.device_cv_.wait_until(lock, wake);
        }
    }

    xmodem::LinkStatus write(const uint8_t* data, size_t size) override {
        std::lock_guard lock(line_.m_);
        line_.schedule(std::vector<uint8_t>(data, data + size), Clock::now(), Chunk::Answer);
        return xmodem::LinkStatus::ok(size);
    }

    xmodem::LinkStatus flush() override {
        std::unique_lock lock(line_.m_);
        while (!line_.stop_.load() && Clock::now() < line_.out_free_)
            line_.device_cv_.wait_until(lock, line_.out_free_);
        return xmodem::LinkStatus::ok();
    }

    xmodem::TimePoint now() override { return Clock::now(); }

  private:
    SimLine& line_;
    size_t taken_ = 0;
};

void SimLine::run_transfer(std::unique_lock<std::mutex>& lock, sim::TransferStart start) {
    transferring_ = true;
    last_input_ = Clock::now();
    lock.unlock();
    // Only this thread touches the model while `transferring_` is set: run_transfer() is
    // static and writes from the program go to to_device_.
    DeviceLink link(*this);
    std::string report = sim::SimDevice::run_transfer(start.kind, link, stop_);
    lock.lock();
    transferring_ = false;
    to_device_.clear();
    const TimePoint now = Clock::now();
    device_.transfer_ended(now);
    schedule(std::vector<uint8_t>(report.begin(), report.end()), now, Chunk::Answer);
}

void SimLine::device_main() {
    std::unique_lock lock(m_);
    while (!stop_.load()) {
        if (pending_transfer_) {
            // The device begins once the bytes that started the transfer have crossed the
            // line: at a low rate the first block takes seconds.
            if (Clock::now() < transfer_at_) {
                device_cv_.wait_until(lock, transfer_at_);
                continue;
            }
            sim::TransferStart start = std::move(*pending_transfer_);
            pending_transfer_.reset();
            run_transfer(lock, std::move(start));
            continue;
        }
        const TimePoint now = Clock::now();
        // The next line waits until the previous one is out: a slow rate sends fewer lines.
        if (out_free_ <= now) {
            if (auto line = device_.sensor_line(now))
                schedule(std::vector<uint8_t>(line->begin(), line->end()), now, Chunk::Sensor);
        }
        TimePoint wake = device_.next_due();
        if (wake != TimePoint::max() && out_free_ > now) wake = std::max(wake, out_free_);
        if (wake == TimePoint::max())
            device_cv_.wait(lock);
        else
            device_cv_.wait_until(lock, wake);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The program's handles
//-----------------------------------------------------------------------------

class SimPort final : public PortBackend {
  public:
    SimPort(std::shared_ptr<SimLine> line, std::chrono::milliseconds timeout)
        : line_(std::move(line)), timeout_(timeout) {}

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        return line_->read(buffer, wake, timeout_);
    }
    // The line takes every byte at once; its pace shows in flush().
    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override {
        line_->write(bytes);
        if (written) *written = bytes.size();
        return {};
    }
    Result<> flush() override { return line_->flush(running_); }
    Result<> discard_buffers() override {
        line_->discard();
        return {};
    }
    Result<std::unique_ptr<PortBackend>> clone() const override {
        auto copy = std::make_unique<SimPort>(line_, timeout_);
        copy->running_ = running_;
        return std::unique_ptr<PortBackend>(std::move(copy));
    }
    void stop_waiting_when_cleared(const std::atomic<bool>* running) override {
        running_ = running;
    }
    const std::string& name() const override { return name_; }
    Result<> set_dtr(bool on) override {
        line_->dtr.store(on);
        return {};
    }
    Result<> set_rts(bool on) override {
        line_->rts.store(on);
        return {};
    }
    // The model has no use for a break; the line is busy with it all the same.
    Result<> send_break(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
        return {};
    }
    Result<ModemLines> modem_lines() override {
        const bool dtr = line_->dtr.load();
        return ModemLines{line_->rts.load(), dtr, dtr, false};
    }
    OutputLines output_lines() override { return {line_->dtr.load(), line_->rts.load()}; }
    // The device stops its lines and asks for a CRC-16 send with "C"; see SimDevice.
    void begin_transfer() override { line_->transfer_begins(); }
    void end_transfer() override { line_->transfer_ends(); }

  private:
    std::shared_ptr<SimLine> line_;
    std::chrono::milliseconds timeout_;
    const std::atomic<bool>* running_ = nullptr;
    const std::string name_{kSimulatedPortName};
};

Result<std::unique_ptr<PortBackend>> open_sim(const PortSettings& settings,
                                              std::chrono::milliseconds read_timeout) {
    {
        std::lock_guard lock(held_mutex);
        if (held)
            return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::SimBusy))};
        held = true;
    }
    std::shared_ptr<SimLine> line;
    try {
        line = std::make_shared<SimLine>(settings);
    } catch (const std::system_error& e) { // no thread for the device
        std::lock_guard lock(held_mutex);
        held = false;
        return PortError{PortErrorKind::Other, e.what()};
    }
    return std::unique_ptr<PortBackend>(std::make_unique<SimPort>(std::move(line), read_timeout));
}

//-----------------------------------------------------------------------------
// [SECTION] The kind
//-----------------------------------------------------------------------------

// Exactly the reserved name. The line settings apply: the rate paces the line. The open
// never waits, so there is nothing for a cancel to cut short.
class SimPortKind final : public serial::PortKind {
  public:
    std::string_view id() const override { return "sim"; }
    bool takes(std::string_view name) const override { return name == kSimulatedPortName; }
    std::string display_name(std::string_view) const override {
        return std::string(texts::text(texts::Msg::SimulatedDevice));
    }
    Result<std::unique_ptr<PortBackend>> open(const std::string&, const PortSettings& settings,
                                              std::chrono::milliseconds read_timeout,
                                              const serial::CancelToken&) const override {
        return open_sim(settings, read_timeout);
    }
};

} // namespace

void register_sim_port() {
    serial::register_port_kind(std::make_shared<SimPortKind>());
}

} // namespace velmora::sim_port
