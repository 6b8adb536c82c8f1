// The simulated device's model on its own: time is stepped by hand, bytes go in and out.
#include "sim/device.hpp"

#include "modbus/frame.hpp"
#include "plot/numbers.hpp"
#include "xmodem/xmodem.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace velmora::sim {
namespace {

using namespace std::chrono_literals;

// A fixed start: the tests write each moment as an offset from it, so results don't depend on when
// they run.
const TimePoint t0{std::chrono::seconds(5000)};

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Returns just the reply bytes as text; tests that need the `modbus` flag call receive themselves.
std::string send(SimDevice& device, std::string_view s, TimePoint now = t0) {
    return text(device.receive(std::vector<uint8_t>(s.begin(), s.end()), now).bytes);
}

// Every sensor line due from `from` to `to`, stepping 10 ms.
std::vector<std::string> lines_between(SimDevice& device, TimePoint from, TimePoint to) {
    // Both ends are included, so a caller that wants a span without its last moment takes 10 ms
    // off. Each step asks for one line at most.
    std::vector<std::string> out;
    for (TimePoint t = from; t <= to; t += 10ms)
        if (auto line = device.sensor_line(t)) out.push_back(*line);
    return out;
}

TEST(SimDevice, SensorLinesComeTenTimesASecondOnTheWaves) {
    SimDevice device(t0);
    // Stops at 59.99 s, which keeps out the line due at 60 s and leaves 600.
    const auto lines = lines_between(device, t0, t0 + 60s - 10ms);
    ASSERT_EQ(lines.size(), 600u);
    const std::regex form(R"(T=-?\d+\.\d\d,H=-?\d+\.\d\d,P=-?\d+\.\d\d\r\n)");
    double t_min = 1e9, t_max = -1e9;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], form)) << lines[i];
        double t, h, p;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "T=%lf,H=%lf,P=%lf", &t, &h, &p), 3);
        const SensorValues wave = sensor_waves(i * 0.1);
        EXPECT_NEAR(t, wave.temperature, 0.06) << i;
        EXPECT_NEAR(h, wave.humidity, 0.11) << i;
        EXPECT_NEAR(p, wave.pressure, 0.06) << i;
        t_min = std::min(t_min, t);
        t_max = std::max(t_max, t);
    }
    // A wave, not a constant: the temperature swings by several degrees within a minute.
    EXPECT_GT(t_max - t_min, 4.0);
    // The plot's extraction sees three channels in every line.
    EXPECT_EQ(plot::extract_numbers(lines[0].substr(0, lines[0].size() - 2)).size(), 3u);
}

TEST(SimDevice, SensorLineFormat) {
    // Two decimals are printed even for a whole number, and rounding may carry through all digits,
    // as 999.999 becoming 1000.00 shows.
    EXPECT_EQ(format_sensor_line({21.534, 40.115, 1013.25}), "T=21.53,H=40.12,P=1013.25\r\n");
    EXPECT_EQ(format_sensor_line({-3.5, 0, 999.999}), "T=-3.50,H=0.00,P=1000.00\r\n");
}

TEST(SimDevice, AnswersEveryReceivedLine) {
    struct Case {
        std::string_view in, out;
    };
    // Taken from the function, so the table follows a change of the version text; the last check
    // of this test is the one that pins "1.0.0".
    const std::string version = version_line();
    const Case cases[] = {
        {"AT\r\n", "OK\r\n"},
        {"at\n", "OK\r\n"},
        {"  AT \r", "OK\r\n"},
        {"AT+GMR\r\n", version},
        {"hello\r\n", "ECHO: hello\r\n"},
        {"温度?\n", "ECHO: 温度?\r\n"},
        {"one\rtwo\n", "ECHO: one\r\nECHO: two\r\n"},
        {"\r\n\r\n", ""},
        {"AT", ""}, // no line ending yet
    };
    // A new device for each case, since unfinished text such as the lone "AT" would otherwise run
    // into the next case.
    for (const Case& c : cases) {
        SimDevice device(t0);
        EXPECT_EQ(send(device, c.in), c.out) << c.in;
    }
    // A line may come in pieces.
    SimDevice device(t0);
    EXPECT_EQ(send(device, "A"), "");
    EXPECT_EQ(send(device, "T\r"), "OK\r\n");
    // The CR has already ended the line, so this LF closes an empty one, which gets no reply.
    // Otherwise a command sent with CR LF would be answered twice.
    EXPECT_EQ(send(device, "\n"), "");
    EXPECT_NE(version.find("1.0.0"), std::string::npos);
}

TEST(SimDevice, PauseAndResumeStopAndRestartTheLines) {
    SimDevice device(t0);
    EXPECT_EQ(lines_between(device, t0, t0 + 990ms).size(), 10u);
    EXPECT_EQ(send(device, "PAUSE\r\n", t0 + 1s), "OK\r\n");
    // TimePoint::max() means that nothing is scheduled, so a loop sleeping until next_due would
    // wait for input alone.
    EXPECT_EQ(device.next_due(), TimePoint::max());
    EXPECT_TRUE(lines_between(device, t0 + 1s, t0 + 5s).empty());
    EXPECT_EQ(send(device, "resume\r\n", t0 + 5s), "OK\r\n");
    // Ten lines in the first second after resuming: the lines start again at once, and those
    // missed during the pause are not made up.
    EXPECT_EQ(lines_between(device, t0 + 5s, t0 + 5990ms).size(), 10u);
}

