// The simulated device through the serial layer: a `Port` opened by its reserved name, and
// the worker driving it exactly as it drives a device on a real line. What every kind of port
// does is checked for it by the port contract (port_contract_sim_test.cpp). Portable: it runs
// under Wine as well.
#include "sim_port/sim_port.hpp"

#include "serial/port.hpp"
#include "serial/worker.hpp"

#include "modbus/frame.hpp"
#include "sim/device.hpp"
#include "xmodem/xmodem.hpp"

#include "../serial/worker_events.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

const std::string sim_name(sim_port::kSimulatedPortName);

// Every case opens "sim:demo", which the program registers at start-up.
struct SimKind : testing::Environment {
    void SetUp() override { sim_port::register_sim_port(); }
};
const auto* const sim_kind = testing::AddGlobalTestEnvironment(new SimKind);

Port open_sim(uint32_t baud = 115200) {
    auto r = Port::open(sim_name, {baud, 8, Parity::None, StopBits::One, FlowControl::None}, 20ms);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return std::move(r.value());
}

// Reads for up to `limit` until `done` holds for what came.
std::string read_until(Port& port, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds limit = 5000ms) {
    std::string got;
    uint8_t buffer[512];
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(got) && std::chrono::steady_clock::now() < end) {
        auto r = port.read(buffer);
        if (r) got.append(buffer, buffer + r.value());
    }
    return got;
}

std::vector<uint8_t> bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(SimPort, StreamsSensorLinesAndAnswersCommands) {
    Port port = open_sim();
    EXPECT_EQ(port.name(), sim_name);
    const std::regex line(R"(T=-?\d+\.\d\d,H=-?\d+\.\d\d,P=-?\d+\.\d\d\r\n)");
    std::string got = read_until(
        port, [](const std::string& s) { return std::count(s.begin(), s.end(), '\n') >= 3; });
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got, m, line)) << got;

    ASSERT_TRUE(port.write_all(bytes("AT\r\n")));
    ASSERT_TRUE(port.flush());
    got = read_until(port, [](const std::string& s) { return s.find("OK\r\n") != s.npos; });
    EXPECT_NE(got.find("OK\r\n"), std::string::npos) << got;

    ASSERT_TRUE(port.write_all(bytes("hello sim\n")));
    got = read_until(port, [](const std::string& s) { return s.find("sim\r\n") != s.npos; });
    EXPECT_NE(got.find("ECHO: hello sim\r\n"), std::string::npos) << got;
}

