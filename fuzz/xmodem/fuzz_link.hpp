// A byte link whose peer's bytes are the fuzz input, read in place (so a read past its end is
// caught by the address sanitizer), with a virtual clock. Once the input is used up the peer
// is silent: a read jumps the clock to the caller's deadline.
#pragma once

#include "xmodem/xmodem.hpp"

#include <cstdlib>
#include <vector>

namespace velmora::xmodem::fuzz {

using namespace std::chrono_literals;

// Stops the run on a broken invariant, so libFuzzer keeps the input.
inline void check(bool ok) {
    if (!ok) std::abort();
}

class FuzzLink : public ByteLink {
  public:
    FuzzLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::vector<std::vector<uint8_t>> writes;

    LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override {
        check(size >= 1);
        if (offset_ == size_) {
            now_ = deadline > now_ ? deadline : now_ + 20ms;
            return {LinkStatus::TimedOut, 0, "timed out"};
        }
        // Hand the bytes out in pieces of varying size, as a port does.
        size_t n = std::min(size, size_ - offset_);
        n = std::min(n, size_t{1} + data_[offset_] % 200);
        for (size_t i = 0; i < n; ++i) buffer[i] = data_[offset_ + i];
        offset_ += n;
        now_ += 1ms;
        return LinkStatus::ok(n);
    }
    LinkStatus write(const uint8_t* data, size_t size) override {
        writes.emplace_back(data, data + size);
        return LinkStatus::ok(size);
    }
    LinkStatus flush() override { return LinkStatus::ok(); }
    TimePoint now() override { return now_; }

    size_t consumed() const { return offset_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    TimePoint now_ = TimePoint{} + 1000h;
};

} // namespace velmora::xmodem::fuzz
