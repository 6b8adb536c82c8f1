// Network ports against real peers on this machine: Debian's ser2net with a pseudo-terminal
// as its device (raw TCP and telnet(rfc2217) accepters), lrzsz and a libmodbus RTU slave
// behind it, and Python peers for a connect that is never answered and for floods. Loopback
// only, on ports the system picks.
#include "serial/net_connect.hpp"
#include "serial/port.hpp"
#include "serial/port_net.hpp"
#include "serial/worker.hpp"
#include "session/session.hpp"

#include "net_support.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "worker_events.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::free_port;
using test::has_word;
using test::PipePeer;
using test::PtyPair;
using test::Ser2net;
using test::stty;
using test::TempDir;
using test::wait_until;

// The network kinds, as the program registers them at start-up.
const bool kinds_registered = (register_network_port_kinds(), true);

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string all_byte_values() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s + "\xff\xff" + s;
}

std::string read_text(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

// ---- The RFC 2217 port itself ---------------------------------------------------------------

class Rfc2217Port : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::have_program("ser2net")) << "ser2net is missing (setup.sh installs it)";
        server_ = std::make_unique<Ser2net>("telnet(rfc2217),tcp", pty_.port_path(), dir_);
        ASSERT_TRUE(server_->running()) << "ser2net did not start";
    }
    Result<Port> open(const PortSettings& settings) {
        return Port::open(server_->name("rfc2217"), settings, 20ms);
    }
    std::vector<std::string> notices(Port& port) {
        std::vector<std::string> out;
        while (auto n = port.take_notice()) out.push_back(*n);
        return out;
    }

    PtyPair pty_;
    TempDir dir_;
    std::unique_ptr<Ser2net> server_;
};

TEST_F(Rfc2217Port, SettingsReachTheRemotePortAndAreSetAgainWhileOpen) {
    auto port = open(PortSettings{9600, 8, Parity::Odd, StopBits::Two, FlowControl::None});
    ASSERT_TRUE(port.ok()) << port.error().text;
    // ser2net confirmed every setting with the value asked for: nothing to report.
    EXPECT_EQ(notices(port.value()), std::vector<std::string>{});
    // A pseudo-terminal keeps the rate, the odd-parity flag and the stop bits (Linux clears
    // its parity-enable bit and forces 8 data bits).
    std::string shown = stty(pty_.port_path(), dir_);
    EXPECT_NE(shown.find("speed 9600 baud"), std::string::npos) << shown;
    EXPECT_TRUE(has_word(shown, "parodd")) << shown;
    EXPECT_TRUE(has_word(shown, "cstopb")) << shown;

    // Even parity: the odd flag goes (None could not be told from Odd on a pseudo-terminal).
    ASSERT_TRUE(
        port.value()
            .reconfigure(PortSettings{57600, 8, Parity::Even, StopBits::One, FlowControl::None})
            .ok());
    uint8_t buffer[64];
    EXPECT_TRUE(wait_until([&] {
        (void)port.value().read(buffer); // the confirmations come with the data
        shown = stty(pty_.port_path(), dir_);
        return shown.find("speed 57600 baud") != std::string::npos && has_word(shown, "-parodd") &&
               has_word(shown, "-cstopb");
    })) << shown;
    EXPECT_EQ(notices(port.value()), std::vector<std::string>{});
}

