// Network ports against each other and against plain sockets, on loopback and ports the
// system picks: the same on POSIX and under Wine (Winsock).
#include "serial/net_connect.hpp"
#include "serial/net_socket.hpp"
#include "serial/port.hpp"
#include "serial/port_net.hpp"
#include "serial/telnet.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

constexpr auto timeout = 20ms;

// The network kinds, as the program registers them at start-up.
const bool kinds_registered = (register_network_port_kinds(), true);

uint16_t port_of(const net::Endpoint& e) {
    const std::string text = net::endpoint_text(e);
    return static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
}

// A socket bound to a port the system picked on 127.0.0.1 (kept bound while it lives).
net::Socket bound_socket(net::SocketType type, uint16_t* port) {
    EXPECT_TRUE(net::ensure_started().ok());
    auto at = net::resolve_numeric("127.0.0.1", 0, type, true);
    EXPECT_TRUE(at.ok() && !at.value().empty());
    auto s = net::open_socket(at.value().front().family(), type);
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(net::bind_socket(s.value(), at.value().front(), false).ok());
    auto here = net::local_endpoint(s.value());
    EXPECT_TRUE(here.ok());
    *port = port_of(here.value());
    return std::move(s.value());
}

// A port nobody listens on (picked by the system, then let go).
uint16_t free_port(net::SocketType type = net::SocketType::Stream) {
    uint16_t port = 0;
    bound_socket(type, &port);
    return port;
}

std::string text_of(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads until `want` bytes came or the bound passed.
std::string read_some(Port& port, std::size_t want, std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    uint8_t buffer[4096];
    wait_until(
        [&] {
            auto got = port.read(buffer);
            if (got) out.append(reinterpret_cast<char*>(buffer), got.value());
            return out.size() >= want;
        },
        limit);
    return out;
}

Result<Port> open(const std::string& name, const CancelToken& cancel = {}) {
    return Port::open(name, PortSettings{}, timeout, cancel);
}

// Which kind takes a name and what it says of its line settings; a name of an unknown
// scheme is refused by its reason instead of reaching the system's devices as a path.
TEST(NetPort, KindsByNameTable) {
    const struct {
        std::string name;
        std::string_view kind;
        bool settings_apply;
        bool change_while_open;
    } cases[] = {
        {"tcp://10.0.0.1:4001", "tcp", false, false},
        {"SOCKET://10.0.0.1:4001", "tcp", false, false},
        {"tcp-server://0.0.0.0:9000", "tcp-server", false, false},
        {"udp://10.0.0.1:5000?local=5001", "udp", false, false},
        {"rfc2217://10.0.0.1:2217", "rfc2217", true, true},
        {"ftp://10.0.0.1:21", "network", false, false},
        {"/dev/ttyUSB0", "system", true, false},
        {"COM3", "system", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kind = port_kind_for(c.name);
        EXPECT_EQ(kind->id(), c.kind);
        EXPECT_EQ(kind->line_settings_apply(), c.settings_apply);
        EXPECT_EQ(kind->line_settings_change_while_open(), c.change_while_open);
    }
    auto refused = Port::open("ftp://10.0.0.1:21", PortSettings{}, timeout);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text,
              "未知的协议: ftp (可用: tcp, socket, tcp-server, udp, rfc2217)");
    auto malformed = port_kind_for("tcp://host")->check_name("tcp://host");
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error().text, "缺少端口");
}

// A tcp-server port and a tcp client connected to it.
struct TcpPair {
    uint16_t port = free_port();
    std::optional<Port> server, client;

    TcpPair() {
        auto serving = std::async(std::launch::async, [&] {
            return open("tcp-server://127.0.0.1:" + std::to_string(port));
        });
        // The server listens before it waits for its client; connect once it does.
        wait_until([&] {
            auto c = open("tcp://127.0.0.1:" + std::to_string(port));
            if (c) client.emplace(std::move(c.value()));
            return client.has_value();
        });
        auto s = serving.get();
        EXPECT_TRUE(s.ok()) << (s ? "" : s.error().text);
        if (s) server.emplace(std::move(s.value()));
    }
};

