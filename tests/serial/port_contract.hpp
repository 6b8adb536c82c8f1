// The contract every kind of port keeps (serial/port.hpp), checked once for all of them:
// opening by name and refusing what no port takes, exclusive use until every handle is
// closed, reads that wait for the read time-out and end early for a wake, writes, discards
// and clones. Each kind of port takes part through a small peer (the device on the other end)
// and one instantiation:
//
//     INSTANTIATE_TEST_SUITE_P(Pty, PortContract, testing::Values(PeerKind{"pty", make_pty}),
//                              peer_kind_name);
//
// Kinds whose device sends back every byte as it was written (an echo) also instantiate
// TransparentPortContract, which checks that the line carries every byte value unchanged.
#pragma once

#include "serial/port.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::serial::contract {

// The device on the other end of one kind of port, for one test.
class PortPeer {
  public:
    virtual ~PortPeer() = default;
    // What Port::open takes for this device.
    virtual std::string name() const = 0;
    // Bytes the device answers and the answer it sends back: the same bytes for an echo.
    virtual std::string request() const = 0;
    virtual std::string reply() const = 0;
    // Makes an open port's device quiet, so a read finds nothing unless a request was made.
    virtual void quiet(Port&) {}
    // Whether a second open of the port is refused while it is open: true for devices; a
    // TCP client may always connect again (whether its server takes the second connection
    // is the server's business).
    virtual bool held_exclusively() const { return true; }
    // The system's words for the refusal of a second open, where they are known.
    virtual std::optional<std::string> busy_text() const { return std::nullopt; }
    // The least a read of a quiet port waits before it times out, at the read time-out of
    // 20 ms, as this system's timers keep it.
    virtual std::chrono::milliseconds shortest_wait() const {
        return std::chrono::milliseconds(15);
    }
};

struct PeerKind {
    std::string name; // names the instantiation's cases: letters and digits only
    std::function<std::unique_ptr<PortPeer>()> make;
};

inline void PrintTo(const PeerKind& kind, std::ostream* os) {
    *os << kind.name;
}

inline std::string peer_kind_name(const testing::TestParamInfo<PeerKind>& info) {
    return info.param.name;
}

class PortContract : public testing::TestWithParam<PeerKind> {
  protected:
    void SetUp() override;

    // Opens the peer's port (the test fails and gets nothing when it does not open).
    std::optional<Port>
    open(const PortSettings& settings = {},
         std::chrono::milliseconds read_timeout = std::chrono::milliseconds(20));
    // Writes the peer's request through `writer` and reads its reply from `reader`.
    void exchange(Port& writer, Port& reader);

    std::unique_ptr<PortPeer> peer_;
};

class TransparentPortContract : public PortContract {};

// Reads from `port` until `want` bytes came or `limit` passed; a failure other than a
// time-out fails the test and ends the reading.
std::string read_bytes(Port& port, size_t want,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace velmora::serial::contract
