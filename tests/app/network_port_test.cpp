// Network ports where the user meets them, through the real frame function: the port combo's
// "网络" group and typed names, the line settings by kind of port, faults in the status line
// and the log, "关闭串口" while an open hangs, UDP datagrams dropped while the session is
// behind, and each family of session features over a network port against real peers (the
// test's own sockets, Python peers, ser2net with lrzsz or a libmodbus slave behind it).
// Loopback only, on ports the system picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "app/port_kinds.hpp"
#include "config/store.hpp"
#include "net_support.hpp"
#include "serial/port.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

// Every kind of port, as the program registers them at start-up.
const bool kinds_registered = (register_port_kinds(), true);

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string read_text(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

// A Python peer of tests/serial/net_peer.py, once it says it is ready.
std::unique_ptr<test::Child> python_peer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3", VELMORA_NET_PEER};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::start_when_ready(argv);
}

// The other end of a session's network port, played by the test: a TCP client of the
// session's server.
struct Client {
    std::optional<serial::Port> port;

    // Connects to the session's server, once it listens.
    bool connect(uint16_t to) {
        test::wait_until([&] {
            auto c = serial::Port::open("tcp://127.0.0.1:" + std::to_string(to),
                                        serial::PortSettings{}, 20ms);
            if (c) port.emplace(std::move(c.value()));
            return port.has_value();
        });
        return port.has_value();
    }
    bool send(std::string_view text) { return port->write_all(bytes_of(text)).ok(); }
    // What arrives within a generous while, stopping once `want` bytes are there.
    std::string read(size_t want, const std::function<void()>& meanwhile) {
        std::string got;
        uint8_t buffer[512];
        test::wait_until([&] {
            meanwhile();
            auto r = port->read(buffer);
            if (r) got.append(reinterpret_cast<char*>(buffer), r.value());
            return got.size() >= want;
        });
        return got;
    }
};

struct NetworkPorts : ::testing::Test, AppWindow {
    test::TempDir dir;

    // A window whose one session is on `port`, in `mode`.
    void start_on(const std::string& port, config::SessionMode mode = config::SessionMode::Debug) {
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].port = port;
        cfg.sessions[0].mode = mode;
        start(cfg);
    }
    bool frames_until(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = 10000ms) {
        return test::wait_until(
            [&] {
                ui.run_frames(1);
                return pred();
            },
            limit);
    }
    // Entries of the open port combo's popup, in order, with the group heading as "[网络]".
    std::vector<std::string> combo_entries() const {
        std::vector<std::string> out;
        bool in_popup = false;
        for (const auto& w : ui.widgets()) {
            if (w.kind == WidgetKind::Combo) in_popup = w.id_label == "##port_cb" && w.selected;
            if (!in_popup) continue;
            if (w.kind == WidgetKind::ComboItem) out.push_back(w.text);
            if (w.kind == WidgetKind::Label && w.text == network_group_label)
                out.push_back("[" + w.text + "]");
        }
        return out;
    }
    const WidgetInfo* entry() const { return ui.find_id("port_entry"); }
    // Opens the port combo and types `text` into its field, confirmed with Enter.
    bool choose_typed(std::string_view text) {
        if (!entry() && !ui.click_id("port_cb")) return false;
        return entry() && ui.type_into_id("port_entry", text);
    }
    void close_popup() {
        if (entry()) ui.press_key(testing::Key::Escape);
    }
    std::vector<std::string> info_entries() {
        std::vector<std::string> out;
        for (const auto& e : s().log().monitor())
            if (e.kind == session::LogKind::INFO) out.push_back(e.body);
        return out;
    }
    bool logged_starting(const std::string& start) {
        const auto infos = info_entries();
        return std::any_of(infos.begin(), infos.end(),
                           [&](const std::string& b) { return b.starts_with(start); });
    }
    bool debug_line(const std::string& body) {
        const auto& log = s().log().debug();
        return std::any_of(log.begin(), log.end(), [&](const auto& e) { return e.body == body; });
    }
    // The combo box drawn right after the label `label` (the rows of "串口参数").
    const WidgetInfo* combo_after(std::string_view label) const {
        const auto& ws = ui.widgets();
        for (size_t i = 0; i + 1 < ws.size(); ++i)
            if (ws[i].kind == WidgetKind::Label && ws[i].text == label &&
                ws[i + 1].kind == WidgetKind::Combo)
                return &ws[i + 1];
        return nullptr;
    }
    // The byte counters of the port toolbar.
    const WidgetInfo* counters() const {
        auto found = ui.find_containing("RX ");
        for (const WidgetInfo* w : found)
            if (w->text.find("  |  TX ") != std::string::npos) return w;
        return nullptr;
    }
};

