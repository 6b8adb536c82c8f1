// The simulated device through the real frame function, headless, as a new user meets it:
// picked from the port combo, opened, and tried with the Debug log, the plot, a quick
// command, the Modbus master and XMODEM in both directions, with the session's real worker.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "app/port_kinds.hpp"
#include "harness.hpp"
#include "modbus/crc16.hpp"
#include "modbus/function_table.hpp"
#include "session/app_state.hpp"
#include "sim/device.hpp"
#include "sim_port/sim_port.hpp"
#include "test_support.hpp"
#include "xmodem/xmodem.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedDialogs;
using testing::UiHarness;
using ui::WidgetInfo;
using ui::WidgetKind;

// Hex dump of `frame` with its CRC-16/MODBUS appended, as the Modbus panel shows raw bytes.
std::string with_crc_hex(std::vector<uint8_t> frame) {
    // Computed before anything is appended, so the checksum covers the frame alone and not its own
    // bytes.
    const uint16_t crc = modbus::crc16_modbus(frame);
    // Modbus RTU sends the CRC's low byte first: a CRC of 0xF1C0 ends the frame as "C0 F1".
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    std::string out;
    for (uint8_t b : frame) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", b);
        // The separator goes before every byte but the first, so {0x01, 0x83} gives "01 83" with
        // no space at either end, as the exact comparisons need.
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// The window and its session under a clock that only the frames move. Member order matters: `ctx`
// refers to `clock` and `ports`, and `state` is built with `ctx`, so they are declared before it
// and destroyed after it; `ui`, whose frame function uses all of them, goes first.
struct SimDeviceWindow : ::testing::Test {
    session::ManualClock clock;
    std::vector<std::string> ports{"/dev/ttyS0"};
    // The lambda reads `ports` at each call, so a test that changes the vector changes what the
    // next listing returns.
    session::SessionContext ctx{&clock, [this] { return ports; }};
    test::TempDir dir;
    session::AppState state;
    ScriptedDialogs dialogs;
    UiHarness ui;

    void SetUp() override {
        register_port_kinds(); // as the program does at start-up
        state = session::AppState::from_config(config::AppConfig{}, ctx);
        // Session time passes only when a frame runs, and it moves before the frame is drawn, so
        // the frame already sees the new time. The lambda reaches `state` through `this`, so it
        // keeps working when a test assigns a new one.
        ui.set_frame([this] {
            clock.advance(30ms); // one frame of the program
            frame(state, dialogs);
        });
        // Lookups search the widgets of frames already drawn, so some must run before a test's
        // first click.
        ui.run_frames(2);
    }
    // Looked up at each call because the active session changes when one is added or `state` is
    // replaced; a reference kept across either would be wrong.
    session::Session& s() { return state.active_session(); }

    // Draws a frame before each check, because the session's worker runs beside the test and its
    // results show up as frames go by. `limit` bounds the waiting itself, while the session's
    // clock gains 30 ms per frame however long that frame took. Widget pointers taken before a
    // call should be looked up again after it.
    bool settle(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
        return test::wait_until(
            [&] {
                ui.run_frames(1);
                return pred();
            },
            limit);
    }
    // Entries are listed in drawing order, which is what lets a test speak of the first and the
    // last one. They are there only while a combo's list is open.
    std::vector<std::string> combo_items() const {
        std::vector<std::string> out;
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::ComboItem) out.push_back(w.text);
        return out;
    }
    // The first click opens the list and the second picks from it; if the first fails the second
    // is not tried.
    bool choose_sim() { return ui.click_id("port_cb") && ui.click(sim_port_label()); }
    // A click only asks for the port to be opened, so this waits until the session reports it
    // open. The function returns void because ASSERT_* needs that; a failed one leaves this
    // helper, not the test that called it.
    void open_sim() {
        ASSERT_TRUE(choose_sim());
        ASSERT_TRUE(ui.click("打开串口"));
        ASSERT_TRUE(settle([&] { return s().is_open(); })) << s().status();
    }
    // Matches `part` anywhere in an entry, for lines whose values vary. The cast is there because
    // s() is not const; the log is only read.
    bool debug_log_has(std::string_view part) const {
        const session::Log& log = const_cast<SimDeviceWindow*>(this)->s().log().debug();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].body.find(part) != std::string::npos) return true;
        return false;
    }
    // Matches an entire entry, so a short answer such as "OK" is not found inside some longer
    // line.
    bool debug_log_has_line(std::string_view line) const {
        const session::Log& log = const_cast<SimDeviceWindow*>(this)->s().log().debug();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].body == line) return true;
        return false;
    }
    // Leaves the section open whether or not it was before; false when no header with that title
    // is drawn.
    bool open_section(std::string_view title) {
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::CollapsingHeader && w.text == title) {
                // A click toggles the header, so one that is already open is left alone. The loop
                // ends right after it, as a click can redraw the widgets being walked.
                if (!w.selected) ui.click_at(w.center());
                return true;
            }
        return false;
    }
    // Recognises the combo by its value, which is one of the function labels whichever function is
    // chosen. The pointer refers to the drawn widgets, so use it before the next frame.
    const WidgetInfo* function_combo() const {
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::Combo)
                for (const auto& f : modbus::kModbusFunctions)
                    if (w.value == f.panel_label()) return &w;
        return nullptr;
    }
};

