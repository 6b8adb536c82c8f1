// A session on network ports: everything above the port works as on a serial one, the
// server's client is told in the log, and "关闭串口" cuts a waiting open short. Peers are
// plain sockets in the test, so this runs under Wine too.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "serial/net_socket.hpp"
#include "serial/port.hpp"
#include "serial/port_net.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
namespace net = velmora::serial::net;
namespace serial = velmora::serial;

namespace {

// The network kinds, as the program registers them at start-up.
const bool kinds_registered = (serial::register_network_port_kinds(), true);

uint16_t free_port() {
    EXPECT_TRUE(net::ensure_started().ok());
    auto at = net::resolve_numeric("127.0.0.1", 0, net::SocketType::Stream, true);
    auto s = net::open_socket(at.value().front().family(), net::SocketType::Stream);
    EXPECT_TRUE(net::bind_socket(s.value(), at.value().front(), false).ok());
    const std::string text = net::endpoint_text(net::local_endpoint(s.value()).value());
    return static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
}

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

bool logged(const Log& log, const std::string& body_start) {
    for (const auto& e : log)
        if (e.kind == LogKind::INFO && e.body.rfind(body_start, 0) == 0) return true;
    return false;
}

struct ServerSession : ::testing::Test {
    ManualClock clock;
    uint16_t port = free_port();
    std::unique_ptr<Session> s =
        session_on("tcp-server://127.0.0.1:" + std::to_string(port), clock);

    // A client of the session's server, once it listens.
    std::optional<serial::Port> connect() {
        std::optional<serial::Port> client;
        wait_until([&] {
            auto c = serial::Port::open("tcp://127.0.0.1:" + std::to_string(port),
                                        serial::PortSettings{}, 20ms);
            if (c) client.emplace(std::move(c.value()));
            return client.has_value();
        });
        return client;
    }
    std::string client_read(serial::Port& client, size_t want) {
        std::string got;
        uint8_t buffer[256];
        wait_until([&] {
            auto r = client.read(buffer);
            if (r) got.append(reinterpret_cast<char*>(buffer), r.value());
            return got.size() >= want;
        });
        return got;
    }
};

} // namespace

TEST_F(ServerSession, ClientIsToldAndTheSessionWorksAsOnASerialPort) {
    s->settings.auto_reconnect = false; // the lost port as the serial ports had it
    s->lines().set_dtr(true); // a choice for serial ports: a network connection is not asked for it
    s->open_or_close();
    EXPECT_TRUE(s->is_opening());
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->is_open() && logged(s->log().monitor(), "客户端已连接: 127.0.0.1:");
    })) << s->status();
    EXPECT_FALSE(s->is_opening());
    EXPECT_EQ(s->status().rfind("客户端已连接: 127.0.0.1:", 0), 0u) << s->status();
    EXPECT_FALSE(s->status_error());
    EXPECT_FALSE(logged(s->log().monitor(), "错误: ")) << s->log().monitor().back().body;

    // Sending, receiving lines and the automatic reply, unchanged.
    s->settings.newline = velmora::config::Newline::LF;
    ASSERT_TRUE(s->sender().core_send("AT", false));
    EXPECT_EQ(client_read(*client, 3), "AT\n");
    s->settings.auto_reply = true;
    s->settings.auto_reply_text = "OK";
    ASSERT_TRUE(client->write_all(bytes_of("T=21.5\n")).ok());
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->log().debug().size() >= 3;
    }));
    EXPECT_EQ(client_read(*client, 3), "OK\n");
    EXPECT_EQ(s->rx_bytes(), 7u);

    // The client's end is the loss of the port.
    client.reset();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    EXPECT_EQ(s->status(), "串口已关闭");
}

TEST_F(ServerSession, CloseCutsShortTheWaitForAClient) {
    s->open_or_close();
    ASSERT_TRUE(s->is_opening());
    std::this_thread::sleep_for(100ms); // the worker waits for a client
    s->open_or_close();                 // "关闭串口"
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_opening();
    }));
    EXPECT_FALSE(s->is_open());
    EXPECT_EQ(s->status(), "串口已关闭");
    EXPECT_FALSE(s->status_error()) << s->status();

    // The port was let go: the next open listens on it again.
    s->open_or_close();
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->is_open();
    })) << s->status();
}