TEST_F(Rfc2217Port, DataFlowsBothWaysWithIacEscaped) {
    auto port = open(PortSettings{});
    ASSERT_TRUE(port.ok()) << port.error().text;
    const std::string bytes = all_byte_values();
    ASSERT_TRUE(port.value().write_all(bytes_of(bytes)).ok());
    EXPECT_EQ(pty_.device_read(bytes.size()), bytes);

    pty_.device_write(bytes);
    std::string got;
    uint8_t buffer[4096];
    EXPECT_TRUE(wait_until([&] {
        auto r = port.value().read(buffer);
        if (r) got.append(reinterpret_cast<char*>(buffer), r.value());
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);
}

// ser2net on a pseudo-terminal never confirms DTR or RTS: the change goes out, the call
// returns at once, and what stayed unconfirmed is told once.
TEST_F(Rfc2217Port, UnconfirmedLinesAreReportedAndNothingWaitsForThem) {
    auto port = open(PortSettings{});
    ASSERT_TRUE(port.ok()) << port.error().text;
    ASSERT_TRUE(port.value().set_dtr(true).ok());
    ASSERT_TRUE(port.value().set_rts(false).ok());
    std::vector<std::string> told;
    uint8_t buffer[64];
    ASSERT_TRUE(wait_until([&] {
        (void)port.value().read(buffer);
        for (auto& n : notices(port.value())) told.push_back(n);
        return !told.empty();
    }));
    EXPECT_EQ(told, std::vector<std::string>{"远端未确认设置: DTR 开, RTS 关"});
    EXPECT_FALSE(port.value().output_lines().dtr.has_value()); // never confirmed
    // The server reports the input lines (none set on a pseudo-terminal), and takes a break.
    auto lines = port.value().modem_lines();
    ASSERT_TRUE(lines.ok()) << lines.error().text;
    EXPECT_EQ(lines.value(), ModemLines{});
    EXPECT_TRUE(port.value().send_break(50ms).ok());
    // The data path is untouched by all of it.
    ASSERT_TRUE(port.value().write_all(bytes_of("after")).ok());
    EXPECT_EQ(pty_.device_read(5), "after");
}

// A server that refuses COM-PORT-OPTION (here: a plain Telnet peer the test plays) still
// gives a working port, with the refusal told.
TEST(Rfc2217Refused, ServerWithoutComPortOptionStillOpens) {
    ASSERT_TRUE(net::ensure_started().ok());
    auto at = net::resolve_numeric("127.0.0.1", 0, net::SocketType::Stream, true);
    auto listener = net::open_socket(at.value().front().family(), net::SocketType::Stream);
    ASSERT_TRUE(net::bind_socket(listener.value(), at.value().front(), false).ok());
    ASSERT_TRUE(net::listen_socket(listener.value()).ok());
    const std::string where = net::endpoint_text(net::local_endpoint(listener.value()).value());

    auto opening = std::async(
        std::launch::async, [&] { return Port::open("rfc2217://" + where, PortSettings{}, 20ms); });
    std::optional<net::Socket> peer;
    ASSERT_TRUE(wait_until([&] {
        auto s = net::accept_socket(listener.value(), nullptr);
        if (s) peer.emplace(std::move(s.value()));
        return peer.has_value();
    }));
    // Refuse everything the client offers: IAC DONT COM-PORT, DONT BINARY, WONT BINARY.
    const uint8_t refusal[] = {255, 254, 44, 255, 254, 0, 255, 252, 0};
    ASSERT_TRUE(net::send_some(*peer, refusal).ok());
    auto port = opening.get();
    ASSERT_TRUE(port.ok()) << port.error().text;
    auto told = port.value().take_notice();
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, "远端拒绝 RFC 2217 串口控制，串口参数未设置");
    EXPECT_FALSE(port.value().set_dtr(true).ok());
    EXPECT_FALSE(port.value().reconfigure(PortSettings{}).ok());
}

// ---- Through the worker ---------------------------------------------------------------------

class NetWorker : public WorkerEvents {
  protected:
    void SetUp() override { link_ = start_worker(); }
    void TearDown() override { link_.stop(); }

    template <class E> bool wait_for(std::chrono::milliseconds limit = 10000ms) {
        return wait_until(
            [&] {
                drain();
                return last<E>() != nullptr;
            },
            limit);
    }
    void open(const std::string& name, PortSettings s = {}) {
        link_.send(OpenCommand{name, s.baud, s.data_bits, s.parity, s.stop_bits, s.flow});
    }
    std::vector<std::string> notice_texts() const {
        std::vector<std::string> out;
        for (auto& e : events_)
            if (auto* n = std::get_if<NoticeEvent>(&e)) out.push_back(n->text);
        return out;
    }
    std::unique_ptr<Child> python_peer(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"python3", VELMORA_NET_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::start_when_ready(argv);
    }
    uint16_t port_in(const std::filesystem::path& file) {
        return static_cast<uint16_t>(std::stoi(read_text(file)));
    }

    TempDir dir_;
};

// A close or the session's end acts at once while a connect hangs: the open reports nothing
// of its own (a time-out would say "超时"), the close answers, and the next open works.
TEST_F(NetWorker, CloseCutsAHangingConnectShort) {
    auto hang = python_peer({"hang", (dir_ / "hang").string()});
    ASSERT_TRUE(hang) << "the Python peer did not start";
    const std::string name = "tcp://127.0.0.1:" + std::to_string(port_in(dir_ / "hang"));
    open(name);
    std::this_thread::sleep_for(300ms); // the connect is under way
    link_.request_close();
    ASSERT_TRUE(wait_for<ClosedEvent>());
    EXPECT_EQ(count<OpenedEvent>(), 0u);
    EXPECT_EQ(errors(), "");

    // The same hang left alone ends after 5 s with the system's reason.
    events_.clear();
    open(name);
    ASSERT_TRUE(wait_until(
        [&] {
            drain();
            return !error_texts().empty();
        },
        20000ms));
    EXPECT_EQ(error_texts().front(),
              "无法打开 " + name + ": 连接 " + name.substr(6) +
                  " 超时 (5 秒内无应答): " + net::error_text(net::timed_out_code()));

    // Dropping the worker while a connect hangs: stop() ends it (the port is let go).
    events_.clear();
    open(name);
    std::this_thread::sleep_for(300ms);
    link_.stop();
    drain();
    EXPECT_EQ(errors(), "");
}

TEST_F(NetWorker, TcpServerOpensWithItsClientAndIsLostWhenItLeaves) {
    const uint16_t port = free_port();
    const std::string name = "tcp-server://127.0.0.1:" + std::to_string(port);
    open(name);
    std::optional<Port> client;
    ASSERT_TRUE(wait_until([&] {
        auto c = Port::open("tcp://127.0.0.1:" + std::to_string(port), PortSettings{}, 20ms);
        if (c) client.emplace(std::move(c.value()));
        return client.has_value();
    }));
    ASSERT_TRUE(wait_for<NoticeEvent>()) << errors();
    EXPECT_EQ(count<OpenedEvent>(), 1u);
    ASSERT_EQ(notice_texts().size(), 1u);
    EXPECT_EQ(notice_texts()[0].rfind("客户端已连接: 127.0.0.1:", 0), 0u);

    link_.send(WriteCommand{{'h', 'i'}});
    uint8_t buffer[16];
    std::string got;
    ASSERT_TRUE(wait_until([&] {
        auto r = client->read(buffer);
        if (r) got.append(reinterpret_cast<char*>(buffer), r.value());
        return got == "hi";
    }));
    ASSERT_TRUE(client->write_all(bytes_of("yo")).ok());
    ASSERT_TRUE(wait_until([&] {
        drain();
        return received() == "yo";
    }));

    client.reset(); // its end is the loss of the port
    ASSERT_TRUE(wait_for<ClosedEvent>());
    EXPECT_EQ(error_texts().back(), "连续读取失败，已自动关闭串口: 连接已被对端关闭");
}

// The worker stops reading while the session is behind: TCP's own flow control then holds
// the sender, nothing piles up in memory, and nothing is lost.
TEST_F(NetWorker, TcpFloodIsHeldByFlowControlWhileTheSessionIsBehind) {
    const size_t total = 24u << 20; // well past the backlog bound and the system's buffers
    auto flood = python_peer({"flood-tcp", (dir_ / "flood").string(), std::to_string(total)});
    ASSERT_TRUE(flood);
    open("tcp://127.0.0.1:" + std::to_string(port_in(dir_ / "flood")));
    // Nothing is drained: the session is behind.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir_ / "flood.held"); }, 60000ms));
    EXPECT_LT(std::stoull(read_text(dir_ / "flood.held")), total);
    EXPECT_LE(link_.backlog(), event_backlog_limit + 4096 + event_overhead);

    // Events are taken up to the last byte only: the peer closes the connection once it has
    // sent everything, and what the worker tells of that close (it may already be queued
    // behind the last data) is no error of the flood.
    size_t bytes = 0, mismatches = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            while (bytes < total) {
                auto e = link_.try_next_event();
                if (!e) break;
                if (auto* d = std::get_if<PortDataEvent>(&*e)) {
                    for (uint8_t b : d->bytes)
                        if (b != bytes++ % 251) ++mismatches;
                } else {
                    events_.push_back(std::move(*e));
                }
            }
            return bytes >= total;
        },
        60000ms));
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(link_.dropped_reads(), 0u);
}