TEST_F(SimDeviceWindow, IsTheLastEntryOfThePortComboAndStoredUnderItsName) {
    ASSERT_TRUE(ui.click_id("port_cb"));
    const auto items = combo_items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), "/dev/ttyS0");
    EXPECT_EQ(items.back(), sim_port_label());
    // Below the field for a typed name, the last thing in the list.
    EXPECT_GT(ui.find(sim_port_label())->min.y, ui.find_id("port_entry")->max.y);
    EXPECT_FALSE(ui.find(sim_port_label())->selected);
    ASSERT_TRUE(ui.click(sim_port_label()));
    // The setting holds the port's name, "sim:demo", while the combo and the title show its label.
    EXPECT_EQ(s().settings.port, std::string(sim_port::kSimulatedPortName));
    EXPECT_EQ(ui.find_id("port_cb")->value, sim_port_label());
    EXPECT_EQ(s().title(), sim_port_label()) << "the title follows the port chosen";
    EXPECT_EQ(s().to_config().port, "sim:demo");
    ASSERT_TRUE(ui.click_id("port_cb"));
    EXPECT_TRUE(ui.find(sim_port_label())->selected);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
    // Picking the same entry again keeps the port and closes the list before the next click.
    ASSERT_TRUE(ui.click(sim_port_label()));

    // A new session still takes its port and title from the machine's ports.
    ASSERT_TRUE(ui.click("＋ 新增"));
    // The new session is now the active one, so s() means it, and the simulated device's session
    // is sessions.front().
    EXPECT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(s().settings.port, "/dev/ttyS0");
    EXPECT_EQ(s().title(), "/dev/ttyS0");
    // And a stored sim:demo comes back as the simulated device.
    config::AppConfig cfg;
    // Only the first session is stored, so after the reload s() is the simulated device's.
    cfg.sessions.push_back(state.sessions.front()->to_config());
    state = session::AppState::from_config(cfg, ctx);
    ui.run_frames(2);
    EXPECT_EQ(s().settings.port, "sim:demo");
    EXPECT_EQ(ui.find_id("port_cb")->value, sim_port_label());
    EXPECT_EQ(s().title(), sim_port_label()) << "not its stored name";
    EXPECT_NE(ui.find(std::string(sim_port_label()) + " ○"), nullptr);
}

TEST_F(SimDeviceWindow, LinesFillTheDebugLogAndThePlotAndAQuickCommandIsAnswered) {
    open_sim();
    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_TRUE(settle([&] {
        return debug_log_has("T=") && debug_log_has(",H=") && s().log().debug().size() >= 5;
    }));
    EXPECT_FALSE(ui.find_containing(",P=").empty()) << "shown in the log view";

    // A quick command "AT", added and clicked in its section.
    ASSERT_TRUE(open_section("快捷指令"));
    ASSERT_TRUE(ui.type_into_id("new_cmd_data", "AT"));
    ASSERT_TRUE(ui.click("添加"));
    ASSERT_EQ(s().settings.quick.size(), 1u);
    ASSERT_TRUE(ui.click_id("quick0"));
    // The whole line is compared here, since "OK" is the device's answer and not part of its
    // periodic lines.
    EXPECT_TRUE(settle([&] { return debug_log_has_line("OK"); }));
    EXPECT_TRUE(debug_log_has("AT"));

    // Three live channels in the plot.
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_TRUE(ui.click("数据波形"));
    // The size is checked before ch[2] is read, and the wait also ensures that the last channel
    // has points for back() below.
    ASSERT_TRUE(settle([&] {
        const auto& ch = s().plot().series().channels();
        return ch.size() >= 3 && ch[2].size() >= 5;
    }));
    // Channels follow the order of the values in a line: T is channel 0, H is 1 and P is 2. No
    // frame runs while this reference is in use.
    const auto& channels = s().plot().series().channels();
    const double pressure = channels[2].points().back().v;
    EXPECT_GT(pressure, 1000.0);
    EXPECT_LT(pressure, 1030.0);
    const double temperature = channels[0].points().back().v;
    EXPECT_GT(temperature, 15.0);
    EXPECT_LT(temperature, 30.0);
    const auto texts = ui.texts();
    for (const char* legend : {"通道 1", "通道 2", "通道 3"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), legend), texts.end()) << legend;
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