TEST(SimPort, OutputIsPacedByTheBaudRate) {
    // 1200 baud at 10 bits a byte: at most 120 bytes a second, whatever the load.
    Port port = open_sim(1200);
    const auto start = std::chrono::steady_clock::now();
    std::string got = read_until(
        port, [](const std::string& s) { return s.size() >= 150; }, 8000ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(got.size(), 150u) << "lines still come at a low rate";
    // The first line is complete once its last byte arrived; a read may end a little late.
    EXPECT_LE(static_cast<double>(got.size()), seconds * 120.0 + 1.0) << seconds;
    // And fewer than ten lines a second fit: each takes about 0.22 s.
    EXPECT_LE(static_cast<double>(std::count(got.begin(), got.end(), '\n')), seconds * 4.5 + 1.0);
}

TEST(SimPort, AnswersTheLineControlLikeAConnectedDevice) {
    Port port = open_sim();
    auto clone = port.clone();
    ASSERT_TRUE(clone);
    struct Case {
        bool dtr, rts;
    };
    // DSR and DCD follow our DTR, CTS our RTS; no ring. Both handles see the same line.
    for (const Case c :
         {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        ASSERT_TRUE(port.set_dtr(c.dtr));
        ASSERT_TRUE(port.set_rts(c.rts));
        for (Port* p : {&port, &clone.value()}) {
            auto lines = p->modem_lines();
            ASSERT_TRUE(lines);
            EXPECT_EQ(lines.value(), (ModemLines{c.rts, c.dtr, c.dtr, false}));
            EXPECT_EQ(p->output_lines().dtr, c.dtr);
            EXPECT_EQ(p->output_lines().rts, c.rts);
        }
    }
    EXPECT_TRUE(port.send_break(std::chrono::milliseconds(10)));
}

// The device hears of a transfer only when the program says one begins: a second handle
// alone is no transfer. One that ends before any of it reached the device puts the lines
// back at once, well before the device would have stopped waiting by itself.
TEST(SimPort, TransfersAreAnnouncedByTheProgramNotByItsHandles) {
    Port port = open_sim();
    auto clone = port.clone();
    ASSERT_TRUE(clone);
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n') >= 5; };
    std::string got = read_until(port, lines);
    ASSERT_TRUE(lines(got)) << got;
    EXPECT_EQ(got.find('C'), std::string::npos) << got;

    port.begin_transfer();
    got = read_until(port, [](const std::string& s) { return s.find('C') != s.npos; });
    ASSERT_NE(got.find('C'), std::string::npos) << got;
    port.end_transfer();
    // Less than sim::kTransferWait: only the end of the transfer brings them back so soon.
    got = read_until(
        port, [](const std::string& s) { return s.find("T=") != s.npos; }, 5000ms);
    EXPECT_NE(got.find("T="), std::string::npos) << "lines again after the transfer ended";
    static_assert(sim::kTransferWait > 5000ms);
}

TEST(SimPort, AReceiveThatThePeerAbandonsEndsAndTheLinesComeBack) {
    Port port = open_sim();
    port.begin_transfer(); // the program begins a transfer: the device asks for CRC-16
    auto writer = port.clone();
    ASSERT_TRUE(writer);
    std::string got = read_until(port, [](const std::string& s) { return s.find('C') != s.npos; });
    ASSERT_NE(got.find('C'), std::string::npos);
    // The first block of a send, then nothing more: a sender that was cancelled.
    std::vector<uint8_t> block{xmodem::SOH, 1, 0xFE};
    block.resize(3 + xmodem::BLOCK_SIZE + 2, 'x');
    ASSERT_TRUE(writer.value().write_all(block));
    got = read_until(
        port, [](const std::string& s) { return s.find("T=", s.find("FAILED")) != s.npos; },
        20000ms);
    EXPECT_NE(got.find("XMODEM RECEIVE FAILED: "), std::string::npos) << got;
    EXPECT_NE(got.find("T=", got.find("FAILED")), std::string::npos) << "lines again";
}

// 220 baud: a block of 133 bytes takes about six seconds on the line, longer than the device
// waits for a silent program.
constexpr uint32_t kSlowBaud = 220;

TEST(SimPort, ASendAtALowRateWaitsForTheAnswerToEachBlock) {
    Port port = open_sim(kSlowBaud);
    port.begin_transfer();
    auto writer = port.clone();
    ASSERT_TRUE(writer);
    std::string got = read_until(port, [](const std::string& s) { return s.find('C') != s.npos; });
    ASSERT_NE(got.find('C'), std::string::npos) << got;
    ASSERT_TRUE(writer.value().write_all(bytes("C"))); // the program asks for the file
    const size_t frame = 3 + xmodem::BLOCK_SIZE + 2;
    got = read_until(
        port, [&](const std::string& s) { return s.size() >= frame; }, 20000ms);
    ASSERT_GE(got.size(), frame) << got;
    const auto file = sim::demo_file();
    EXPECT_EQ(got.substr(0, 3), std::string({char(xmodem::SOH), 1, char(0xFE)}));
    EXPECT_EQ(got.substr(3, xmodem::BLOCK_SIZE),
              std::string(file.begin(), file.begin() + xmodem::BLOCK_SIZE));
    // Acknowledged once it has all arrived: the second block follows, not a failure.
    ASSERT_TRUE(writer.value().write_all(std::vector<uint8_t>{xmodem::ACK}));
    got = read_until(
        port, [](const std::string& s) { return s.size() >= 3; }, 20000ms);
    EXPECT_EQ(got.substr(0, 3), std::string({char(xmodem::SOH), 2, char(0xFD)})) << got;
}

// The worker, as a session drives it.
class SimWorkerTest : public WorkerEvents {
  protected:
    void SetUp() override {
        link_ = start_worker();
        link_.send(
            OpenCommand{sim_name, 115200, 8, Parity::None, StopBits::One, FlowControl::None});
        ASSERT_TRUE(wait_for<OpenedEvent>()) << errors();
    }

    template <class E> bool wait_for(size_t n = 1, std::chrono::milliseconds limit = 10000ms) {
        return wait_until(
            [&] {
                drain();
                return count<E>() >= n;
            },
            limit);
    }
    bool wait_received(const std::string& text, std::chrono::milliseconds limit = 10000ms) {
        return wait_until(
            [&] {
                drain();
                return received().find(text) != std::string::npos;
            },
            limit);
    }
};

TEST_F(SimWorkerTest, ModbusAnswersComeAloneWhileLinesStream) {
    ASSERT_TRUE(wait_received("\r\n")) << "lines stream";
    // Many exchanges in a row, each one between sensor lines: every answer is exactly the
    // slave's, never mixed with a line.
    for (int i = 0; i < 20; ++i) {
        const uint16_t value = static_cast<uint16_t>(100 + i);
        link_.send(ModbusRequestCommand{modbus::build_write_single_register(1, 5, value)});
        ASSERT_TRUE(wait_for<ModbusResponseEvent>(2 * i + 1)) << errors();
        link_.send(ModbusRequestCommand{modbus::build_read_request(1, 0x03, 5, 1)});
        ASSERT_TRUE(wait_for<ModbusResponseEvent>(2 * i + 2)) << errors();
        EXPECT_EQ(modbus::parse_response(last<ModbusResponseEvent>()->bytes, 1, 0x03),
                  modbus::ParseResult(modbus::Registers{{value}}))
            << i;
        if (i % 5 == 4) { // a sensor line between the exchanges
            const size_t before = received().size();
            ASSERT_TRUE(wait_until([&] {
                drain();
                return received().find("T=", before) != std::string::npos;
            }));
        }
    }
    link_.send(ModbusRequestCommand{modbus::build_read_request(1, 0x04, 16, 1)});
    ASSERT_TRUE(wait_for<ModbusResponseEvent>(41)) << errors();
    EXPECT_EQ(modbus::parse_response(last<ModbusResponseEvent>()->bytes, 1, 0x04),
              modbus::ParseResult(
                  modbus::ModbusError{modbus::ModbusErrorKind::ExceptionResponse, 0x04, 0x02}));
    // A bad CRC is not answered: with the lines paused, the master hears nothing at all.
    link_.send(WriteCommand{bytes("PAUSE\r\n")});
    ASSERT_TRUE(wait_received("OK\r\n"));
    // Lines already on their way went out before the answer: nothing follows it.
    auto bad = modbus::build_read_request(1, 0x03, 0, 1);
    bad[6] ^= 0x01;
    link_.send(ModbusRequestCommand{bad});
    ASSERT_TRUE(wait_until(
        [&] {
            drain();
            return errors().find("Modbus 无响应") != std::string::npos;
        },
        10000ms))
        << errors();
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                            [](auto& e) { return std::holds_alternative<ModbusResponseEvent>(e); }),
              41);
}