TEST(NetPort, TcpClientAndServerCarryBytesBothWays) {
    TcpPair pair;
    ASSERT_TRUE(pair.server && pair.client);
    auto notice = pair.server->take_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->rfind("客户端已连接: 127.0.0.1:", 0), 0u) << *notice;

    // Every byte value, and more than one read's worth, in order.
    std::string all;
    for (int i = 0; i < 40000; ++i) all.push_back(static_cast<char>(i * 7));
    ASSERT_TRUE(pair.client->write_all(bytes_of(all)).ok());
    EXPECT_EQ(read_some(*pair.server, all.size()), all);
    ASSERT_TRUE(pair.server->write_all(bytes_of("reply\xff\r\n")).ok());
    ASSERT_TRUE(pair.server->flush().ok());
    EXPECT_EQ(read_some(*pair.client, 8), "reply\xff\r\n");

    // Without the serial lines, the line calls are refused, never faked.
    EXPECT_FALSE(pair.client->set_dtr(true).ok());
    EXPECT_FALSE(pair.client->send_break(10ms).ok());
    EXPECT_FALSE(pair.client->modem_lines().ok());
    EXPECT_FALSE(pair.client->output_lines().dtr.has_value());
}

TEST(NetPort, ServerTurnsAwayASecondClientAndLosesTheFirstWhenItLeaves) {
    TcpPair pair;
    ASSERT_TRUE(pair.server && pair.client);
    (void)pair.server->take_notice(); // the first client's

    auto second = open("tcp://127.0.0.1:" + std::to_string(pair.port));
    ASSERT_TRUE(second.ok()) << "the system accepts the connection; the server then ends it";
    std::optional<std::string> refused;
    uint8_t buffer[64];
    ASSERT_TRUE(wait_until([&] {
        (void)pair.server->read(buffer);
        refused = pair.server->take_notice();
        return refused.has_value();
    }));
    EXPECT_EQ(refused->rfind("已拒绝客户端 127.0.0.1:", 0), 0u) << *refused;
    EXPECT_NE(refused->find(": 已有客户端连接"), std::string::npos) << *refused;
    // The turned-away client sees the end of its connection.
    std::optional<PortError> ended;
    ASSERT_TRUE(wait_until([&] {
        auto got = second.value().read(buffer);
        if (!got && got.error().kind == PortErrorKind::Other) ended = got.error();
        return ended.has_value();
    }));
    EXPECT_EQ(ended->text, "连接已被对端关闭");

    // The first client still talks to the server.
    ASSERT_TRUE(pair.client->write_all(bytes_of("still here")).ok());
    EXPECT_EQ(read_some(*pair.server, 10), "still here");

    // When it leaves, the server's reads fail: the port is lost.
    pair.client.reset();
    std::optional<PortError> lost;
    ASSERT_TRUE(wait_until([&] {
        auto got = pair.server->read(buffer);
        if (!got && got.error().kind == PortErrorKind::Other) lost = got.error();
        return lost.has_value();
    }));
    EXPECT_EQ(lost->text, "连接已被对端关闭");
}

// A server on [::] takes IPv4 and IPv6 clients, and names each as what it is.
TEST(NetPort, ServerOnEveryAddressTakesIpv4AndIpv6Clients) {
    const uint16_t port = free_port();
    for (const std::string client_host : {"127.0.0.1", "[::1]"}) {
        SCOPED_TRACE(client_host);
        auto serving = std::async(
            std::launch::async, [&] { return open("tcp-server://[::]:" + std::to_string(port)); });
        std::optional<Port> client;
        ASSERT_TRUE(wait_until([&] {
            auto c = open("tcp://" + client_host + ":" + std::to_string(port));
            if (c) client.emplace(std::move(c.value()));
            return client.has_value();
        }));
        auto server = serving.get();
        ASSERT_TRUE(server.ok()) << server.error().text;
        auto notice = server.value().take_notice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->rfind("客户端已连接: " + client_host + ":", 0), 0u) << *notice;
        ASSERT_TRUE(client->write_all(bytes_of("v")).ok());
        EXPECT_EQ(read_some(server.value(), 1), "v");
    }
}

TEST(NetPort, ReadsHonourTheTimeoutAndTheWake) {
    TcpPair pair;
    ASSERT_TRUE(pair.client);
    uint8_t buffer[16];
    auto idle = pair.client->read(buffer);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().kind, PortErrorKind::TimedOut);

    ReadWake wake;
    wake.notify();
    auto woken = pair.client->read(buffer, wake);
    ASSERT_TRUE(woken.ok());
    EXPECT_EQ(woken.value(), 0u);
    // Data that is there is read first, wake or not.
    ASSERT_TRUE(pair.server->write_all(bytes_of("x")).ok());
    wake.clear();
    wake.notify();
    std::string got;
    ASSERT_TRUE(wait_until([&] {
        auto r = pair.client->read(buffer, wake);
        if (r && r.value() > 0) got.assign(reinterpret_cast<char*>(buffer), r.value());
        return !got.empty();
    }));
    EXPECT_EQ(got, "x");
}