TEST_F(SimDeviceWindow, EveryModbusFunctionFromThePanel) {
    open_sim();
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_TRUE(ui.click("Modbus 主站"));
    struct Case {
        const char* function;
        int addr, qty, value;
        std::string result;
    };
    // The cases share one device and run in order, so later reads see earlier writes. Bits are
    // shown lowest first and in whole bytes: ten coils, every third set, arrive as 49 02 and read
    // 10010010 01000000. Holding registers start at 1000 plus their address, so address 2 gives
    // 1002 (03 EA). A coil is switched on with FF00, shown as 65280; coil 4 then joins coil 3, and
    // the byte 03 reads 11000000. Writing several registers repeats the one value. A refusal sets
    // the function's top bit: 03 becomes 83.
    const Case cases[] = {
        {"读线圈 (01)", 0, 10, 0, "位 [1001001001000000]  (01 01 02 49 02 0F AD)"},
        {"读离散输入 (02)", 0, 8, 0,
         "位 [10101010]  (" + with_crc_hex({0x01, 0x02, 0x01, 0x55}) + ")"},
        {"读保持寄存器 (03)", 2, 2, 0,
         "寄存器 [1002, 1003]  (" + with_crc_hex({0x01, 0x03, 0x04, 0x03, 0xEA, 0x03, 0xEB}) + ")"},
        {"读输入寄存器 (04)", 3, 3, 0,
         "寄存器 [3, 4, 5]  (" +
             with_crc_hex({0x01, 0x04, 0x06, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05}) + ")"},
        {"写单个线圈 (05)", 4, 1, 1,
         "写入成功 func=0x05 addr=4 value/qty=65280  (01 05 00 04 FF 00 CD FB)"},
        {"写单个寄存器 (06)", 5, 1, 1234,
         "写入成功 func=0x06 addr=5 value/qty=1234  (01 06 00 05 04 D2 1B 56)"},
        {"写多个寄存器 (16)", 10, 3, 7,
         "写入成功 func=0x10 addr=10 value/qty=3  (01 10 00 0A 00 03 A0 0A)"},
        // The writes reached the device.
        {"读线圈 (01)", 3, 2, 0, "位 [11000000]  (" + with_crc_hex({0x01, 0x01, 0x01, 0x03}) + ")"},
        {"读保持寄存器 (03)", 4, 2, 0,
         "寄存器 [1004, 1234]  (" + with_crc_hex({0x01, 0x03, 0x04, 0x03, 0xEC, 0x04, 0xD2}) + ")"},
        {"读保持寄存器 (03)", 10, 3, 0,
         "寄存器 [7, 7, 7]  (" +
             with_crc_hex({0x01, 0x03, 0x06, 0x00, 0x07, 0x00, 0x07, 0x00, 0x07}) + ")"},
        // Outside the tables.
        {"读保持寄存器 (03)", 20, 1, 0, "异常响应 功能码0x83 错误码2（原始: 01 83 02 C0 F1）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Found anew in each pass, because the frames drawn by the previous case replaced the
        // widgets.
        const WidgetInfo* combo = function_combo();
        ASSERT_NE(combo, nullptr);
        ui.click_at(combo->center());
        ASSERT_TRUE(ui.click(c.function));
        ASSERT_TRUE(ui.type_into_id("mb_addr", std::to_string(c.addr)));
        ASSERT_TRUE(ui.type_into_id("mb_qty", std::to_string(c.qty)));
        ASSERT_TRUE(ui.type_into_id("mb_write_value", std::to_string(c.value)));
        // Taken before the click, so even an immediate answer counts as a change, and the result
        // left by the previous case is not taken for this one's.
        const uint64_t answers = s().modbus().answers();
        ASSERT_TRUE(ui.click("发送请求"));
        ASSERT_TRUE(settle([&] { return s().modbus().answers() != answers; }));
        EXPECT_EQ(s().modbus().last_result(), c.result);
        EXPECT_TRUE(ui.shows(c.result));
    }
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

TEST_F(SimDeviceWindow, XmodemSendAndReceiveThroughThePanel) {
    open_sim();
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_TRUE(open_section("XMODEM 文件传输"));

    const auto file = test::random_bytes(3000, 7);
    // XMODEM fills up the last block, and 3000 bytes do not end on a block boundary. A file that
    // itself ended in the fill byte could not be told from its padding, and the count of 3000
    // would not hold.
    ASSERT_NE(file.back(), xmodem::FILL);
    const auto sent_path = dir / "firmware.bin";
    test::write_file(sent_path, std::string(file.begin(), file.end()));
    // The answer must be in place before the click that asks for the file.
    dialogs.open_answer = sent_path;
    ASSERT_TRUE(ui.click("发送文件..."));
    // rfind with position 0 tests only the start of the text. The wait ends on success and on
    // failure alike, and the next check tells which it was.
    ASSERT_TRUE(settle([&] { return s().transfer().text().rfind("正在发送", 0) != 0; }, 30000ms));
    EXPECT_EQ(s().transfer().text(), "发送完成，共 3000 字节");
    char report[64];
    // The CRC is taken over the original bytes, so the device's report confirms the content as
    // well as the length.
    std::snprintf(report, sizeof report, "RECEIVED 3000 BYTES, CRC16 0x%04X",
                  xmodem::crc16_xmodem(file));
    EXPECT_TRUE(settle([&] { return debug_log_has(report); })) << report;

    const auto saved = dir / "received.bin";
    dialogs.save_answer = saved;
    ASSERT_TRUE(ui.click("接收文件..."));
    ASSERT_TRUE(settle([&] { return s().transfer().text().rfind("正在接收", 0) != 0; }, 30000ms));
    EXPECT_EQ(s().transfer().text(), "接收完成");
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::string got = test::read_file(saved);
    const auto expected = sim::demo_file();
    // Comparing whole strings checks the length too, so padding left at the end would fail.
    EXPECT_EQ(got, std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(settle([&] { return debug_log_has("SENT 4096 BYTES"); }));
    // The lines come back after the transfers.
    const size_t before = s().log().debug().size();
    // At least four new entries, so that a single late report is not taken for the periodic lines.
    EXPECT_TRUE(settle([&] { return s().log().debug().size() > before + 3; }));
}

// The toolbar's TX counter counts every byte written to the port for the session: a manual
// Modbus request, each polled one, and an XMODEM send's blocks and EOT.
TEST_F(SimDeviceWindow, TheTxCounterCountsEveryByteWritten) {
    open_sim();
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_TRUE(ui.click("Modbus 主站"));
    // Compares the exact toolbar text of the last frame with the session's counters now, so run a
    // frame after the last change before calling it.
    auto counters_shown = [&] {
        return ui.find("RX " + std::to_string(s().rx_bytes()) + "  |  TX " +
                       std::to_string(s().tx_bytes())) != nullptr;
    };
    // The checks below compare differences, so bytes written earlier do not matter.
    const uint64_t start = s().tx_bytes();
    uint64_t answers = s().modbus().answers();
    ASSERT_TRUE(ui.click("发送请求"));
    ASSERT_TRUE(settle([&] { return s().modbus().answers() != answers; }));
    EXPECT_EQ(s().tx_bytes(), start + 8) << "01 03 00 00 00 02 and its CRC";

    // Polling: eight bytes for every request, answered or not yet.
    answers = s().modbus().answers();
    const uint64_t before_polls = s().tx_bytes();
    ASSERT_TRUE(ui.click("自动轮询"));
    ASSERT_TRUE(settle([&] { return s().modbus().answers() >= answers + 3; }));
    ASSERT_TRUE(ui.click("自动轮询"));
    ASSERT_FALSE(s().modbus().polling());
    // A request still under way has its bytes counted but no answer yet. Waiting for it makes the
    // number of answers equal the number of requests, which the exact sum below relies on.
    ASSERT_TRUE(settle([&] { return !s().link().poll_in_flight(); }));
    ui.run_frames(2);
    const uint64_t polls = s().modbus().answers() - answers;
    EXPECT_GE(polls, 3u);
    // Three polls add 24 bytes, for instance.
    EXPECT_EQ(s().tx_bytes(), before_polls + 8 * polls);
    EXPECT_TRUE(counters_shown());

    // An XMODEM send of 300 bytes: three blocks of 133 bytes (CRC-16) and the EOT at least,
    // counted as they go out.
    ASSERT_TRUE(ui.click("接收/日志"));
    ASSERT_TRUE(open_section("XMODEM 文件传输"));
    const auto path = dir / "small.bin";
    // 300 bytes are two blocks of 128 and a remainder of 44, hence three blocks. Each carries 3
    // header bytes, 128 of data and 2 of CRC, which makes 133.
    test::write_file(path, std::string(300, 'x'));
    dialogs.open_answer = path;
    const uint64_t before_send = s().tx_bytes();
    ASSERT_TRUE(ui.click("发送文件..."));
    ASSERT_TRUE(settle([&] { return s().transfer().text().rfind("正在发送", 0) != 0; }, 30000ms));
    EXPECT_EQ(s().transfer().text(), "发送完成，共 300 字节");
    ui.run_frames(1);
    // The bounds are 400 and 409 bytes more: a few repeated single bytes fit, another block of 133
    // does not.
    EXPECT_GE(s().tx_bytes(), before_send + 3 * 133 + 1);
    EXPECT_LE(s().tx_bytes(), before_send + 3 * 133 + 10) << "a block repeated at most by EOTs";
    EXPECT_TRUE(counters_shown());
}

// A port that has the lines (the simulated device wires DTR to DSR and DCD, RTS to CTS): each
// box follows the line the port reports, the input lamps follow it, nothing is refused, and
// "发送Break" says that the break went out.
TEST_F(SimDeviceWindow, LineControlFollowsThePortAndTheBreakSaysItWasSent) {
    open_sim();
    ASSERT_TRUE(open_section("串口参数"));
    // The optional stays empty until the port's lines have first been read.
    ASSERT_TRUE(settle([&] { return s().lines().modem_lines().has_value(); }));
    EXPECT_TRUE(s().lines().modem_lines()->dsr && s().lines().modem_lines()->cts);
    // The box starts on, so this click drops DTR, and with it DSR and DCD; CTS must stay, as it
    // hangs on RTS.
    ASSERT_TRUE(ui.click("DTR"));
    ASSERT_TRUE(settle([&] {
        const auto& m = s().lines().modem_lines();
        return m && !m->dsr && !m->dcd;
    }));
    EXPECT_EQ(ui.find("DTR")->value, "0");
    EXPECT_TRUE(s().lines().modem_lines()->cts) << "RTS untouched";
    ASSERT_TRUE(ui.click("RTS"));
    ASSERT_TRUE(settle([&] { return !s().lines().modem_lines()->cts; }));
    EXPECT_EQ(ui.find("RTS")->value, "0");
    EXPECT_TRUE(ui.find("DTR")->enabled && ui.find("RTS")->enabled);
    EXPECT_FALSE(s().status_error()) << s().status();

    ASSERT_TRUE(ui.click("发送Break"));
    // The status is awaited because the break is reported only after it was asked for, in some
    // later frame.
    ASSERT_TRUE(settle([&] { return s().status() == "已发送 Break (250 ms)"; })) << s().status();
    EXPECT_FALSE(s().status_error());
    EXPECT_TRUE(ui.find("发送Break")->enabled);
    EXPECT_EQ(ui.find("状态: 已发送 Break (250 ms)")->color, status_normal_color);
    // All entries are searched, since others may have been logged around the break.
    bool logged = false;
    const session::Log& monitor = s().log().monitor();
    for (size_t i = 0; i < monitor.size(); ++i)
        logged = logged || monitor[i].body == "已发送 Break (250 ms)";
    EXPECT_TRUE(logged) << "in the Monitor log too";
}

} // namespace
} // namespace velmora::app