TEST_F(SimWorkerTest, ReceivesAFileAndReportsItsSizeAndCrc) {
    const auto file = test::random_bytes(1000, 19);
    link_.send(XmodemSendCommand{file, nullptr});
    ASSERT_TRUE(wait_for<TransferFinishedEvent>(1, 30000ms)) << errors();
    EXPECT_TRUE(last<TransferFinishedEvent>()->success()) << last<TransferFinishedEvent>()->text();
    EXPECT_EQ(last<TransferFinishedEvent>()->text(), "发送完成，共 1000 字节");
    // The report counts the file without the sender's fill of its last block (unless the
    // random file itself ends in fill bytes, which seed 19 does not).
    ASSERT_NE(file.back(), xmodem::FILL);
    char expected[64];
    std::snprintf(expected, sizeof expected, "RECEIVED 1000 BYTES, CRC16 0x%04X\r\n",
                  xmodem::crc16_xmodem(file));
    EXPECT_TRUE(wait_received(expected))
        << received().substr(received().size() > 300 ? received().size() - 300 : 0);
    // The lines come back afterwards.
    const size_t after = received().size();
    EXPECT_TRUE(wait_until(
        [&] {
            drain();
            return received().find("T=", after) != std::string::npos;
        },
        10000ms));
    // Each block went once and was answered once: no answer of the device was left over for
    // the program to read as data.
    EXPECT_EQ(received().find(static_cast<char>(xmodem::ACK)), std::string::npos);
}

TEST_F(SimWorkerTest, ReceivesAFileAtALowRate) {
    link_.send(CloseCommand{});
    ASSERT_TRUE(wait_for<ClosedEvent>());
    link_.send(OpenCommand{sim_name, kSlowBaud, 8, Parity::None, StopBits::One, FlowControl::None});
    ASSERT_TRUE(wait_for<OpenedEvent>(2)) << errors();
    const auto file = test::random_bytes(100, 5);
    link_.send(XmodemSendCommand{file, nullptr});
    ASSERT_TRUE(wait_for<TransferFinishedEvent>(1, 60000ms)) << errors();
    EXPECT_EQ(last<TransferFinishedEvent>()->text(), "发送完成，共 100 字节");
    ASSERT_NE(file.back(), xmodem::FILL);
    char expected[64];
    std::snprintf(expected, sizeof expected, "RECEIVED 100 BYTES, CRC16 0x%04X\r\n",
                  xmodem::crc16_xmodem(file));
    EXPECT_TRUE(wait_received(expected, 20000ms)) << received();
}

