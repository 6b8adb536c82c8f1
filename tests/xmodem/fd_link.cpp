/*
 * Moves bytes between a transfer and a file descriptor that setup() has made non-blocking. Both
 * directions try the system call first and call poll() only after it reports that it would block.
 * read() drains the range from begin_ to end_ and calls fill() only once that range is empty, so
 * buffered bytes are returned even after the deadline.
 */
#include "fd_link.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace velmora::xmodem::test {

using namespace std::chrono_literals;

namespace {
constexpr auto READ_TIMEOUT = 20ms;

std::string errno_text(int e) {
    return std::strerror(e);
}
} // namespace

FdLink::FdLink(int fd) : fd_(fd) {
    setup();
}

FdLink::FdLink(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), owned_(true) {
    if (fd_ >= 0) setup();
}

FdLink::~FdLink() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

void FdLink::setup() {
    // TCSANOW: bytes the peer sent before we got here must stay.
    struct termios t {};
    // tcgetattr() fails on something that is no terminal, such as a pipe; it then only becomes
    // non-blocking.
    if (::tcgetattr(fd_, &t) == 0) {
        ::cfmakeraw(&t);
        // With VMIN at 0 an idle terminal could answer a read with 0 bytes, which fill() takes for
        // end of file.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

LinkStatus FdLink::read(uint8_t* buffer, size_t size, TimePoint deadline) {
    if (begin_ == end_) {
        LinkStatus s = fill(deadline);
        if (s.kind != LinkStatus::Ok || begin_ == end_) return s;
    }
    const size_t n = std::min(size, end_ - begin_);
    std::copy_n(ahead_.data() + begin_, n, buffer);
    begin_ += n;
    return LinkStatus::ok(n);
}

LinkStatus FdLink::fill(TimePoint deadline) {
    begin_ = end_ = 0;
    // Take what is there first; wait only when nothing is.
    for (bool waited = false;; waited = true) {
        ssize_t n = ::read(fd_, ahead_.data(), ahead_.size());
        if (n > 0) {
            end_ = static_cast<size_t>(n);
            return LinkStatus::ok(end_);
        }
        if (n == 0) return LinkStatus::failed("end of file");
        if (errno == EINTR) return LinkStatus::ok(0);
        if (errno != EAGAIN && errno != EWOULDBLOCK) return LinkStatus::failed(errno_text(errno));
        // Still nothing after poll() woke up: give control back instead of waiting twice in one
        // call.
        if (waited) return {LinkStatus::WouldBlock, 0, errno_text(errno)};

        // The cast truncates, so the 999us round up: with 0.4 ms left, poll() waits 1 ms instead
        // of spinning with 0.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now() + 999us);
        // A deadline already past gives a negative wait, which poll() would take as no time limit.
        wait = std::clamp<std::chrono::milliseconds>(wait, 0ms, READ_TIMEOUT);
        struct pollfd p {
            fd_, POLLIN, 0
        };
        int r = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (r < 0 && errno != EINTR) return LinkStatus::failed(errno_text(errno));
        if (r == 0) return {LinkStatus::TimedOut, 0, "Operation timed out"};
    }
}

LinkStatus FdLink::write(const uint8_t* data, size_t size) {
    // A peer that stops reading must not hang the test forever.
    const TimePoint give_up = now() + 10s;
    size_t done = 0;
    while (done < size) {
        if (now() > give_up) return LinkStatus::failed("write timed out");
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p {
                fd_, POLLOUT, 0
            };
            ::poll(&p, 1, 1000);
            continue;
        }
        // A write that returns 0 sets no errno, so EIO is reported for it.
        return LinkStatus::failed(errno_text(n < 0 ? errno : EIO));
    }
    return LinkStatus::ok(size);
}

} // namespace velmora::xmodem::test
