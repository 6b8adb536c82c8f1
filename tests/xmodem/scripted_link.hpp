// A byte link to a scripted peer, in virtual time.
//
// The peer's bytes are queued with the virtual instant at which they arrive. A read that
// finds nothing waits the way a serial port with a 20 ms read time-out does, except that the
// clock jumps instead of sleeping: to the next arrival, the caller's deadline or the end of
// the read time-out, whichever comes first. So a 60 s deadline costs microseconds.
//
// The peer reacts to what the engine writes through `on_write`, called once per write with
// the bytes of that write (the engine writes each frame, EOT or answer in one call).
//
// Header-only and free of the test framework, so the fuzz targets use it too.
#pragma once

#include "xmodem/xmodem.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::xmodem::test {

using Bytes = std::vector<uint8_t>;
using Duration = std::chrono::steady_clock::duration;
using namespace std::chrono_literals;

class ScriptedLink : public ByteLink {
  public:
    struct Written {
        Duration at; // virtual time of the write, from the start
        Bytes bytes;
    };

    // --- peer side ---

    // Queues `bytes` to arrive `after` from the current virtual time.
    void deliver(const Bytes& bytes, Duration after = Duration::zero()) {
        const TimePoint at = now_ + after;
        // Keep the queue ordered by arrival; later deliveries never overtake earlier ones.
        const TimePoint when = incoming_.empty() ? at : std::max(at, incoming_.back().at);
        for (uint8_t b : bytes) incoming_.push_back({when, b});
    }
    size_t pending() const { return incoming_.size(); }

    std::function<void(const Bytes&)> on_write;
    std::vector<Written> writes;
    size_t reads = 0;
    size_t flushes = 0;

    // What a read that brings nothing reports.
    LinkStatus::Kind no_data_kind = LinkStatus::TimedOut;
    // Faults: every read (or write, or flush) from now on fails with this text.
    std::optional<std::string> read_error;
    std::optional<std::string> write_error;
    std::optional<std::string> flush_error;

    Duration elapsed() const { return now_ - start_; }
    // Everything the engine wrote, in one sequence.
    Bytes written() const {
        Bytes all;
        for (auto& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
        return all;
    }

    // --- engine side ---

    LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override {
        ++reads;
        if (read_error) return LinkStatus::failed(*read_error);
        if (!arrived()) {
            TimePoint until = now_ + read_timeout_;
            if (deadline > now_) until = std::min(until, deadline);
            if (!incoming_.empty()) until = std::min(until, incoming_.front().at);
            now_ = until;
        }
        size_t n = 0;
        while (n < size && arrived()) {
            buffer[n++] = incoming_.front().byte;
            incoming_.pop_front();
        }
        if (n == 0) return {no_data_kind, 0, no_data_kind == LinkStatus::Ok ? "" : "timed out"};
        return LinkStatus::ok(n);
    }

    LinkStatus write(const uint8_t* data, size_t size) override {
        if (write_error) return LinkStatus::failed(*write_error);
        Bytes bytes(data, data + size);
        writes.push_back({elapsed(), bytes});
        if (on_write) on_write(bytes);
        return LinkStatus::ok(size);
    }

    LinkStatus flush() override {
        ++flushes;
        if (flush_error) return LinkStatus::failed(*flush_error);
        return LinkStatus::ok();
    }

    TimePoint now() override { return now_; }

  private:
    struct Arrival {
        TimePoint at;
        uint8_t byte;
    };
    bool arrived() const { return !incoming_.empty() && incoming_.front().at <= now_; }

    // An arbitrary epoch far from zero, so nothing relies on the clock starting at 0.
    const TimePoint start_ = TimePoint{} + 1000h;
    TimePoint now_ = start_;
    const Duration read_timeout_ = 20ms;
    std::deque<Arrival> incoming_;
};

// Frames as a sender builds them, for scripting a sending peer.
inline Bytes make_block(uint8_t number, const Bytes& data, bool one_k = false) {
    const size_t size = one_k ? BLOCK_SIZE_1K : BLOCK_SIZE;
    Bytes body = data;
    body.resize(size, FILL);
    // Built by appending to a reserved vector: inserting into a three-byte one trips a false
    // -Warray-bounds in GCC 12 at -O3.
    Bytes frame;
    frame.reserve(3 + body.size() + 2);
    frame.push_back(one_k ? STX : SOH);
    frame.push_back(number);
    frame.push_back(static_cast<uint8_t>(255 - number));
    frame.insert(frame.end(), body.begin(), body.end());
    const uint16_t crc = crc16_xmodem(body);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

} // namespace velmora::xmodem::test
