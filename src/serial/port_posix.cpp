#include "serial/port.hpp"

#include "base/system_text.hpp"

#include "serial/custom_baud.hpp"
#include "serial/termios_settings.hpp"
#include "texts/texts.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace velmora::serial {

namespace {

std::string system_text(int err) {
    return base::errno_text(err);
}

PortError failure(int err) {
    return PortError{PortErrorKind::Other, system_text(err)};
}

// An open that found nothing by the name: no such file, or a device node whose device has gone
// (an unplugged adapter's node in the moment before it goes, a terminal without its other end).
PortError open_failure(int err) {
    PortError e = failure(err);
    e.missing = err == ENOENT || err == ENODEV || err == ENXIO;
    return e;
}

// A modem-control or break ioctl that the driver does not have: a pseudo-terminal answers
// ENOTTY, some drivers EINVAL.
PortError line_call_failure(int err) {
    const bool unsupported = err == ENOTTY || err == EINVAL;
    return PortError{unsupported ? PortErrorKind::Unsupported : PortErrorKind::Other,
                     system_text(err)};
}

// The Bxxx constant for a rate, or B0 when termios has none for it.
speed_t standard_speed(uint32_t baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
#ifdef B460800
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 1152000:
        return B1152000;
    case 1500000:
        return B1500000;
    case 2000000:
        return B2000000;
    case 2500000:
        return B2500000;
    case 3000000:
        return B3000000;
    case 3500000:
        return B3500000;
    case 4000000:
        return B4000000;
#endif
    default:
        return B0;
    }
}

// Raw mode with the requested framing and flow control. HUPCL is left as it was, so the
// modem lines behave on close as the system's open set them up.
std::optional<int> configure(int fd, const PortSettings& s) {
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) return errno;
    detail::apply_line_settings(t, s);
    speed_t speed = standard_speed(s.baud);
    if (speed != B0) {
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return errno;
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
    if (speed == B0) {
        if (int err = detail::set_custom_baud(fd, s.baud); err != 0) return err;
    }
    return std::nullopt;
}

// One descriptor on a terminal device.
class PosixPort final : public PortBackend {
  public:
    ~PosixPort() override {
        if (fd < 0) return;
        // Exclusive mode belongs to the terminal, not to this descriptor: clear it, or the
        // next open of a terminal that someone else still holds open would be refused.
        if (original) ioctl(fd, TIOCNXCL);
        ::close(fd);
    }

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        return read_within(buffer, wake, timeout_ms);
    }
    Result<std::size_t>
    read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                 std::optional<std::chrono::steady_clock::time_point> until) override;
    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override;
    Result<> flush() override;
    Result<> discard_buffers() override;
    Result<std::unique_ptr<PortBackend>> clone() const override;
    void stop_waiting_when_cleared(const std::atomic<bool>* flag) override { running = flag; }
    const std::string& name() const override { return path; }
    Result<> set_dtr(bool on) override { return set_line(TIOCM_DTR, on); }
    Result<> set_rts(bool on) override { return set_line(TIOCM_RTS, on); }
    Result<> send_break(std::chrono::milliseconds duration) override;
    Result<ModemLines> modem_lines() override;
    OutputLines output_lines() override;
    // A terminal whose device has gone is hung up: poll() reports it at once, for good.
    bool gone() override {
        struct pollfd p {
            fd, POLLOUT, 0
        };
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    int fd = -1;
    // The handle made by open(); clones share its lock and leave the exclusive mode alone.
    bool original = true;
    int timeout_ms = 20;
    std::string path;
    const std::atomic<bool>* running = nullptr;
    bool stopped() const { return running && !running->load(); }

  private:
    // One wait of at most `wait_ms` (-1: without limit) for data or the wake, then the read.
    Result<std::size_t> read_within(std::span<uint8_t> buffer, ReadWake* wake, int wait_ms);
    Result<std::size_t> read_ready(std::span<uint8_t> buffer); // after poll() said so
    Result<> set_line(int bit, bool on) {
        if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) return line_call_failure(errno);
        return {};
    }
};

} // namespace

Result<std::unique_ptr<PortBackend>> open_system_port(const std::string& name,
                                                      const PortSettings& settings,
                                                      std::chrono::milliseconds read_timeout) {
    auto impl = std::make_unique<PosixPort>();
    impl->path = name;
    impl->timeout_ms = static_cast<int>(read_timeout.count());
    // O_NONBLOCK: neither the open (waiting for carrier) nor any read or write may hang in
    // the driver; waits happen in poll().
    impl->fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl->fd < 0) {
        impl->original = false;
        return open_failure(errno);
    }
    // Terminal programs take an advisory lock on the device; a port another one holds is
    // busy. The lock also refuses a second open by a privileged user, whom TIOCEXCL lets in.
    if (flock(impl->fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        impl->original = false; // the exclusive mode belongs to the holder
        return failure(err == EWOULDBLOCK ? EBUSY : err);
    }
    if (ioctl(impl->fd, TIOCEXCL) != 0) {
        int err = errno;
        impl->original = false;
        return failure(err);
    }
    if (auto err = configure(impl->fd, settings)) return failure(*err);
    return std::unique_ptr<PortBackend>(std::move(impl));
}