TEST(NetPort, ClonesShareTheConnection) {
    TcpPair pair;
    ASSERT_TRUE(pair.client && pair.server);
    auto reader = pair.client->clone();
    auto writer = pair.client->clone();
    ASSERT_TRUE(reader.ok() && writer.ok());
    pair.client.reset(); // the clones keep the connection open
    ASSERT_TRUE(writer.value().write_all(bytes_of("ping")).ok());
    EXPECT_EQ(read_some(*pair.server, 4), "ping");
    ASSERT_TRUE(pair.server->write_all(bytes_of("pong")).ok());
    EXPECT_EQ(read_some(reader.value(), 4), "pong");
}

TEST(NetPort, UdpPortsExchangeDatagramsOneReadEach) {
    const uint16_t a = free_port(net::SocketType::Datagram);
    const uint16_t b = free_port(net::SocketType::Datagram);
    auto left = open("udp://127.0.0.1:" + std::to_string(b) + "?local=" + std::to_string(a));
    auto right = open("udp://127.0.0.1:" + std::to_string(a) + "?local=" + std::to_string(b));
    ASSERT_TRUE(left.ok()) << left.error().text;
    ASSERT_TRUE(right.ok()) << right.error().text;
    EXPECT_TRUE(left.value().loses_unread_data());

    const std::string datagrams[] = {"one", "two two", std::string(1400, '\xff')};
    for (const auto& d : datagrams) ASSERT_TRUE(left.value().write_all(bytes_of(d)).ok());
    uint8_t buffer[4096];
    for (const auto& d : datagrams) {
        std::string got;
        ASSERT_TRUE(wait_until([&] {
            auto r = right.value().read(buffer);
            if (r) got = text_of(std::span<const uint8_t>(buffer, r.value()));
            return !got.empty();
        }));
        EXPECT_EQ(got, d); // each datagram whole, and alone
    }
    ASSERT_TRUE(right.value().write_all(bytes_of("back")).ok());
    EXPECT_EQ(read_some(left.value(), 4), "back");

    // A datagram longer than a read's buffer comes in pieces, nothing cut away, and the next
    // datagram starts a read of its own.
    std::string big(6000, 'b');
    big.back() = 'e';
    ASSERT_TRUE(left.value().write_all(bytes_of(big)).ok());
    ASSERT_TRUE(left.value().write_all(bytes_of("next")).ok());
    std::vector<std::string> reads;
    ASSERT_TRUE(wait_until([&] {
        auto r = right.value().read(buffer);
        if (r) reads.push_back(text_of(std::span<const uint8_t>(buffer, r.value())));
        return reads.size() >= 3;
    }));
    EXPECT_EQ(reads, (std::vector<std::string>{big.substr(0, 4096), big.substr(4096), "next"}));
}

// Without `local`, the system picks the port, and a peer answers where the datagram came from.
TEST(NetPort, UdpWithoutLocalPortGetsTheAnswerOfAnEchoPeer) {
    uint16_t peer_port = 0;
    net::Socket peer = bound_socket(net::SocketType::Datagram, &peer_port);
    auto port = open("udp://127.0.0.1:" + std::to_string(peer_port));
    ASSERT_TRUE(port.ok()) << port.error().text;
    ASSERT_TRUE(port.value().write_all(bytes_of("hello")).ok());

    uint8_t buffer[64];
    net::Endpoint from;
    std::size_t n = 0;
    ASSERT_TRUE(wait_until([&] {
        auto r = net::receive_from(peer, buffer, &from);
        if (r) n = r.value();
        return n > 0;
    }));
    EXPECT_EQ(text_of(std::span<const uint8_t>(buffer, n)), "hello");
    EXPECT_NE(port_of(from), 0);
    ASSERT_TRUE(net::send_to(peer, bytes_of("echo:hello"), from).ok());
    EXPECT_EQ(read_some(port.value(), 10), "echo:hello");
}