TEST(ClientSession, RefusedConnectionIsAnErrorAndNothingOpens) {
    ManualClock clock;
    const std::string name = "tcp://127.0.0.1:" + std::to_string(free_port());
    auto s = session_on(name, clock);
    s->open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->status_error();
    }));
    EXPECT_EQ(s->status().rfind("无法打开 " + name + ": 连接 " + name.substr(6) + " 失败: ", 0), 0u)
        << s->status();
    EXPECT_FALSE(s->is_open());
    EXPECT_FALSE(s->is_opening());
}

// With "断线自动重连" the server listens again once its client has gone: the next client
// carries the session on ("已重新连接"), with its automatic reply.
TEST_F(ServerSession, AfterItsClientHasGoneTheServerListensAgain) {
    s->settings.newline = velmora::config::Newline::LF;
    s->settings.auto_reply = true;
    s->settings.auto_reply_text = "OK";
    s->open_or_close();
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->is_open();
    })) << s->status();

    client.reset();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->is_waiting();
    })) << s->status();
    EXPECT_FALSE(s->is_open());
    EXPECT_EQ(s->status(), "串口已断开，等待设备重新连接…");
    EXPECT_TRUE(logged(s->log().monitor(), "串口已断开，等待设备重新连接…"));

    client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->is_open();
    })) << s->status();
    EXPECT_FALSE(s->is_waiting());
    EXPECT_TRUE(logged(s->log().monitor(), "已重新连接"));
    ASSERT_TRUE(client->write_all(bytes_of("T=1\n")).ok());
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->rx_bytes() >= 4;
    }));
    EXPECT_EQ(client_read(*client, 3), "OK\n");
}

// The client connects again once its server is back. While the server is away every refused
// connection is told in the status line only, with the system's reason; the log stays as it
// was.
TEST(ClientSession, ReconnectsWhenTheServerIsBackAndSaysQuietlyWhyNotYet) {
    ManualClock clock;
    const uint16_t port = free_port();
    const std::string name = "tcp://127.0.0.1:" + std::to_string(port);
    auto s = session_on(name, clock);
    std::optional<serial::Port> server;
    auto serve = [&] {
        return std::thread([&] {
            auto p = serial::Port::open("tcp-server://127.0.0.1:" + std::to_string(port),
                                        serial::PortSettings{}, 20ms);
            if (p) server.emplace(std::move(p.value()));
        });
    };
    std::thread first = serve();
    // The server listens once its open is under way; the session's connect may come first and
    // be refused, which the session tells like any failed open.
    ASSERT_TRUE(wait_until([&] {
        if (!s->is_open() && !s->is_opening()) s->open_or_close();
        s->drain_events();
        return s->is_open();
    }));
    first.join();
    ASSERT_TRUE(server);

    server.reset();
    const std::string refused = "等待设备重新连接…（无法打开 " + name +
                                ": 连接 127.0.0.1:" + std::to_string(port) + " 失败: ";
    ASSERT_TRUE(wait_until(
        [&] {
            s->drain_events();
            return s->is_waiting() && s->status().rfind(refused, 0) == 0;
        },
        10000ms))
        << s->status();
    EXPECT_TRUE(s->status_error());
    const size_t logged_before = s->log().monitor().size();
    // Several more refusals, all quiet.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        s->drain_events();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(s->log().monitor().size(), logged_before) << s->log().monitor().back().body;
    EXPECT_TRUE(s->is_waiting());

    std::thread second = serve();
    ASSERT_TRUE(wait_until(
        [&] {
            s->drain_events();
            return s->is_open();
        },
        10000ms))
        << s->status();
    second.join();
    ASSERT_TRUE(server);
    EXPECT_EQ(s->status(), "已重新连接");
    ASSERT_TRUE(server->write_all(bytes_of("hi\n")).ok());
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->log().debug().empty() && s->log().debug().back().body == "hi";
    }));
}