ReadWake::ReadWake() {
    if (::pipe(fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    for (int fd : fds_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

ReadWake::~ReadWake() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void ReadWake::notify() {
    // One byte stands for any number of notifications, so the pipe never fills.
    if (pending_.exchange(true) || fds_[1] < 0) return;
    const char byte = 1;
    while (::write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void ReadWake::clear() {
    // A byte written just after this may stay behind: it ends one later wait early, and
    // that read takes it away.
    if (pending_.exchange(false)) drain();
}

void ReadWake::drain() {
    if (fds_[0] < 0) return;
    char sink[16];
    for (;;) {
        ssize_t n = ::read(fds_[0], sink, sizeof sink);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
}

int PortBackend::wait_for_wakes(ReadWake& first, ReadWake* second,
                                std::chrono::milliseconds timeout) {
    struct pollfd p[2] = {{first.fds_[0], POLLIN, 0}, {second ? second->fds_[0] : -1, POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(timeout.count()));
    if (r <= 0) return 0; // a time-out, or an interrupted wait that the caller repeats
    return p[0].revents ? 1 : 2;
}

Result<std::size_t>
PosixPort::read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    // Without a wake to end it, a wait without limit could never be cut short.
    if (wake_fd(wake) < 0) return read_within(buffer, &wake, timeout_ms);
    int wait_ms = -1;
    if (until) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
    }
    return read_within(buffer, &wake, wait_ms);
}

Result<std::size_t> PosixPort::read_within(std::span<uint8_t> buffer, ReadWake* wake, int wait_ms) {
    const int wake_descriptor = wake ? wake_fd(*wake) : -1;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_descriptor, POLLIN, 0}};
    int r = ::poll(p, wake_descriptor < 0 ? 1 : 2, wait_ms);
    if (r < 0) {
        if (errno == EINTR) return PortError{PortErrorKind::WouldBlock, system_text(EINTR)};
        return failure(errno);
    }
    if (r == 0) return PortError{PortErrorKind::TimedOut, system_text(ETIMEDOUT)};
    if (p[0].revents == 0) { // woken with nothing to read
        drain_wake(*wake);
        return std::size_t{0};
    }
    return read_ready(buffer);
}

// The port's descriptor was reported readable (data, or a hang-up): take what is there.
Result<std::size_t> PosixPort::read_ready(std::span<uint8_t> buffer) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
        // poll() said readable and there is nothing: the other end hung up (an unplugged
        // adapter, a closed pseudo-terminal). The terminal stays readable, so without this
        // the caller would spin on empty reads forever.
        return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::DeviceGone))};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return PortError{PortErrorKind::WouldBlock, system_text(errno)};
    return failure(errno);
}

Result<> PosixPort::write_all(std::span<const uint8_t> bytes, std::size_t* written) {
    std::size_t done = 0;
    struct Report {
        std::size_t& done;
        std::size_t* out;
        ~Report() {
            if (out) *out = done;
        }
    } report{done, written};
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p {
                fd, POLLOUT, 0
            };
            // With a flag to watch, wake now and then to look at it.
            int r = ::poll(&p, 1, running ? 10 : -1);
            if (r < 0 && errno != EINTR) return failure(errno);
            if (r == 0 && stopped())
                return PortError{PortErrorKind::Other,
                                 std::string(texts::text(texts::Msg::Stopped))};
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return failure(EIO);
            continue;
        }
        return failure(n < 0 ? errno : EIO);
    }
    return {};
}

Result<> PosixPort::flush() {
    if (running) {
        // tcdrain() cannot be interrupted by the flag: wait for the output queue to empty
        // in small steps first, then drain what is left of the last character.
        int queued = 0;
        while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            if (stopped())
                return PortError{PortErrorKind::Other,
                                 std::string(texts::text(texts::Msg::Stopped))};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (tcdrain(fd) != 0) {
        if (errno != EINTR) return failure(errno);
    }
    return {};
}

Result<> PosixPort::discard_buffers() {
    if (tcflush(fd, TCIOFLUSH) != 0) return failure(errno);
    return {};
}

Result<std::unique_ptr<PortBackend>> PosixPort::clone() const {
    auto impl = std::make_unique<PosixPort>();
    impl->original = false;
    impl->path = path;
    impl->timeout_ms = timeout_ms;
    impl->running = running;
    impl->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (impl->fd < 0) return failure(errno);
    return std::unique_ptr<PortBackend>(std::move(impl));
}

// TIOCSBRK/TIOCCBRK rather than tcsendbreak(): Linux reads tcsendbreak's duration in its own
// units, while a break of a given length is what the user asked for. The line is released
// whatever happens during the wait.
Result<> PosixPort::send_break(std::chrono::milliseconds duration) {
    if (::ioctl(fd, TIOCSBRK) != 0) return line_call_failure(errno);
    std::this_thread::sleep_for(duration);
    if (::ioctl(fd, TIOCCBRK) != 0) return line_call_failure(errno);
    return {};
}

Result<ModemLines> PosixPort::modem_lines() {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return failure(errno);
    return ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0,
                      (bits & TIOCM_RNG) != 0};
}

OutputLines PosixPort::output_lines() {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return {};
    return OutputLines{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
}

} // namespace velmora::serial
