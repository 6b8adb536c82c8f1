// What stands behind a `Port`: one open handle of one kind of device. The operating system's
// serial devices are one kind (port_posix.cpp, port_win32.cpp); the kinds registered in
// port_kind.hpp (a device the program simulates in code, network ports) open others. `Port`
// forwards every call to its backend, so the worker and everything above it see one port type
// whatever answers on the other end.
//
// A backend keeps the contract written at the top of port.hpp: reads wait at most the read
// time-out given at open and end early, with 0 bytes, for a notification of the `ReadWake`
// they were given (none: no wake); writes block until handed over; one thread at a time per
// handle; clones are independent handles on the same open device; nothing throws.
#pragma once

#include "serial/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velmora::serial {

class ReadWake;
struct PortSettings;
struct ModemLines;
struct OutputLines;

class PortBackend {
  public:
    virtual ~PortBackend() = default;

    virtual Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) = 0;
    // Like read(buffer, &wake), except that the wait for the first byte is not bounded by the
    // read time-out: it lasts until data comes, `wake` is notified (0 bytes) or `until` passes
    // (TimedOut); without `until`, for as long as it takes. This is how a worker with nothing
    // else to do waits on its port at no cost. The default, for a backend whose reads do work
    // of their own at short intervals (network protocols, the simulated device), is one read
    // within the read time-out, which its caller then repeats.
    virtual Result<std::size_t>
    read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                 std::optional<std::chrono::steady_clock::time_point> until) {
        (void)until;
        return read(buffer, &wake);
    }
    // `*written` (when not null): the bytes handed over, also when the write fails.
    virtual Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) = 0;
    virtual Result<> flush() = 0;
    virtual Result<> discard_buffers() = 0;
    virtual Result<std::unique_ptr<PortBackend>> clone() const = 0;
    virtual void stop_waiting_when_cleared(const std::atomic<bool>* running) = 0;
    virtual const std::string& name() const = 0;
    // Line control (see Port): a device without the lines refuses with a failure.
    virtual Result<> set_dtr(bool on) = 0;
    virtual Result<> set_rts(bool on) = 0;
    virtual Result<> send_break(std::chrono::milliseconds duration) = 0;
    virtual Result<ModemLines> modem_lines() = 0;
    virtual OutputLines output_lines() = 0;
    // The worker is about to run a file transfer over this port (on clones of it), and has
    // ended it; both are called on the handle the worker holds, once per transfer, whatever
    // the transfer's outcome. A device that takes part in transfers itself (the simulated
    // one) gets ready for one; a line to a real device has nothing to do.
    virtual void begin_transfer() {}
    virtual void end_transfer() {}

    // Network ports (port_net.hpp). The defaults are those of a serial device.
    // - take_notice: the next message for the user that is no failure (a client connected,
    //   a second client turned away, a remote setting not confirmed), or nothing.
    // - reconfigure: new line settings for the open port, where the port carries them on (a
    //   remote serial port); a serial device is opened again instead and refuses.
    // - loses_unread_data: datagrams that are not read in time are dropped by the system,
    //   uncounted, so the worker reads such a port on while its session is behind and counts
    //   what it has to drop.
    virtual std::optional<std::string> take_notice() { return std::nullopt; }
    virtual Result<> reconfigure(const PortSettings& settings);
    virtual bool loses_unread_data() const { return false; }
    // See Port::gone(). The default: a failed write says nothing about the device being there.
    virtual bool gone() { return false; }

    // For backends and what they are built of: the parts of a wake that they wait on (the
    // wake keeps them to itself otherwise).
    static int wake_fd(const ReadWake& wake);      // POSIX: readable while notified, or -1
    static void* wake_event(const ReadWake& wake); // Windows: set while notified, or null
    static void drain_wake(ReadWake& wake);        // a read that the wake ended has seen it

    // Waits until `first` or `second` (may be null) is notified, or `timeout` passes:
    // 1 or 2 for the one found notified (the notification stays pending), 0 for the
    // time-out. Defined per OS.
    static int wait_for_wakes(ReadWake& first, ReadWake* second, std::chrono::milliseconds timeout);
};

// Opens one of the system's serial devices; port_posix.cpp and port_win32.cpp define it.
// The settings have passed check_settings(). Called through system_port_kind().
Result<std::unique_ptr<PortBackend>> open_system_port(const std::string& name,
                                                      const PortSettings& settings,
                                                      std::chrono::milliseconds read_timeout);

} // namespace velmora::serial
