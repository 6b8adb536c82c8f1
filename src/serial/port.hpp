// An open serial port: the one place where the program touches serial devices. What answers
// is a backend (port_backend.hpp) of the kind that takes the port's name (port_kind.hpp): the
// operating system's devices through port_posix.cpp (termios) and port_win32.cpp (Win32 comm
// API) unless a registered kind takes the name.
//
// Contract:
// - `Port::open` gives exclusive use: a port that another program (or another `Port`)
//   holds fails to open, with the system's reason as the error text. An open that its
//   cancel token cut short fails with PortErrorKind::Cancelled.
// - The line is put in raw mode with the requested settings. DTR is left as the system's
//   open leaves it.
// - `read` blocks for at most the read time-out given at open. No data within it is a
//   `PortErrorKind::TimedOut` failure, not an empty success; the one empty success is a read
//   that a `ReadWake` cut short.
// - `write_all` blocks until every byte has been handed to the driver; `flush` until the
//   driver has sent them.
// - A `Port` is used by one thread at a time. `clone` gives an independent handle on the same
//   open port, which another thread may use (for example one handle reading, one writing).
//   The port stays held until the original and every clone are closed.
// - Nothing throws; failures are returned.
#pragma once

#include "serial/line_settings.hpp"
#include "serial/port_backend.hpp"
#include "serial/port_kind.hpp"
#include "serial/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::serial {

struct PortSettings {
    uint32_t baud = 115200; // any rate the driver takes, not only the presets
    uint8_t data_bits = 8;  // 5 to 8
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow = FlowControl::None;
};

// The four input lines of the modem-control interface, as the port reports them.
struct ModemLines {
    bool cts = false; // clear to send
    bool dsr = false; // data set ready
    bool dcd = false; // data carrier detect (RLSD on Windows)
    bool ri = false;  // ring indicator
    friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

// The two output lines as far as the port can tell (empty: it cannot).
struct OutputLines {
    std::optional<bool> dtr;
    std::optional<bool> rts;
};

// The settings no backend can open with: data bits outside 5 to 8, and a rate of 0 (which
// termios takes for "hang up"). Only a hand-edited configuration asks for them.
Result<> check_settings(const PortSettings& settings);

// Lets another thread cut a waiting read short, so the reading thread can turn to new work
// at once instead of at the end of the read time-out. notify() may be called from any
// thread and never blocks; clear() belongs to the reading thread, which calls it before it
// looks for that work, so a notification that comes after the look is never lost.
class ReadWake {
  public:
    ReadWake();
    ~ReadWake();
    ReadWake(const ReadWake&) = delete;
    ReadWake& operator=(const ReadWake&) = delete;

    void notify();
    void clear();
    // POSIX: a descriptor that is readable while a notification is pending; -1 elsewhere or
    // when the system gave none (then reads simply are not woken).
    int fd() const { return fds_[0]; }

  private:
    friend class PortBackend;
    void drain(); // empties the descriptor: a read that it ended has seen the notification

    int fds_[2] = {-1, -1}; // POSIX: a pipe, readable while notified
    void* event_ = nullptr; // Windows: a manual-reset event, set while notified
    std::atomic<bool> pending_{false};
};

class Port {
  public:
    // `name` is what the port listing reports: a device path such as "/dev/ttyUSB0" on
    // POSIX, "COM3" on Windows; or a name a registered kind takes. A name with a NUL in it is
    // refused (PortNameHasNul) whatever its kind; the kind refuses a name it cannot use, and
    // settings no port takes are refused where the line settings apply (check_settings). Blocks for
    // as long as the kind's open takes, which `cancel` cuts short.
    static Result<Port> open(const std::string& name, const PortSettings& settings,
                             std::chrono::milliseconds read_timeout,
                             const CancelToken& cancel = {});

    Port(Port&&) noexcept;
    Port& operator=(Port&&) noexcept;
    ~Port(); // closes this handle

    // Reads what is available into `buffer`, waiting at most the read time-out for the first
    // byte. Returns the number of bytes read (at least 1), or a failure: TimedOut when
    // nothing came, WouldBlock when the wait was cut short, Other for a real fault (a device
    // that went away reads as Other).
    Result<std::size_t> read(std::span<uint8_t> buffer);
    // The same, except that a notification of `wake` (pending or arriving during the wait)
    // ends a wait that found no data with an empty success: 0 bytes. Data that is there is
    // read first, so the wake never holds back what the port delivered.
    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake& wake);

    // The same, waiting for the first byte until `wake`, data or `until` (empty: without
    // limit) rather than the read time-out, where the port can (PortBackend::read_waiting);
    // TimedOut once `until` has passed with nothing.
    Result<std::size_t> read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                                     std::optional<std::chrono::steady_clock::time_point> until);

    // Writes every byte, waiting while the driver's buffer is full. `*written` (when given)
    // is set to the number of bytes handed to the driver, also when the write fails.
    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written = nullptr);

    // Waits until everything written has left the driver.
    Result<> flush();

    // Throws away what is waiting in the input and output buffers.
    Result<> discard_buffers();

    // A second, independent handle on the same open port, with the same read time-out.
    Result<Port> clone() const;

    // While `*running` stays true, write_all() and flush() wait as long as the line needs
    // (a slow rate, or a peer holding CTS low with hardware flow control); once it turns
    // false they give up with a failure within about 10 ms, so a close or a session that is
    // being dropped never waits for a line that will not drain. Null (the default) waits without
    // limit. The flag must outlive the port.
    void stop_waiting_when_cleared(const std::atomic<bool>* running);

    const std::string& name() const;

    // Line control. Each call acts at once on the open line and blocks only for the system
    // call (send_break: for the whole break). A port without the lines (a pseudo-terminal
    // refuses the modem-control calls) returns the system's refusal as a failure.
    // - set_dtr/set_rts raise (true) or drop (false) DTR or RTS. With hardware flow control
    //   the driver owns RTS; callers leave it alone then.
    // - send_break holds the line in the break state for `duration`, then releases it.
    // - modem_lines reads CTS, DSR, DCD and RI.
    // - output_lines tells what DTR and RTS are now, where the system says (POSIX: read from
    //   the driver; Windows: what the open set and this handle changed since).
    Result<> set_dtr(bool on);
    Result<> set_rts(bool on);
    Result<> send_break(std::chrono::milliseconds duration);
    Result<ModemLines> modem_lines();
    OutputLines output_lines();

    // Tell the port that a file transfer over it (on clones of this handle) begins and has
    // ended; see PortBackend::begin_transfer(). Called by the worker on the handle it holds.
    void begin_transfer();
    void end_transfer();

    // Network ports (see PortBackend): a message for the user that is no failure; new line
    // settings for the open port (refused by serial devices, which are opened again); whether
    // unread data is lost (datagrams).
    std::optional<std::string> take_notice();
    Result<> reconfigure(const PortSettings& settings);
    bool loses_unread_data() const;

    // Whether the device behind the open handle has gone away (unplugged, its other end
    // closed), asked after a write failed: such a port is lost, not merely refusing. Quick,
    // never blocks.
    bool gone();

    // A port on an open backend (never null).
    explicit Port(std::unique_ptr<PortBackend> backend);

  private:
    std::unique_ptr<PortBackend> backend_;
};

} // namespace velmora::serial
