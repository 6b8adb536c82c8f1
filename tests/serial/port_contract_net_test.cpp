// The port contract on the TCP kinds, with an echo on the other end played in the test on
// loopback (POSIX sockets or Winsock):
// - tcp://: a device server that serves its clients one after another;
// - tcp-server://: a device that connects to the port (a DTU calling its server) and connects
//   again whenever its connection ends.
#include "port_contract.hpp"

#include "serial/net_socket.hpp"
#include "serial/port_net.hpp"

#include "test_support.hpp"

#include <atomic>
#include <thread>

namespace velmora::serial::contract {
namespace {

using namespace std::chrono_literals;

const bool kinds_registered = (register_network_port_kinds(), true);

net::Endpoint loopback(uint16_t port) {
    auto at = net::resolve_numeric("127.0.0.1", port, net::SocketType::Stream, true);
    return at.value().front();
}

uint16_t port_of(const net::Socket& s) {
    const std::string text = net::endpoint_text(net::local_endpoint(s).value());
    return static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
}

// Sends back what comes until the connection ends or `running` goes false.
void echo(net::Socket& s, const std::atomic<bool>& running) {
    uint8_t buffer[4096];
    while (running) {
        auto w = net::wait_ready(s, false, nullptr, 10ms);
        if (!w) return;
        if (w.value() != net::Wait::Ready) continue;
        auto got = net::receive(s, buffer);
        if (!got) {
            if (got.error().kind == PortErrorKind::WouldBlock) continue;
            return;
        }
        if (got.value() == 0) return;
        for (std::size_t done = 0; done < got.value() && running;) {
            auto sent =
                net::send_some(s, std::span<const uint8_t>(buffer + done, got.value() - done));
            if (sent) {
                done += sent.value();
            } else if (sent.error().kind == PortErrorKind::WouldBlock) {
                (void)net::wait_ready(s, true, nullptr, 10ms);
            } else {
                return;
            }
        }
    }
}

class NetEcho : public PortPeer {
  public:
    std::string request() const override { return std::string(200, 'x') + "\r\n\x03\x11\xff"; }
    std::string reply() const override { return request(); }

  protected:
    // Each kind of peer stops its thread in its own destructor, before its members go.
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> running_{true};
    std::thread thread_;
};

class DeviceServer final : public NetEcho {
  public:
    DeviceServer() {
        EXPECT_TRUE(net::ensure_started().ok());
        auto s = net::open_socket(loopback(0).family(), net::SocketType::Stream);
        EXPECT_TRUE(s && net::bind_socket(s.value(), loopback(0), false) &&
                    net::listen_socket(s.value()));
        listener_ = std::move(s.value());
        port_ = port_of(listener_);
        thread_ = std::thread([this] { run(); });
    }
    ~DeviceServer() override { stop(); }
    std::string name() const override { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // TCP lets any number of clients connect; whether a server takes a second one is its own
    // business (ser2net answers it and hangs up), not the port's.
    bool held_exclusively() const override { return false; }

  private:
    // Clients one after another, in the order they came.
    void run() {
        while (running_) {
            auto w = net::wait_ready(listener_, false, nullptr, 10ms);
            if (!w || w.value() != net::Wait::Ready) continue;
            auto client = net::accept_socket(listener_, nullptr);
            if (client) echo(client.value(), running_);
        }
    }

    net::Socket listener_;
    uint16_t port_ = 0;
};

class CallingDevice final : public NetEcho {
  public:
    CallingDevice() {
        EXPECT_TRUE(net::ensure_started().ok());
        {
            // A port nobody listens on yet, picked by the system.
            auto s = net::open_socket(loopback(0).family(), net::SocketType::Stream);
            EXPECT_TRUE(s && net::bind_socket(s.value(), loopback(0), false));
            port_ = port_of(s.value());
        }
        thread_ = std::thread([this] { run(); });
    }
    ~CallingDevice() override { stop(); }
    std::string name() const override { return "tcp-server://127.0.0.1:" + std::to_string(port_); }
    // Another tcp-server on the same address is refused by the system.
    std::optional<std::string> busy_text() const override { return std::nullopt; }

  private:
    void run() {
        while (running_) {
            auto s = net::open_socket(loopback(port_).family(), net::SocketType::Stream);
            if (!s) return;
            auto started = net::start_connect(s.value(), loopback(port_));
            if (!started && started.error().kind == PortErrorKind::WouldBlock) {
                auto w = net::wait_ready(s.value(), true, nullptr, 1000ms);
                if (w && w.value() == net::Wait::Ready) started = net::connect_outcome(s.value());
            }
            if (!started) {
                std::this_thread::sleep_for(5ms); // nobody listens yet
                continue;
            }
            echo(s.value(), running_);
        }
    }

    uint16_t port_ = 0;
};

const PeerKind tcp{"tcp", [] { return std::make_unique<DeviceServer>(); }};
const PeerKind tcp_server{"tcpserver", [] { return std::make_unique<CallingDevice>(); }};

INSTANTIATE_TEST_SUITE_P(Net, PortContract, testing::Values(tcp, tcp_server), peer_kind_name);
INSTANTIATE_TEST_SUITE_P(Net, TransparentPortContract, testing::Values(tcp, tcp_server),
                         peer_kind_name);

} // namespace
} // namespace velmora::serial::contract