// UDP has no flow control: while the session is behind, datagrams are still read, and those
// it cannot take are dropped and counted.
TEST_F(NetWorker, UdpFloodIsReadAndWhatCannotBeTakenIsCounted) {
    const uint16_t local = free_port();
    open("udp://127.0.0.1:9?local=" + std::to_string(local));
    ASSERT_TRUE(wait_for<OpenedEvent>()) << errors();
    const int count = 20000, size = 512; // about 2.5 times the backlog bound
    auto flood = python_peer({"flood-udp", (dir_ / "udp").string(), std::to_string(local),
                              std::to_string(count), std::to_string(size)});
    ASSERT_TRUE(flood);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir_ / "udp.sent"); }, 60000ms));
    ASSERT_TRUE(wait_until([&] { return link_.dropped_reads() > 0; }, 10000ms));
    EXPECT_LE(link_.backlog(), event_backlog_limit + 4096 + event_overhead);

    uint64_t taken = 0;
    wait_until(
        [&] {
            while (auto e = link_.try_next_event())
                if (auto* d = std::get_if<PortDataEvent>(&*e)) {
                    EXPECT_EQ(d->bytes.size(), static_cast<size_t>(size)); // one datagram each
                    ++taken;
                }
            return false;
        },
        1000ms);
    EXPECT_GT(taken, 0u);
    EXPECT_LE(taken + link_.dropped_reads(), static_cast<uint64_t>(count));
    EXPECT_EQ(link_.dropped_bytes(), link_.dropped_reads() * size);
}

