// The port contract on the system's serial devices, with a pseudo-terminal standing for the
// device: an echo on its other side sends back every byte the port writes.
#include "port_contract.hpp"

#include "test_support.hpp"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace velmora::serial::contract {
namespace {

class PtyEcho final : public PortPeer {
  public:
    PtyEcho() : echo_([this] { run(); }) {}
    ~PtyEcho() override {
        running_ = false;
        echo_.join();
    }

    std::string name() const override { return pty_.port_path(); }
    std::string request() const override { return std::string(200, 'x') + "\r\n\x03\x11"; }
    std::string reply() const override { return request(); }
    std::optional<std::string> busy_text() const override { return "Device or resource busy"; }

  private:
    void run() {
        char buffer[4096];
        while (running_) {
            struct pollfd p {
                pty_.device_fd(), POLLIN, 0
            };
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(pty_.device_fd(), buffer, sizeof buffer);
            if (n <= 0) continue;
            // Blocks while the port's input is full, as a device waits for a slow reader.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(pty_.device_fd(), buffer + done, n - done);
                if (w > 0)
                    done += w;
                else if (w < 0 && errno != EINTR)
                    break;
            }
        }
    }

    test::PtyPair pty_;
    std::atomic<bool> running_{true};
    std::thread echo_;
};

const PeerKind pty{"pty", [] { return std::make_unique<PtyEcho>(); }};

INSTANTIATE_TEST_SUITE_P(Pty, PortContract, testing::Values(pty), peer_kind_name);
INSTANTIATE_TEST_SUITE_P(Pty, TransparentPortContract, testing::Values(pty), peer_kind_name);

} // namespace
} // namespace velmora::serial::contract
