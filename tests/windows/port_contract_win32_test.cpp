// The port contract on a real COM port: the echo device of VELMORA_TEST_ECHO_PORT (COM5 under
// Wine, a socat pseudo-terminal that sends back every byte).
#include "../serial/port_contract.hpp"

#include "com_ports.hpp"

namespace velmora::serial::contract {
namespace {

class ComEcho final : public PortPeer {
  public:
    std::string name() const override { return name_; }
    std::string request() const override { return std::string(200, 'x') + "\r\n\x03\x11"; }
    std::string reply() const override { return request(); }
    // The system's timer ticks are coarser than a millisecond.
    std::chrono::milliseconds shortest_wait() const override {
        return std::chrono::milliseconds(10);
    }

  private:
    const std::string name_ = test::echo_port();
};

const PeerKind com{"echo", [] { return std::make_unique<ComEcho>(); }};

// Under Wine, IsHeldExclusivelyUntilEveryHandleIsClosed is left out by scripts/test-windows.sh:
// Wine lets any number of handles open a serial device, Windows does not.
INSTANTIATE_TEST_SUITE_P(Com, PortContract, testing::Values(com), peer_kind_name);
INSTANTIATE_TEST_SUITE_P(Com, TransparentPortContract, testing::Values(com), peer_kind_name);

} // namespace
} // namespace velmora::serial::contract
