// A real-time byte link over a POSIX file descriptor (a pseudo-terminal side), for tests and
// benchmarks that run the transfers against real peers. Reads wait with poll() for at most
// the 20 ms read time-out of a serial port, or less when the deadline is nearer.
//
// The transfers read a byte at a time and then each part of a block; the link reads the
// terminal in chunks and hands those small reads out of its own buffer, one system call per
// arrival instead of four per block. Bytes read ahead are lost with the link.
#pragma once

#include "xmodem/xmodem.hpp"

#include <array>

namespace velmora::xmodem::test {

class FdLink : public ByteLink {
  public:
    // Does not take ownership of `fd`. Puts a terminal into raw mode (8 bits, no echo, no
    // translation) and the descriptor into non-blocking mode.
    explicit FdLink(int fd);
    // Opens the terminal at `path` the way a serial port is opened, and owns it.
    explicit FdLink(const std::string& path);
    ~FdLink() override;
    FdLink(const FdLink&) = delete;
    FdLink& operator=(const FdLink&) = delete;

    bool is_open() const { return fd_ >= 0; }

    LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override;
    LinkStatus write(const uint8_t* data, size_t size) override;
    // The kernel takes written bytes straight away; there is nothing of ours to push out.
    LinkStatus flush() override { return LinkStatus::ok(); }
    TimePoint now() override { return std::chrono::steady_clock::now(); }

  private:
    void setup();
    LinkStatus fill(TimePoint deadline);
    int fd_;
    bool owned_ = false;
    std::array<uint8_t, 4096> ahead_{};
    size_t begin_ = 0, end_ = 0;
};

} // namespace velmora::xmodem::test