// Datagrams from another host than the remote one are not the port's: ignored, and the
// sender told once.
TEST(NetPort, UdpIgnoresOtherHostsAndTellsEachOnce) {
    const uint16_t local = free_port(net::SocketType::Datagram);
    auto port = open("udp://127.0.0.1:9?local=" + std::to_string(local));
    ASSERT_TRUE(port.ok()) << port.error().text;
    auto to = net::resolve_numeric("127.0.0.1", local, net::SocketType::Datagram, false);
    ASSERT_TRUE(to.ok());
    // A sender on another loopback address, and one on the remote host.
    auto stranger_at = net::resolve_numeric("127.0.0.2", 0, net::SocketType::Datagram, true);
    auto stranger =
        net::open_socket(stranger_at.value().front().family(), net::SocketType::Datagram);
    ASSERT_TRUE(stranger.ok());
    ASSERT_TRUE(net::bind_socket(stranger.value(), stranger_at.value().front(), false).ok());
    uint16_t friend_port = 0;
    net::Socket remote_host = bound_socket(net::SocketType::Datagram, &friend_port);

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(net::send_to(stranger.value(), bytes_of("forged"), to.value().front()).ok());
    ASSERT_TRUE(net::send_to(remote_host, bytes_of("real"), to.value().front()).ok());
    EXPECT_EQ(read_some(port.value(), 4), "real");
    std::vector<std::string> told;
    while (auto n = port.value().take_notice()) told.push_back(*n);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("已忽略来自 127.0.0.2:", 0), 0u) << told[0];
    EXPECT_NE(told[0].find(" 的数据报 (不是远端主机)"), std::string::npos) << told[0];
}

struct Fault {
    std::string name;
    std::string starts; // the failure text begins so; the system's reason follows
};

TEST(NetPort, FaultsComeBackWithTheSystemsReason) {
    uint16_t taken_port = 0;
    net::Socket taken = bound_socket(net::SocketType::Stream, &taken_port);
    ASSERT_TRUE(net::listen_socket(taken).ok());
    uint16_t taken_udp_port = 0;
    net::Socket taken_udp = bound_socket(net::SocketType::Datagram, &taken_udp_port);
    const uint16_t nobody = free_port();
    const Fault cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(nobody),
         "连接 127.0.0.1:" + std::to_string(nobody) + " 失败: "},
        {"rfc2217://127.0.0.1:" + std::to_string(nobody),
         "连接 127.0.0.1:" + std::to_string(nobody) + " 失败: "},
        {"tcp://no-such-host.invalid:80", "无法解析主机 no-such-host.invalid: "},
        {"tcp-server://127.0.0.1:" + std::to_string(taken_port),
         "无法监听 127.0.0.1:" + std::to_string(taken_port) + ": "},
        {"udp://127.0.0.1:9?local=" + std::to_string(taken_udp_port),
         "无法绑定本地端口 " + std::to_string(taken_udp_port) + ": "},
        {"tcp://host:99999", "端口超出范围 (1-65535): "},
        {"gopher://host:70", "未知的协议: gopher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = open(c.name);
        ASSERT_FALSE(port.ok());
        EXPECT_EQ(port.error().kind, PortErrorKind::Other);
        EXPECT_EQ(port.error().text.rfind(c.starts, 0), 0u) << port.error().text;
        EXPECT_GT(port.error().text.size(), c.starts.size()) << "no reason given";
    }
}

// An open that waits (a server for its client) ends as soon as its caller says so, and a
// notification without a cancel (one left from an earlier cancel) does not end it.
TEST(NetPort, WaitingOpenIsCutShortByItsCancel) {
    ReadWake wake;
    std::atomic<bool> proceed{true};
    const CancelToken cancel(proceed, wake);
    const uint16_t port = free_port();
    auto serving = std::async(std::launch::async, [&] {
        return open("tcp-server://127.0.0.1:" + std::to_string(port), cancel);
    });
    wake.notify(); // no cancel with it
    EXPECT_EQ(serving.wait_for(300ms), std::future_status::timeout);
    proceed.store(false);
    wake.notify();
    ASSERT_EQ(serving.wait_for(10s), std::future_status::ready);
    auto result = serving.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PortErrorKind::Cancelled);
    // The port was let go: it can be listened on again.
    proceed.store(true);
    wake.clear();
    auto again = std::async(std::launch::async, [&] {
        return open("tcp-server://127.0.0.1:" + std::to_string(port), cancel);
    });
    std::optional<Port> client;
    ASSERT_TRUE(wait_until([&] {
        auto c = open("tcp://127.0.0.1:" + std::to_string(port));
        if (c) client.emplace(std::move(c.value()));
        return client.has_value();
    }));
    EXPECT_TRUE(again.get().ok());
}

