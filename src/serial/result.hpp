// Results of serial-port operations: a value, or the failure that happened instead.
//
// A failure carries its kind (the worker treats time-outs and would-block differently from
// every other failure) and the text the system gave for it, captured where it happened, so
// it can be handed across threads as plain data.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmora::serial {

enum class PortErrorKind {
    TimedOut,   // no data arrived within the read time-out
    WouldBlock, // nothing could be done without waiting; try again
    Other,      // any real failure: missing port, refused open, hang-up, I/O error...
    Cancelled,  // an open given up because its cancel token was cancelled (no text)
    // The port has no such function: a modem-control or break call that the device cannot
    // carry out at all (a pseudo-terminal, a virtual COM port), as opposed to one that failed.
    Unsupported,
};

struct PortError {
    PortErrorKind kind = PortErrorKind::Other;
    std::string text; // the system's description, shown to the user as it is
    // An open that failed because nothing is there by that name (no such device, a device
    // unplugged): a lost port being waited for is still away, which is no news to the user.
    bool missing = false;
};

// Either a `T` or a `PortError`. `Result<>` is the result of an operation with no value.
template <class T = std::monostate> class [[nodiscard]] Result {
  public:
    Result() requires std::is_same_v<T, std::monostate>
    = default;
    Result(T value) : v_(std::move(value)) {}
    Result(PortError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() {
        assert(ok() && "Result::value() on a failure; check ok() first");
        return std::get<0>(v_);
    }
    const T& value() const {
        assert(ok() && "Result::value() on a failure; check ok() first");
        return std::get<0>(v_);
    }
    // Only when !ok().
    const PortError& error() const {
        assert(!ok() && "Result::error() on a success; check ok() first");
        return std::get<1>(v_);
    }

  private:
    std::variant<T, PortError> v_;
};

} // namespace velmora::serial