//-----------------------------------------------------------------------------
// The port combo: the "网络" group and typed names
//-----------------------------------------------------------------------------

TEST_F(NetworkPorts, RecentNetworkNamesAreAGroupSharedBySessionsAndKeptAcrossRuns) {
    ports = {"/dev/ttyS0"};
    config::AppConfig cfg;
    cfg.sessions.resize(4);
    cfg.sessions[0].port = "tcp://10.0.0.5:4001";
    cfg.sessions[1].port = "/dev/ttyS0";
    cfg.sessions[2].port = "udp://[::1]:7000?local=7001";
    cfg.sessions[3].port = "tcp://"; // a hand-edited name that cannot open: not offered
    start(cfg);

    // The listed port, the group under its heading with the stored network names in tab
    // order, the current one highlighted, then the simulated device.
    ASSERT_TRUE(ui.click_id("port_cb"));
    EXPECT_EQ(combo_entries(), (std::vector<std::string>{
                                   "/dev/ttyS0", "[网络]", "tcp://10.0.0.5:4001",
                                   "udp://[::1]:7000?local=7001", std::string(sim_port_label())}));
    EXPECT_TRUE(ui.find("tcp://10.0.0.5:4001")->selected);
    EXPECT_FALSE(ui.find("udp://[::1]:7000?local=7001")->selected);
    EXPECT_GT(entry()->min.y, ui.find("udp://[::1]:7000?local=7001")->max.y - 1.0f)
        << "the field comes after the group";
    EXPECT_EQ(entry()->tooltip, port_entry_tooltip) << "it tells the network names";

    // A typed name is chosen and goes first; typed again it is not listed twice.
    ASSERT_TRUE(choose_typed(" rfc2217://127.0.0.1:2217 "));
    EXPECT_EQ(s().settings.port, "rfc2217://127.0.0.1:2217");
    EXPECT_EQ(entry(), nullptr) << "Enter closes the popup";
    ASSERT_TRUE(choose_typed("socket://device.example:23"));
    ASSERT_TRUE(choose_typed("rfc2217://127.0.0.1:2217"));
    EXPECT_EQ(s().recent_network_ports(),
              (std::vector<std::string>{"rfc2217://127.0.0.1:2217", "socket://device.example:23",
                                        "tcp://10.0.0.5:4001", "udp://[::1]:7000?local=7001"}));

    // Another session offers the same names; picking one chooses it as a listed port would.
    state.active = 1;
    ui.run_frames(1);
    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_TRUE(ui.click("socket://device.example:23"));
    EXPECT_EQ(s().settings.port, "socket://device.example:23");
    EXPECT_EQ(s().title(), "socket://device.example:23") << "the title follows the port";
    EXPECT_EQ(ui.find_id("port_cb")->value, "socket://device.example:23");

    // A device path typed in is a port, but no network name: the group stays as it was.
    ASSERT_TRUE(choose_typed("/dev/ttyUSB7"));
    EXPECT_EQ(s().recent_network_ports().size(), 4u);

    // Opening a network name puts it first, whether it opens or not.
    state.active = 2;
    ui.run_frames(1);
    ASSERT_TRUE(ui.click("打开串口"));
    EXPECT_EQ(s().recent_network_ports().front(), "udp://[::1]:7000?local=7001");
    ASSERT_TRUE(frames_until([&] { return !s().is_opening(); }));
    if (s().is_open()) {
        ASSERT_TRUE(ui.click("关闭串口"));
    }
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));

    // The next run begins with the network names the saved sessions are on: one only used on
    // the way (socket://, given up for a device path) is not kept, as there is no list of
    // them in the configuration.
    ASSERT_TRUE(state.save().ok());
    const config::AppConfig saved = state.store.load_config();
    ASSERT_EQ(saved.sessions.size(), 4u);
    session::AppState next = session::AppState::from_config(saved, ctx);
    EXPECT_EQ(
        next.sessions[1]->recent_network_ports(),
        (std::vector<std::string>{"rfc2217://127.0.0.1:2217", "udp://[::1]:7000?local=7001"}));
    EXPECT_EQ(next.sessions[0]->recent_network_ports(), next.sessions[1]->recent_network_ports());
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

