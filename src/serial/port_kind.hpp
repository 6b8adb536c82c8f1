// Kinds of port, chosen by the port's name. `Port::open` asks the registry below which kind
// takes a name and lets that kind open it:
//   - the system's serial devices ("/dev/ttyUSB0", "COM3", any path or name): the default,
//     for every name no registered kind takes (port_posix.cpp, port_win32.cpp);
//   - whatever the layers above register at start-up: the simulated device "sim:demo"
//     (sim_port/), network ports by their scheme ("tcp://host:port", ...).
//
// Adding a kind: a class derived from PortKind (which names it takes, whether the line
// settings apply, how a malformed name is refused, how it opens) and a PortBackend for what it
// opened; one register_port_kind() call in the program's start-up (app/port_kinds.cpp) and in
// the tests that use it; and a peer for the port contract suite (tests/serial/
// port_contract.hpp), one instantiation. Nothing in the worker or the session changes.
//
// The registry may be read from any thread (every worker opens through it); registering and
// unregistering take a lock and never wait for an open in progress, which keeps the kind it
// found alive until it returns.
#pragma once

#include "serial/port_backend.hpp"
#include "serial/result.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::serial {

class ReadWake;
struct PortSettings;

// Lets another thread cut a blocking open short: a network connect can hang for seconds, and
// "关闭串口" or closing the window must act at once. The token is cancelled while `go_on`
// reads false; whoever clears the flag notifies `wake` at the same moment, so an open waiting
// on a handle can watch the wake beside it (poll() on wake()->fd() on POSIX,
// PortBackend::wake_event() on Windows) instead of polling the flag. An open that sees the
// cancel gives up with PortErrorKind::Cancelled. A default token is never cancelled.
// Reading it is safe from any thread; it does not own the flag or the wake, which must
// outlive every open given the token.
class CancelToken {
  public:
    CancelToken() = default;
    CancelToken(const std::atomic<bool>& go_on, ReadWake& wake) : go_on_(&go_on), wake_(&wake) {}

    bool cancelled() const { return go_on_ && !go_on_->load(); }
    // Waits up to `limit`, ending as soon as the token is cancelled; true when it is.
    bool wait_for(std::chrono::milliseconds limit) const;
    // The wake notified at the cancel; null for a token that is never cancelled.
    ReadWake* wake() const { return wake_; }

  private:
    const std::atomic<bool>* go_on_ = nullptr;
    ReadWake* wake_ = nullptr;
};

class PortKind {
  public:
    virtual ~PortKind() = default;

    // A short name for the kind ("system", "sim", "tcp"), unique among registered kinds.
    virtual std::string_view id() const = 0;
    // What the user reads for the port `name` (a name this kind takes): the tab's title and
    // the port combo's text. The name itself unless the kind has a word for it (the simulated
    // device). Pure and quick, in the language chosen.
    virtual std::string display_name(std::string_view name) const { return std::string(name); }
    // Whether `name` is one of this kind's: a scheme such as "tcp://", or a reserved name
    // such as "sim:demo". Pure and quick: the user interface may ask it for a typed name.
    virtual bool takes(std::string_view name) const = 0;
    // Whether the baud rate, data bits, parity, stop bits and flow control mean anything to
    // this kind's ports. When they do not, Port::open() does not check them and the kind
    // ignores them; the user interface can say so.
    virtual bool line_settings_apply() const { return true; }
    // Whether an open port of this kind takes changed line settings (PortBackend::reconfigure):
    // a remote serial port does, and the session sends each change; the system's devices
    // take them at their next open.
    virtual bool line_settings_change_while_open() const { return false; }
    // Refuses a name this kind takes but cannot open as written ("tcp://host" without a
    // port), with the reason as the failure's text; never blocks. Port::open() calls it
    // first, and the user interface may call it for a name the user typed.
    virtual Result<> check_name(std::string_view name) const {
        (void)name;
        return {};
    }
    // Whether `name` is there to be opened now, as a lost port is watched for until it comes
    // back: the system's devices look at the device (port_list.hpp, system_port_present); a
    // kind that can tell only by opening (a network connection) says yes. Quick, never blocks
    // for long; called on a worker thread.
    virtual bool present(const std::string& name) const {
        (void)name;
        return true;
    }
    // Opens `name`, which passed check_name() (and check_settings() where the line settings
    // apply). May block, but gives up with PortErrorKind::Cancelled soon after `cancel` is
    // cancelled. The backend it returns keeps the contract of port.hpp.
    virtual Result<std::unique_ptr<PortBackend>> open(const std::string& name,
                                                      const PortSettings& settings,
                                                      std::chrono::milliseconds read_timeout,
                                                      const CancelToken& cancel) const = 0;
};

// Adds `kind` to the registry, in place of a kind registered before with the same id.
// Kinds registered later are asked first.
void register_port_kind(std::shared_ptr<const PortKind> kind);
// Takes the kind with this id out of the registry; nothing happens when there is none.
void unregister_port_kind(std::string_view id);
// The kind that opens `name`: the latest registered kind that takes it, or the system's
// serial devices.
std::shared_ptr<const PortKind> port_kind_for(std::string_view name);
// The system's serial devices, the kind of every name that no registered kind takes.
std::shared_ptr<const PortKind> system_port_kind();

} // namespace velmora::serial