// ---- Serial protocols through ser2net ---------------------------------------------------

struct Accepter {
    std::string accepter; // ser2net's
    std::string scheme;   // ours
};

class ThroughSer2net : public NetWorker, public testing::WithParamInterface<Accepter> {};

// Modbus RTU framing over TCP, as device servers carry it: a libmodbus RTU slave on one end of
// a socat pair, ser2net on the other.
TEST_P(ThroughSer2net, ModbusAgainstALibmodbusSlave) {
    ASSERT_TRUE(test::have_program("ser2net"));
    test::SocatPair pair(dir_.path());
    auto slave = test::start_when_ready({VELMORA_MODBUS_SLAVE, pair.b()});
    ASSERT_TRUE(slave) << "the Modbus slave did not start";
    Ser2net server(GetParam().accepter, pair.a(), dir_);
    ASSERT_TRUE(server.running());
    open(server.name(GetParam().scheme));
    ASSERT_TRUE(wait_for<OpenedEvent>()) << errors();

    link_.send(ModbusRequestCommand{{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}});
    ASSERT_TRUE(wait_for<ModbusResponseEvent>()) << errors();
    EXPECT_EQ(last<ModbusResponseEvent>()->bytes,
              (std::vector<uint8_t>{0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x00, 0xDB, 0xA1}));
    EXPECT_EQ(errors(), "");
}

// XMODEM to lrzsz's rx and from its sx behind ser2net (the test relays between the
// pseudo-terminal and the program's pipes).
TEST_P(ThroughSer2net, XmodemBothWaysAgainstLrzsz) {
    ASSERT_TRUE(test::have_program("ser2net") && test::have_program("rx"));
    PtyPair pty;
    Ser2net server(GetParam().accepter, pty.port_path(), dir_);
    ASSERT_TRUE(server.running());
    open(server.name(GetParam().scheme));
    ASSERT_TRUE(wait_for<OpenedEvent>()) << errors();

    auto relay_until_finished = [&](PipePeer& peer) {
        std::this_thread::sleep_for(200ms); // the worker takes the command first
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            test::relay(pty, peer);
            drain();
            if (last<TransferFinishedEvent>() && !peer.running()) return;
        }
    };

    const std::vector<uint8_t> out = test::random_bytes(5000, 3);
    PipePeer rx({"rx", "-q", "-c", "out.bin"}, dir_.path());
    link_.send(XmodemSendCommand{out, std::make_shared<std::atomic<bool>>(false)});
    relay_until_finished(rx);
    ASSERT_NE(last<TransferFinishedEvent>(), nullptr) << errors();
    EXPECT_EQ(last<TransferFinishedEvent>()->text(), "发送完成，共 5000 字节");
    EXPECT_EQ(rx.wait(), 0);
    std::string want(out.begin(), out.end());
    want.resize((out.size() + 127) / 128 * 128, '\x1A');
    EXPECT_EQ(test::read_file(dir_ / "out.bin"), want);

    events_.clear();
    const std::vector<uint8_t> in = test::random_bytes(3000, 4);
    test::write_file(dir_ / "in.bin", std::string(in.begin(), in.end()));
    PipePeer sx({"sx", "-q", "in.bin"}, dir_.path());
    link_.send(XmodemReceiveCommand{std::nullopt, nullptr});
    relay_until_finished(sx);
    ASSERT_NE(last<TransferFinishedEvent>(), nullptr) << errors();
    EXPECT_TRUE(last<TransferFinishedEvent>()->success()) << last<TransferFinishedEvent>()->text();
    ASSERT_NE(last<ReceivedFileEvent>(), nullptr);
    const auto& got = last<ReceivedFileEvent>()->bytes;
    ASSERT_GE(got.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), got.begin()));
}