TEST_F(NetworkPorts, ATypedNameTheKindRefusesIsNotChosenAndTheStatusLineSaysWhy) {
    start_on("tcp://127.0.0.1:4001");
    const struct {
        const char* typed;
        const char* status;
    } cases[] = {
        {"tcp://", "端口名称无效 tcp://: 缺少主机和端口"},
        {"tcp://device.example", "端口名称无效 tcp://device.example: 缺少端口"},
        {"tcp://device.example:99999",
         "端口名称无效 tcp://device.example:99999: 端口超出范围 (1-65535): 99999"},
        {"udp://127.0.0.1:7?local=", "端口名称无效 udp://127.0.0.1:7?local=: 缺少本地端口"},
        {"tcp-server://::1:80",
         "端口名称无效 tcp-server://::1:80: IPv6 地址须写在方括号中，如 [::1]:端口"},
        {"gopher://device.example:70", "端口名称无效 gopher://device.example:70: 未知的协议: "
                                       "gopher (可用: tcp, socket, tcp-server, udp, rfc2217)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(choose_typed(c.typed));
        EXPECT_EQ(status_label()->text, std::string("状态: ") + c.status);
        EXPECT_EQ(status_label()->color, status_error_color);
        EXPECT_NE(entry(), nullptr) << "the popup stays open for another try";
        EXPECT_EQ(s().settings.port, "tcp://127.0.0.1:4001") << "the port held stays";
        EXPECT_EQ(s().recent_network_ports(), std::vector<std::string>{"tcp://127.0.0.1:4001"});
    }
    // Put right, the name is taken.
    ASSERT_TRUE(choose_typed("tcp://device.example:4002"));
    EXPECT_EQ(s().settings.port, "tcp://device.example:4002");
    EXPECT_EQ(entry(), nullptr);
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

//-----------------------------------------------------------------------------
// Line settings by kind of port
//-----------------------------------------------------------------------------

TEST_F(NetworkPorts, LineSettingsAreDisabledForConnectionsAndRemoteForRfc2217) {
    start_on("/dev/ttyS0");
    ASSERT_TRUE(open_section("串口参数"));
    const struct {
        const char* port;
        bool enabled;
        std::string_view tooltip; // of every line-setting widget; empty: none
    } cases[] = {
        {"/dev/ttyS0", true, ""},
        {"sim:demo", true, ""},
        {"tcp://127.0.0.1:4001", false, net_lines_tooltip},
        {"socket://127.0.0.1:4001", false, net_lines_tooltip},
        {"tcp-server://0.0.0.0:4001", false, net_lines_tooltip},
        {"udp://127.0.0.1:4001?local=4002", false, net_lines_tooltip},
        {"rfc2217://127.0.0.1:2217", true, remote_lines_tooltip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        s().settings.port = c.port;
        ui.run_frames(1);
        std::vector<const WidgetInfo*> widgets{ui.find_id("baud_cb"), combo_after("数据位"),
                                               combo_after("校验位"), combo_after("停止位"),
                                               combo_after("流控"),   ui.find("DTR"),
                                               ui.find("RTS"),        ui.find("发送Break")};
        for (const WidgetInfo* w : widgets) {
            ASSERT_NE(w, nullptr);
            SCOPED_TRACE(w->id_label);
            EXPECT_EQ(w->enabled, c.enabled);
            EXPECT_EQ(w->tooltip, c.tooltip);
        }
        for (const char* lamp : {"CTS", "DSR", "DCD", "RI"})
            EXPECT_EQ(ui.find(lamp)->tooltip, c.tooltip) << lamp;
        // The tooltip shows over a disabled widget too.
        if (!c.tooltip.empty()) {
            ASSERT_TRUE(ui.hover("流控"));
            ASSERT_TRUE(ui.hover("DTR"));
            EXPECT_TRUE(ui.find("DTR")->tooltip_shown);
            EXPECT_TRUE(ui.shows(c.tooltip));
        }
    }

    // A disabled widget takes no input: the choices stay as they were.
    s().settings.port = "udp://127.0.0.1:4001";
    ui.run_frames(1);
    ASSERT_TRUE(ui.click("DTR"));
    EXPECT_FALSE(s().lines().dtr_choice().has_value());
    ASSERT_TRUE(ui.click_id("baud_cb"));
    EXPECT_EQ(ui.find("9600"), nullptr) << "no popup";
    ASSERT_TRUE(ui.click("发送Break"));
    EXPECT_EQ(s().status(), "就绪");

    // With hardware flow control on a remote port, RTS is still the driver's.
    s().settings.port = "rfc2217://127.0.0.1:2217";
    s().settings.flow_idx = 1;
    ui.run_frames(1);
    EXPECT_FALSE(ui.find("RTS")->enabled);
    EXPECT_EQ(ui.find("RTS")->tooltip, rts_flow_tooltip);
    EXPECT_TRUE(ui.find("DTR")->enabled);
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

//-----------------------------------------------------------------------------
// Faults, and "关闭串口" while an open hangs
//-----------------------------------------------------------------------------

struct Fault {
    std::string port;
    std::string starts; // the status begins so
    bool reason = true; // and the system's reason follows
};

TEST_F(NetworkPorts, EachFaultIsToldWithTheSystemsReasonAndNothingOpens) {
    // A listener whose queue is full, so that connecting hangs; a TCP and a UDP port taken.
    auto hang = python_peer({"hang", (dir / "hang").string()});
    ASSERT_TRUE(hang) << "the Python peer did not start";
    const std::string hanging = "127.0.0.1:" + read_text(dir / "hang");
    uint16_t taken_tcp = 0, taken_udp = 0;
    serial::net::Socket tcp = test::bound_socket(serial::net::SocketType::Stream, &taken_tcp);
    ASSERT_TRUE(serial::net::listen_socket(tcp).ok());
    serial::net::Socket udp = test::bound_socket(serial::net::SocketType::Datagram, &taken_udp);
    const std::string nobody = "127.0.0.1:" + std::to_string(test::free_port());
    const std::string in_use = "127.0.0.1:" + std::to_string(taken_tcp);
    const std::string udp_port = std::to_string(taken_udp);
    const Fault cases[] = {
        {"tcp://" + nobody, "无法打开 tcp://" + nobody + ": 连接 " + nobody + " 失败: "},
        {"rfc2217://" + nobody, "无法打开 rfc2217://" + nobody + ": 连接 " + nobody + " 失败: "},
        {"tcp://no-such-host.invalid:80",
         "无法打开 tcp://no-such-host.invalid:80: 无法解析主机 no-such-host.invalid: "},
        {"tcp-server://" + in_use,
         "无法打开 tcp-server://" + in_use + ": 无法监听 " + in_use + ": "},
        {"udp://127.0.0.1:9?local=" + udp_port,
         "无法打开 udp://127.0.0.1:9?local=" + udp_port + ": 无法绑定本地端口 " + udp_port + ": "},
        {"tcp://" + hanging,
         "无法打开 tcp://" + hanging + ": 连接 " + hanging + " 超时 (5 秒内无应答): "},
        // Names from a hand-edited configuration: refused before anything is tried.
        {"tcp://", "无法打开 tcp://: 缺少主机和端口", false},
        {"gopher://device.example:70",
         "无法打开 gopher://device.example:70: 未知的协议: gopher (可用: tcp, socket, "
         "tcp-server, udp, rfc2217)",
         false},
    };
    start_on("/dev/ttyS0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        s().settings.port = c.port;
        const size_t entries = s().log().monitor().size();
        ASSERT_TRUE(ui.click("打开串口"));
        ASSERT_TRUE(frames_until(
            [&] { return !s().is_opening() && s().log().monitor().size() > entries; }, 30000ms))
            << s().status();
        const std::string status = s().status();
        EXPECT_TRUE(status.starts_with(c.starts)) << status;
        if (c.reason)
            EXPECT_GT(status.size(), c.starts.size()) << "no reason given";
        else
            EXPECT_EQ(status, c.starts);
        EXPECT_EQ(status_label()->text, "状态: " + status);
        EXPECT_TRUE(s().status_error());
        EXPECT_EQ(status_label()->color, status_error_color);
        EXPECT_EQ(s().log().monitor().size(), entries + 1);
        EXPECT_EQ(s().log().monitor().back().body, "错误: " + status);
        EXPECT_FALSE(s().is_open());
        EXPECT_FALSE(s().is_opening());
        ASSERT_NE(ui.find("打开串口"), nullptr);
        EXPECT_EQ(ui.find("打开串口")->tooltip, "打开当前配置的串口");
        EXPECT_EQ(ui.find("●")->color, lamp_closed_color);
    }
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

// "关闭串口" cuts an open short that would hang (a connect nobody answers) or wait as long as
// it takes (a server without a client): the close comes first, so no failure of the open is
// ever told. Then the window closes while an open waits, and the program ends at once.
TEST_F(NetworkPorts, CloseActsAtOnceWhileAConnectHangsOrAServerWaits) {
    auto hang = python_peer({"hang", (dir / "hang").string()});
    ASSERT_TRUE(hang) << "the Python peer did not start";
    const std::string names[] = {
        "tcp://127.0.0.1:" + read_text(dir / "hang"),
        "tcp-server://127.0.0.1:" + std::to_string(test::free_port()),
    };
    start_on("/dev/ttyS0");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        s().settings.port = name;
        s().log().clear_monitor();
        ASSERT_TRUE(ui.click("打开串口"));
        EXPECT_TRUE(s().is_opening());
        ASSERT_NE(ui.find("关闭串口"), nullptr) << "the button cuts the open short";
        EXPECT_EQ(ui.find("关闭串口")->tooltip, "");
        std::this_thread::sleep_for(300ms); // the worker is in the connect or the wait
        ui.run_frames(1);
        EXPECT_TRUE(s().is_opening());
        ASSERT_TRUE(ui.click("关闭串口"));
        ASSERT_TRUE(frames_until([&] { return !s().is_opening(); }));
        EXPECT_FALSE(s().is_open());
        EXPECT_EQ(s().status(), "串口已关闭");
        EXPECT_FALSE(s().status_error());
        EXPECT_EQ(info_entries(), std::vector<std::string>{"串口已关闭"});
        EXPECT_NE(ui.find("打开串口"), nullptr);
    }

    // The window closes while the server waits for a client: the exit hook saves, and the
    // sessions go without waiting for the open.
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(s().is_opening());
    std::this_thread::sleep_for(300ms);
    on_exit(state);
    state = session::AppState{};
    const config::AppConfig saved =
        config::ConfigStore([dir = home.path().string()](
                                std::string_view name) -> std::optional<std::string> {
            if (name == "APPDATA") return dir;
            return std::nullopt;
        }).load_config();
    ASSERT_EQ(saved.sessions.size(), 1u);
    EXPECT_EQ(saved.sessions[0].port, names[1]);
}

//-----------------------------------------------------------------------------
// UDP: what the session cannot take is dropped and counted
//-----------------------------------------------------------------------------

TEST_F(NetworkPorts, UdpDatagramsDroppedWhileTheSessionIsBehindAreCountedAndTold) {
    const uint16_t local = test::free_port(serial::net::SocketType::Datagram);
    const std::string name = "udp://127.0.0.1:9?local=" + std::to_string(local);
    start_on(name, config::SessionMode::Monitor);
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    EXPECT_EQ(counters()->tooltip, "") << "nothing dropped";

    // A flood while no frame runs: the session falls behind and the worker drops.
    const int count = 20000, size = 512;
    auto flood = python_peer({"flood-udp", (dir / "udp").string(), std::to_string(local),
                              std::to_string(count), std::to_string(size)});
    ASSERT_TRUE(flood);
    ASSERT_TRUE(
        test::wait_until([&] { return std::filesystem::exists(dir / "udp.sent"); }, 60000ms));
    ASSERT_TRUE(test::wait_until([&] { return s().link().dropped_untold().reads > 0; }));

    // While it drops (the session has not caught up), the status line counts.
    ui.run_frames(1);
    const session::DroppedReads untold = s().link().dropped_untold();
    ASSERT_GT(untold.reads, 0u) << "caught up within one frame";
    EXPECT_TRUE(s().status().starts_with("接收不及，已丢弃 ")) << s().status();
    EXPECT_EQ(status_label()->color, status_error_color);
    ASSERT_TRUE(ui.hover(counters()->text));
    EXPECT_TRUE(counters()->tooltip.starts_with("本次打开后已丢弃 ")) << counters()->tooltip;
    EXPECT_TRUE(counters()->tooltip_shown);

    // Caught up: an INFO entry tells the run of drops, after the data read before it.
    ASSERT_TRUE(frames_until([&] { return logged_starting("错误: 接收不及，已丢弃 "); }, 60000ms));
    const session::DroppedReads dropped = s().dropped_since_open();
    EXPECT_EQ(dropped.bytes, dropped.reads * size);
    const std::string told = texts::format(texts::Msg2::ReadsDropped, std::to_string(dropped.reads),
                                           std::to_string(dropped.bytes));
    EXPECT_EQ(info_entries().back(), "错误: " + told);
    EXPECT_EQ(s().log().monitor().back().body, "错误: " + told) << "no data was read after it";
    EXPECT_EQ(s().status(), told);
    EXPECT_EQ(s().link().dropped_untold(), session::DroppedReads{});
    EXPECT_EQ(s().rx_bytes() % size, 0u);
    EXPECT_LE(s().rx_bytes() / size + dropped.reads, static_cast<uint64_t>(count));
    ui.run_frames(1);
    EXPECT_EQ(counters()->tooltip,
              texts::format(texts::Msg2::DroppedSinceOpen, std::to_string(dropped.reads),
                            std::to_string(dropped.bytes)));

    // The next datagram comes after the entry.
    uint16_t from = 0;
    serial::net::Socket sender = test::bound_socket(serial::net::SocketType::Datagram, &from);
    auto to =
        serial::net::resolve_numeric("127.0.0.1", local, serial::net::SocketType::Datagram, true);
    ASSERT_TRUE(to.ok());
    ASSERT_TRUE(serial::net::send_to(sender, bytes_of("after"), to.value().front()).ok());
    ASSERT_TRUE(frames_until([&] { return s().log().monitor().back().body == "after"; }));

    // A new opening counts afresh.
    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    EXPECT_EQ(s().dropped_since_open(), session::DroppedReads{});
    EXPECT_EQ(counters()->tooltip, "");
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

//-----------------------------------------------------------------------------
// Every family of session features over a network port
//-----------------------------------------------------------------------------

// The session serves a TCP client the test plays: the logs, sending by hand and on the timer,
// the automatic reply and the plot, as over a serial port; the client's end loses the port.
TEST_F(NetworkPorts, LogsSendingAutoReplyAndThePlotOverATcpConnection) {
    const uint16_t port = test::free_port();
    start();
    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_TRUE(choose_typed("tcp-server://127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(ui.click("打开串口"));
    Client client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    EXPECT_TRUE(s().status().starts_with("客户端已连接: 127.0.0.1:")) << s().status();
    EXPECT_TRUE(logged_starting("客户端已连接: 127.0.0.1:"));
    const auto frame = [&] { ui.run_frames(1); };

    // Received lines in the Debug log.
    ASSERT_TRUE(client.send("T=21.5,H=40\n"));
    ASSERT_TRUE(frames_until([&] { return debug_line("T=21.5,H=40"); }));
    EXPECT_FALSE(ui.find_containing("T=21.5,H=40").empty()) << "drawn in the Debug log";

    // "发送" with a line ending.
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "AT+GMR"));
    ASSERT_TRUE(ui.click_id("dbg_nl_cb"));
    ASSERT_TRUE(ui.click("LF"));
    ASSERT_TRUE(ui.click("发送"));
    EXPECT_EQ(client.read(7, frame), "AT+GMR\n");
    EXPECT_TRUE(std::any_of(s().log().debug().begin(), s().log().debug().end(), [](const auto& e) {
        return e.kind == session::LogKind::TX && e.body.starts_with("AT+GMR");
    }));

    // The timed send, on the session's clock.
    ASSERT_TRUE(ui.type_into_id("dbg_interval", "100"));
    ASSERT_TRUE(ui.click("定时发送"));
    std::string timed;
    for (int i = 0; i < 3; ++i) {
        clock.advance(100ms);
        timed += client.read(7, frame);
    }
    EXPECT_EQ(timed, "AT+GMR\nAT+GMR\nAT+GMR\n");
    ASSERT_TRUE(ui.click("定时发送"));

    // The automatic reply to each received line.
    ASSERT_TRUE(open_section("自动应答"));
    ASSERT_TRUE(ui.click("收到一行即回复"));
    ASSERT_TRUE(ui.type_into_id("auto_reply_text", "OK"));
    ASSERT_TRUE(client.send("PING\n"));
    EXPECT_EQ(client.read(3, frame), "OK\n");
    ASSERT_TRUE(ui.click("收到一行即回复"));

    // The plot of the numbers in the lines, in Monitor mode (its parsing on from the start:
    // the first line is in it already).
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_TRUE(open_section("显示选项"));
    ASSERT_NE(ui.find("启用波形解析"), nullptr);
    EXPECT_EQ(ui.find("启用波形解析")->value, "1");
    ASSERT_TRUE(ui.click("数据波形"));
    const auto plotted = [&](size_t points) {
        const auto& channels = s().plot().series().channels();
        return channels.size() == 2 && channels[0].size() == points && channels[1].size() == points;
    };
    ASSERT_TRUE(plotted(1));
    clock.advance(1s);
    ASSERT_TRUE(client.send("T=22.5,H=41\n"));
    ASSERT_TRUE(frames_until([&] { return plotted(2); }));
    clock.advance(1s);
    ASSERT_TRUE(client.send("T=23.0,H=42\n"));
    ASSERT_TRUE(frames_until([&] { return plotted(3); }));
    EXPECT_EQ(s().plot().series().channels()[1].points().back().v, 42.0);
    ui.run_frames(1);
    EXPECT_TRUE(ui.shows("通道 1") && ui.shows("通道 2")) << "the legend of the drawn plot";
    EXPECT_EQ(counters()->text,
              "RX " + std::to_string(s().rx_bytes()) + "  |  TX " + std::to_string(s().tx_bytes()));
    EXPECT_EQ(s().rx_bytes(), 12u + 5u + 24u);
    EXPECT_EQ(s().tx_bytes(), 7u * 4 + 3u);

    // The client leaves: the port is lost and the log says why; with "断线自动重连" (on for a
    // new session) the server listens again for the next client.
    client.port.reset();
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));
    EXPECT_TRUE(s().is_waiting());
    EXPECT_EQ(s().status(), "串口已断开，等待设备重新连接…");
    EXPECT_TRUE(logged_starting("错误: 连续读取失败，已自动关闭串口: 连接已被对端关闭"))
        << ::testing::PrintToString(info_entries());
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

// What a network port has to tell while it opens or is open, besides its data, reaches the
// status line and the log as it does for any port, and the port stays open: a second client
// turned away by the server, and a setting that ser2net (on a pseudo-terminal, which has no
// DTR) never confirms.
TEST_F(NetworkPorts, NoticesReachTheStatusLineAndTheLogAndThePortStaysOpen) {
    const uint16_t port = test::free_port();
    start_on("tcp-server://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(ui.click("打开串口"));
    Client first;
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    // The second client is let in by the system and then let go by the server.
    auto second =
        serial::Port::open("tcp://127.0.0.1:" + std::to_string(port), serial::PortSettings{}, 20ms);
    ASSERT_TRUE(second) << second.error().text;
    const std::string refused = "已拒绝客户端 127.0.0.1:";
    ASSERT_TRUE(frames_until([&] { return logged_starting(refused); }))
        << ::testing::PrintToString(info_entries());
    EXPECT_TRUE(s().status().starts_with(refused)) << s().status();
    EXPECT_TRUE(s().status().ends_with(": 已有客户端连接")) << s().status();
    EXPECT_EQ(status_label()->text, "状态: " + s().status());
    EXPECT_FALSE(s().status_error());
    EXPECT_TRUE(s().is_open());
    // The first client is still the one served.
    ASSERT_TRUE(first.send("still here\n"));
    EXPECT_TRUE(frames_until([&] { return debug_line("still here"); }));

    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));

    ASSERT_TRUE(test::have_program("ser2net")) << "ser2net is missing (setup.sh installs it)";
    test::PtyPair pty;
    test::Ser2net server("telnet(rfc2217),tcp", pty.port_path(), dir);
    ASSERT_TRUE(server.running()) << "ser2net did not start";
    s().settings.port = server.name("rfc2217");
    s().log().clear_monitor();
    // "DTR" chosen before the opening (off and on again), so the opening asks the remote port
    // for it.
    ASSERT_TRUE(open_section("串口参数"));
    ASSERT_NE(ui.find("DTR"), nullptr);
    EXPECT_TRUE(ui.find("DTR")->enabled);
    EXPECT_EQ(ui.find("DTR")->tooltip, remote_lines_tooltip);
    ASSERT_TRUE(ui.click("DTR"));
    ASSERT_TRUE(ui.click("DTR"));
    ASSERT_EQ(s().lines().dtr_choice(), std::optional<bool>(true));
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return logged_starting("远端未确认设置: "); }))
        << s().status() << ::testing::PrintToString(info_entries());
    EXPECT_EQ(s().status(), "远端未确认设置: DTR 开");
    EXPECT_TRUE(s().is_open());
    // The opening went on: data flows both ways through ser2net.
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "AT"));
    ASSERT_TRUE(ui.click("发送"));
    EXPECT_EQ(pty.device_read(4, 5000ms), "AT\r\n"); // with the default line ending
    pty.device_write(std::string("OK\n"));
    EXPECT_TRUE(frames_until([&] { return debug_line("OK"); }));
    ui.run_frames(1);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