TEST(SimDevice, ModbusRequestsBetweenLinesAreAnsweredAndPauseTheLines) {
    SimDevice device(t0);
    EXPECT_EQ(lines_between(device, t0, t0 + 490ms).size(), 5u);

    // A request, then text in the same burst (a hex send with CRLF appended).
    auto request = modbus::build_read_request(1, 0x03, 2, 2);
    std::vector<uint8_t> burst = request;
    // The whole reply is parsed as one Modbus response below, so these two bytes must add nothing
    // to it.
    burst.insert(burst.end(), {'\r', '\n'});
    const TimePoint asked = t0 + 500ms;
    auto reply = device.receive(burst, asked);
    EXPECT_TRUE(reply.modbus);
    EXPECT_EQ(modbus::parse_response(reply.bytes, 1, 0x03),
              modbus::ParseResult(modbus::Registers{{1002, 1003}}));
    // Busy: no line until the pause is over, then they come again.
    EXPECT_TRUE(lines_between(device, asked, asked + kBusyPause - 10ms).empty());
    EXPECT_FALSE(lines_between(device, asked + kBusyPause, asked + kBusyPause + 200ms).empty());

    // A bad CRC, or another slave's frame, is not answered; text after it still is.
    auto bad = request;
    // Byte 7 is the last of the eight, half of the CRC, so the frame keeps its shape and address.
    // It has to be dropped whole: if its bytes stayed in the line buffer, "AT" would no longer be
    // recognised and "OK" would not come back.
    bad[7] ^= 0x55;
    bad.insert(bad.end(), {'A', 'T', '\r', '\n'});
    reply = device.receive(bad, t0 + 2s);
    EXPECT_FALSE(reply.modbus);
    EXPECT_EQ(text(reply.bytes), "OK\r\n");
    reply = device.receive(modbus::build_read_request(7, 0x03, 0, 1), t0 + 3s);
    EXPECT_FALSE(reply.modbus);
    EXPECT_TRUE(reply.bytes.empty());
}

TEST(SimDevice, WaitsForATransferAndTellsWhichOneBegan) {
    // Just the start of a block: SOH, block number 1, its complement 0xFE and two data bytes. The
    // device has already consumed them when the transfer is noticed, so `replay` must return them
    // for the transfer to begin with.
    const std::vector<uint8_t> block_start{xmodem::SOH, 0x01, 0xFE, 'x', 'y'};
    const std::vector<uint8_t> program_request{xmodem::CRC_REQUEST};
    struct Case {
        const std::vector<uint8_t>& bytes;
        TransferKind kind;
        std::vector<uint8_t> replay;
    };
    const Case cases[] = {
        {block_start, TransferKind::ReceiveFromProgram, block_start},
        {program_request, TransferKind::SendToProgram, program_request},
    };
    for (const Case& c : cases) {
        SimDevice device(t0);
        // The wait opens with the byte that invites a sender. What arrives next decides the
        // direction: SOH means the program is sending, while a CRC request means the program wants
        // to receive.
        EXPECT_EQ(device.expect_transfer(t0), std::vector<uint8_t>{xmodem::CRC_REQUEST});
        EXPECT_FALSE(device.streaming());
        EXPECT_FALSE(device.sensor_line(t0 + 1s));
        EXPECT_TRUE(device.receive(c.bytes, t0 + 1s).bytes.empty());
        auto start = device.take_transfer();
        ASSERT_TRUE(start);
        EXPECT_EQ(start->kind, c.kind);
        EXPECT_EQ(start->replay, c.replay);
        EXPECT_FALSE(device.take_transfer()) << "taken once";
        // Nothing is answered or sent while the transfer runs.
        EXPECT_TRUE(send(device, "AT\r\n", t0 + 2s).empty());
        EXPECT_EQ(device.next_due(), TimePoint::max());
        // Streaming is on again from here, yet the first line waits for kBusyPause and is due
        // exactly when it ends.
        device.transfer_ended(t0 + 3s);
        EXPECT_TRUE(device.streaming());
        EXPECT_FALSE(device.sensor_line(t0 + 3s + kBusyPause - 10ms));
        EXPECT_TRUE(device.sensor_line(t0 + 3s + kBusyPause));
    }
}

TEST(SimDevice, AWaitForATransferThatNeverBeginsEnds) {
    SimDevice device(t0);
    device.expect_transfer(t0);
    // The wait has a due time of its own, so a caller that sleeps until next_due wakes when it
    // expires. From that moment lines and answers return without a call to transfer_ended.
    EXPECT_EQ(device.next_due(), t0 + kTransferWait);
    EXPECT_FALSE(device.sensor_line(t0 + kTransferWait - 10ms));
    EXPECT_TRUE(device.sensor_line(t0 + kTransferWait));
    EXPECT_EQ(send(device, "AT\r\n", t0 + kTransferWait), "OK\r\n");
}

TEST(SimDevice, DemoFileIsWholeBlocksOfKnownText) {
    const auto file = demo_file();
    EXPECT_EQ(file.size(), 4096u);
    EXPECT_EQ(file.size() % xmodem::BLOCK_SIZE, 0u);
    const std::string s = text(file);
    EXPECT_EQ(s.substr(0, 64), "line 01/64 bcdefghijklmnopqrstuvwxyz"
                               "abcdefghijklmnopqrstuvwxyza\n");
    EXPECT_EQ(s.substr(4096 - 64, 11), "line 64/64 ");
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 64);
}

} // namespace
} // namespace velmora::sim