INSTANTIATE_TEST_SUITE_P(Accepters, ThroughSer2net,
                         testing::Values(Accepter{"tcp", "tcp"},
                                         Accepter{"telnet(rfc2217),tcp", "rfc2217"}),
                         [](const auto& info) { return info.param.scheme; });

// Through the worker, the opening of a remote port tells what the server left unconfirmed,
// and a change of settings while open reaches the remote port.
TEST_F(NetWorker, Rfc2217OpeningGoesOnWithoutDtrAndTakesNewSettings) {
    ASSERT_TRUE(test::have_program("ser2net"));
    PtyPair pty;
    Ser2net server("telnet(rfc2217),tcp", pty.port_path(), dir_);
    ASSERT_TRUE(server.running());
    OpenCommand command{server.name("rfc2217"), 19200,         8,
                        Parity::None,           StopBits::One, FlowControl::None};
    command.dtr = true;
    link_.send(command);
    ASSERT_TRUE(wait_for<NoticeEvent>()) << errors();
    EXPECT_EQ(count<OpenedEvent>(), 1u);
    EXPECT_EQ(notice_texts(), std::vector<std::string>{"远端未确认设置: DTR 开"});
    EXPECT_NE(stty(pty.port_path(), dir_).find("speed 19200 baud"), std::string::npos);

    link_.send(LineSettingsCommand{38400, 8, Parity::Odd, StopBits::One, FlowControl::None});
    std::string shown;
    EXPECT_TRUE(wait_until([&] {
        shown = stty(pty.port_path(), dir_);
        return shown.find("speed 38400 baud") != std::string::npos && has_word(shown, "parodd");
    })) << shown;
    drain();
    EXPECT_EQ(errors(), "");
}

// A session on a remote serial port: a rate or parity changed while it is open reaches the
// remote port, without opening it again.
TEST(SessionOnRemotePort, ChangedSettingsReachTheRemotePortWhileOpen) {
    ASSERT_TRUE(test::have_program("ser2net"));
    TempDir dir;
    PtyPair pty;
    Ser2net server("telnet(rfc2217),tcp", pty.port_path(), dir);
    ASSERT_TRUE(server.running());
    session::ManualClock clock;
    auto s = test::session_on(server.name("rfc2217"), clock);
    s->settings.baud = 4800;
    ASSERT_TRUE(test::open_and_wait(*s)) << s->status();
    EXPECT_NE(stty(pty.port_path(), dir).find("speed 4800 baud"), std::string::npos);

    s->settings.baud = 230400;
    s->settings.parity_idx = 1; // Odd
    std::string shown;
    EXPECT_TRUE(wait_until([&] {
        s->drain_events();
        shown = stty(pty.port_path(), dir);
        return shown.find("speed 230400 baud") != std::string::npos && has_word(shown, "parodd");
    })) << shown;
    EXPECT_FALSE(s->status_error()) << s->status();
    EXPECT_EQ(count_if(s->log().monitor().begin(), s->log().monitor().end(),
                       [](const auto& e) { return e.body == "串口已打开"; }),
              1)
        << "the port was not opened again";
}

} // namespace
} // namespace velmora::serial