TEST_F(SimWorkerTest, SendsTheDemoFile) {
    link_.send(XmodemReceiveCommand{});
    ASSERT_TRUE(wait_for<TransferFinishedEvent>(1, 30000ms)) << errors();
    EXPECT_TRUE(last<TransferFinishedEvent>()->success()) << last<TransferFinishedEvent>()->text();
    ASSERT_TRUE(last<ReceivedFileEvent>());
    EXPECT_EQ(last<ReceivedFileEvent>()->bytes, sim::demo_file());
    EXPECT_TRUE(wait_received("SENT 4096 BYTES, CRC16 0x"));
}

TEST_F(SimWorkerTest, ClosesAndOpensAgain) {
    link_.send(CloseCommand{});
    ASSERT_TRUE(wait_for<ClosedEvent>());
    // Free again: the test can take it, and then the worker cannot.
    {
        Port mine = open_sim();
        link_.send(
            OpenCommand{sim_name, 9600, 7, Parity::Even, StopBits::Two, FlowControl::Hardware});
        ASSERT_TRUE(wait_until([&] {
            drain();
            return errors().find("无法打开 sim:demo") != std::string::npos;
        })) << errors();
    }
    link_.send(OpenCommand{sim_name, 9600, 7, Parity::Even, StopBits::Two, FlowControl::Hardware});
    ASSERT_TRUE(wait_for<OpenedEvent>(2)) << errors();
    link_.send(WriteCommand{bytes("AT+GMR\r\n")});
    EXPECT_TRUE(wait_received(sim::version_line()));
}

// The simulated device answers the line control like a null-modem peer: its DSR and DCD
// follow DTR, its CTS follows RTS. Through the worker, each change of the output lines comes
// back as the output lines event and then, at the next poll, as one changed report of the
// input lines.
TEST_F(SimWorkerTest, ModemLinesFollowTheOutputLinesAndAreReportedOnChange) {
    auto modem_reports = [&] {
        std::vector<ModemLines> out;
        for (auto& e : events_)
            if (auto* m = std::get_if<ModemLinesEvent>(&e)) {
                EXPECT_TRUE(m->lines.has_value());
                if (m->lines) out.push_back(*m->lines);
            }
        return out;
    };
    ASSERT_TRUE(wait_for<ModemLinesEvent>());
    const ModemLines all_up{true, true, true, false};
    EXPECT_EQ(modem_reports(), std::vector<ModemLines>{all_up});
    ASSERT_NE(last<OutputLinesEvent>(), nullptr);
    EXPECT_EQ(last<OutputLinesEvent>()->lines.dtr, true);
    EXPECT_EQ(last<OutputLinesEvent>()->lines.rts, true);

    const struct {
        SetLinesCommand command;
        ModemLines expected;
    } steps[] = {
        {{false, std::nullopt}, {true, false, false, false}},
        {{std::nullopt, false}, {false, false, false, false}},
        {{true, true}, all_up},
    };
    size_t reports = 1;
    for (const auto& step : steps) {
        link_.send(step.command);
        ASSERT_TRUE(wait_for<ModemLinesEvent>(++reports)) << errors();
        EXPECT_EQ(modem_reports().back(), step.expected);
        const OutputLinesEvent* out = last<OutputLinesEvent>();
        ASSERT_NE(out, nullptr);
        if (step.command.dtr) {
            EXPECT_EQ(out->lines.dtr, step.command.dtr);
        }
        if (step.command.rts) {
            EXPECT_EQ(out->lines.rts, step.command.rts);
        }
    }
    // A break takes the line for its duration and changes no line.
    link_.send(BreakCommand{250ms});
    link_.send(WriteCommand{bytes("AT\r\n")});
    EXPECT_TRUE(wait_received("OK\r\n"));
    EXPECT_EQ(modem_reports().size(), reports) << "nothing changed, nothing reported";
    EXPECT_EQ(errors(), "");
}

} // namespace
} // namespace velmora::serial