// An RFC 2217 server the test plays byte by byte: it confirms some settings with other values
// than asked, leaves one unconfirmed, reports input lines, sends data escaped and a garbled
// subnegotiation, and asks for an option the client does not do.
TEST(NetPort, Rfc2217ClientAgainstAScriptedServer) {
    uint16_t port = 0;
    net::Socket listener = bound_socket(net::SocketType::Stream, &port);
    ASSERT_TRUE(net::listen_socket(listener).ok());
    auto opening = std::async(std::launch::async, [&] {
        return Port::open(
            "rfc2217://127.0.0.1:" + std::to_string(port),
            PortSettings{250000, 7, Parity::Even, StopBits::Two, FlowControl::Hardware}, timeout);
    });
    std::optional<net::Socket> peer;
    ASSERT_TRUE(wait_until([&] {
        auto s = net::accept_socket(listener, nullptr);
        if (s) peer.emplace(std::move(s.value()));
        return peer.has_value();
    }));

    telnet::Decoder decoder;
    std::vector<uint8_t> client_data;
    std::vector<telnet::Command> commands;
    auto receive = [&](auto done) {
        uint8_t raw[512];
        return wait_until([&] {
            auto got = net::receive(*peer, raw);
            if (got && got.value() > 0)
                decoder.feed(std::span<const uint8_t>(raw, got.value()), client_data, commands);
            return done();
        });
    };
    auto send = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(net::send_some(*peer, bytes).ok());
    };
    auto settings_asked = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (auto& c : commands)
            if (auto* sb = std::get_if<telnet::Subnegotiation>(&c))
                if (sb->option == telnet::option_com_port && !sb->payload.empty() &&
                    sb->payload[0] >= telnet::SetBaudRate && sb->payload[0] <= telnet::SetControl)
                    out.push_back(sb->payload);
        return out;
    };

    // The client offers COM-PORT-OPTION and binary transmission.
    ASSERT_TRUE(receive([&] { return commands.size() >= 3; }));
    EXPECT_EQ(commands[0], (telnet::Command{telnet::Negotiation{telnet::WILL, 44}}));
    send({telnet::IAC, telnet::DO, 44, telnet::IAC, telnet::DO, 0, telnet::IAC, telnet::WILL, 0});
    ASSERT_TRUE(receive([&] { return settings_asked().size() >= 5; }));
    EXPECT_EQ(settings_asked(), (std::vector<std::vector<uint8_t>>{
                                    {telnet::SetBaudRate, 0x00, 0x03, 0xD0, 0x90},
                                    {telnet::SetDataSize, 7},
                                    {telnet::SetParity, 3},
                                    {telnet::SetStopSize, 2},
                                    {telnet::SetControl, telnet::FlowHardware},
                                }));
    // Another rate than asked, the framing as asked, no word on the stop bits; CTS and DCD
    // up; data with a 255 in it, before the opening has even returned.
    for (auto& part : {telnet::com_port_u32(101, 115200), telnet::com_port(102, 7),
                       telnet::com_port(103, 3), telnet::com_port(105, telnet::FlowHardware),
                       telnet::com_port(107, telnet::modem_cts | telnet::modem_dcd),
                       std::vector<uint8_t>{'e', 'a', 'r', 'l', 'y', telnet::IAC, telnet::IAC}})
        send(part);

    auto opened = opening.get();
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    Port& client = opened.value();
    std::vector<std::string> told;
    while (auto n = client.take_notice()) told.push_back(*n);
    EXPECT_EQ(told, (std::vector<std::string>{"远端串口设置与请求不同: 波特率 115200 (请求 250000)",
                                              "远端未确认设置: 停止位 2"}));
    EXPECT_EQ(read_some(client, 6), "early\xff");
    auto lines = client.modem_lines();
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(lines.value(), (ModemLines{true, false, true, false}));

    // A subnegotiation that never ends, then a request for echo: the data after it still
    // comes, and echo is refused.
    std::vector<uint8_t> garbled{telnet::IAC, telnet::SB, 44};
    garbled.insert(garbled.end(), 200, 0x55);
    garbled.insert(garbled.end(), {telnet::IAC, telnet::WILL, telnet::option_echo, 'o', 'k'});
    send(garbled);
    EXPECT_EQ(read_some(client, 2), "ok");
    ASSERT_TRUE(receive([&] {
        return std::find(commands.begin(), commands.end(),
                         telnet::Command{telnet::Negotiation{telnet::DONT, telnet::option_echo}}) !=
               commands.end();
    }));

    // Data to the remote port travels escaped.
    client_data.clear();
    ASSERT_TRUE(client
                    .write_all(bytes_of("a\xff"
                                        "b"))
                    .ok());
    ASSERT_TRUE(receive([&] { return client_data.size() >= 3; }));
    EXPECT_EQ(text_of(client_data), "a\xff"
                                    "b");
}

} // namespace
} // namespace velmora::serial
