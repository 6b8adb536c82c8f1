// The port contract on the simulated device. It answers AT with OK; PAUSE stops the sensor
// lines it streams, which makes it quiet.
#include "../serial/port_contract.hpp"

#include "sim_port/sim_port.hpp"

namespace velmora::serial::contract {
namespace {

class SimPeer final : public PortPeer {
  public:
    SimPeer() { sim_port::register_sim_port(); }
    std::string name() const override { return std::string(sim_port::kSimulatedPortName); }
    std::string request() const override { return "AT\r\n"; }
    std::string reply() const override { return "OK\r\n"; }
    void quiet(Port& port) override {
        const std::string pause = "PAUSE\r\n";
        ASSERT_TRUE(port.write_all(
            std::span(reinterpret_cast<const uint8_t*>(pause.data()), pause.size())));
        // Lines already on their way come before the answer; none comes after it.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!got.ends_with("OK\r\n") && std::chrono::steady_clock::now() < end)
            got += read_bytes(port, 1, std::chrono::milliseconds(100));
        ASSERT_TRUE(got.ends_with("OK\r\n")) << got;
    }
};

const PeerKind sim{"sim", [] { return std::make_unique<SimPeer>(); }};

INSTANTIATE_TEST_SUITE_P(Sim, PortContract, testing::Values(sim), peer_kind_name);
// Its answers are not the bytes it was sent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TransparentPortContract);

} // namespace
} // namespace velmora::serial::contract