// XMODEM to lrzsz's rx and from its sx on a pseudo-terminal behind ser2net (raw TCP), through
// the panel; the test carries the bytes between the pseudo-terminal and lrzsz's pipes.
TEST_F(NetworkPorts, XmodemBothWaysWithLrzszBehindSer2net) {
    ASSERT_TRUE(test::have_program("ser2net") && test::have_program("rx") &&
                test::have_program("sx"))
        << "ser2net or lrzsz is missing (setup.sh installs them)";
    test::PtyPair pty;
    test::Ser2net server("tcp", pty.port_path(), dir);
    ASSERT_TRUE(server.running()) << "ser2net did not start";
    start_on(server.name("tcp"), config::SessionMode::Monitor);
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    ASSERT_TRUE(open_section("XMODEM 文件传输"));

    auto transfer = [&](test::PipePeer& peer) {
        std::this_thread::sleep_for(200ms); // the worker takes the command first
        ui.run_frames(1);
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            test::relay(pty, peer);
            ui.run_frames(1);
            if (s().transfer().state() == session::TransferState::Idle && !peer.running()) return;
        }
    };

    const std::vector<uint8_t> out = test::random_bytes(5000, 7);
    test::write_file(dir / "out.bin", std::string(out.begin(), out.end()));
    dialogs.open_answer = dir / "out.bin";
    test::PipePeer rx({"rx", "-q", "-c", "got.bin"}, dir.path());
    ASSERT_TRUE(ui.click("发送文件..."));
    transfer(rx);
    EXPECT_EQ(s().status(), "发送完成，共 5000 字节");
    EXPECT_TRUE(ui.shows("发送完成，共 5000 字节"));
    EXPECT_EQ(rx.wait(), 0);
    std::string want(out.begin(), out.end());
    want.resize((out.size() + 127) / 128 * 128, '\x1A');
    EXPECT_EQ(test::read_file(dir / "got.bin"), want);

    const std::vector<uint8_t> in = test::random_bytes(3000, 8);
    test::write_file(dir / "in.bin", std::string(in.begin(), in.end()));
    dialogs.save_answer = dir / "received.bin";
    test::PipePeer sx({"sx", "-q", "in.bin"}, dir.path());
    ASSERT_TRUE(ui.click("接收文件..."));
    transfer(sx);
    EXPECT_EQ(s().status(), "接收完成");
    EXPECT_FALSE(s().status_error());
    const std::string got = read_text(dir / "received.bin");
    ASSERT_GE(got.size(), in.size());
    EXPECT_EQ(got.substr(0, in.size()), std::string(in.begin(), in.end()));
    EXPECT_TRUE(logged_starting("已保存接收文件: "));
}

// The Modbus master against a libmodbus RTU slave behind ser2net in telnet(rfc2217) mode:
// the rate set at the opening and a parity changed while open reach ser2net's device.
TEST_F(NetworkPorts, ModbusAndRemoteLineSettingsOverRfc2217) {
    ASSERT_TRUE(test::have_program("ser2net")) << "ser2net is missing (setup.sh installs it)";
    test::SocatPair pair(dir.path());
    auto slave = test::start_when_ready({VELMORA_MODBUS_SLAVE, pair.b()});
    ASSERT_TRUE(slave) << "the Modbus slave did not start";
    test::Ser2net server("telnet(rfc2217),tcp", pair.a(), dir);
    ASSERT_TRUE(server.running()) << "ser2net did not start";
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = server.name("rfc2217");
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].baud = 19200;
    start(cfg);
    ASSERT_TRUE(open_section("串口参数"));
    EXPECT_TRUE(combo_after("校验位")->enabled);
    EXPECT_EQ(combo_after("校验位")->tooltip, remote_lines_tooltip);

    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    std::string shown = test::stty(pair.a(), dir);
    EXPECT_NE(shown.find("speed 19200 baud"), std::string::npos) << shown;

    // Odd parity, picked while open, reaches the remote port.
    ui.click_at(combo_after("校验位")->center());
    ASSERT_TRUE(ui.click("Odd"));
    EXPECT_TRUE(frames_until([&] {
        shown = test::stty(pair.a(), dir);
        return test::has_word(shown, "parodd");
    })) << shown;
    // The open port stays the one the settings go to, whatever name is chosen meanwhile.
    s().settings.port = "tcp://127.0.0.1:1";
    ui.run_frames(1);
    EXPECT_TRUE(combo_after("校验位")->enabled);
    EXPECT_EQ(combo_after("校验位")->tooltip, remote_lines_tooltip);

    // "读保持寄存器 (03)" of two registers from address 0, the panel's defaults.
    ASSERT_TRUE(ui.click("Modbus 主站"));
    ASSERT_TRUE(ui.click("发送请求"));
    ASSERT_TRUE(frames_until([&] {
        return ui.shows("寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)");
    })) << s().status();
    EXPECT_FALSE(s().status_error()) << s().status();
}

} // namespace
} // namespace velmora::app
