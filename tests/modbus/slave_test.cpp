// Requests built by the codec, answered by a real libmodbus RTU slave over a socat
// pseudo-terminal pair, and decoded by parse_response.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "modbus/frame.hpp"
#include "modbus/master.hpp"
#include "slave_mapping.hpp"
#include "test_helpers.hpp"
#include "test_support.hpp"

using namespace velmora::modbus;
using namespace std::chrono_literals;
namespace slave = velmora::test::modbus_slave;
using namespace velmora::test;

namespace {

// Sends request frames through a pseudo-terminal pair to a separate libmodbus slave process and
// compares the decoded answers with the tables that process was filled from. SetUp creates the
// pair, starts the slave on one end and opens the other; tests then call exchange for raw bytes or
// ask for a parsed result. Each test gets its own slave, so writes made in one cannot show up in
// another. Expected values come from the functions in slave_mapping.hpp that also fill the slave's
// tables, so both sides change together.
class ModbusSlave : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp and the test body is not run, but TearDown still is, with
        // fd_ at -1 and child_ null.
        if (!velmora::test::have_program("socat")) GTEST_SKIP() << "socat is not installed";
        pair_ = std::make_unique<velmora::test::SocatPair>(dir_.path());

        // The pair has to exist first, because the slave opens its device at start-up. It prints
        // "ready" only after the device is open and its tables are filled.
        child_ = velmora::test::start_when_ready({VELMORA_MODBUS_SLAVE, pair_->a()});
        ASSERT_NE(child_, nullptr) << "the Modbus slave did not start";

        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started later.
        fd_ = ::open(pair_->b().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << "cannot open " << pair_->b();
        termios t{};
        // Frames are binary, so the line must be raw. With the usual terminal settings a 0x03 byte
        // could act as an interrupt character, 0x0D could turn into 0x0A, and input would wait for
        // a line end.
        ASSERT_EQ(::tcgetattr(fd_, &t), 0);
        ::cfmakeraw(&t);
        ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &t), 0);
    }

    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        child_.reset();
    }

    // Writes `request` and collects the answer: everything until 40 ms of silence after the
    // first byte, or nothing if no byte comes within a few seconds.
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& request) {
        // write may take only part of the frame, so off tracks what has gone out. An interrupted
        // call is repeated; a result of 0 counts as failure, which keeps the loop from spinning.
        size_t off = 0;
        while (off < request.size()) {
            ssize_t n = ::write(fd_, request.data() + off, request.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("write to the slave failed");
            off += static_cast<size_t>(n);
        }
        std::vector<uint8_t> answer;
        auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Before the first byte the wait runs in 100 ms slices up to the 5 s deadline.
            // Afterwards each arriving piece restarts a 40 ms wait, so an answer split over
            // several reads is joined, but a longer pause inside a frame would cut it short.
            int r = ::poll(&p, 1, answer.empty() ? 100 : 40);
            if (r == 0 && !answer.empty()) break;
            // Covers both a timeout with nothing received yet and a failed poll; either way the
            // deadline decides when to give up.
            if (r <= 0) continue;
            uint8_t buf[512];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) answer.insert(answer.end(), buf, buf + n);
        }
        return answer;
    }

    // Sends `request` and decodes the answer against its own slave and function.
    ParseResult ask(const std::vector<uint8_t>& request) {
        auto answer = exchange(request);
        // A non-void function cannot use ASSERT, so an empty answer is recorded as a failure and
        // still passed to the parser. The request must hold at least two bytes, its slave and
        // function.
        EXPECT_FALSE(answer.empty()) << "no answer to " << hex_dump(request);
        return parse_response(answer, request[0], request[1]);
    }

    // Members are destroyed in reverse order: the child before the pair it uses, and the pair
    // before the directory it was given.
    velmora::test::TempDir dir_;
    std::unique_ptr<velmora::test::SocatPair> pair_;
    std::unique_ptr<velmora::test::Child> child_;
    int fd_ = -1;
};

std::vector<bool> expected_bits(uint8_t function, int start, int quantity) {
    std::vector<bool> v;
    for (int i = 0; i < quantity; ++i)
        v.push_back(function == 1 ? slave::coil(start + i) : slave::discrete_input(start + i));
    // An answer carries a byte count, not a bit count, so the decoder returns whole bytes. Ten
    // coils give (10 + 7) / 8 * 8 = 16 values, the last six false.
    v.resize((static_cast<size_t>(quantity) + 7) / 8 * 8, false); // padding bits of the last byte
    return v;
}

// The range must stay within kTableSize: the formulas give values for larger indexes too, but the
// slave has no such entries.
std::vector<uint16_t> expected_registers(uint8_t function, int start, int quantity) {
    std::vector<uint16_t> v;
    for (int i = 0; i < quantity; ++i)
        v.push_back(function == 3 ? slave::holding_register(start + i)
                                  : slave::input_register(start + i));
    return v;
}

} // namespace

TEST_F(ModbusSlave, ReadsDecodeToWhatTheSlaveHolds) {
    // The known answer for this slave's first two holding registers.
    auto answer = exchange(hex("01 03 00 00 00 02 C4 0B"));
    EXPECT_EQ(answer, hex("01 03 04 00 0A 01 00 DB A1"));
    EXPECT_EQ(result_line(answer, 1, 3).text, "寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)");

    // The ranges touch both ends of the 200-entry tables: 199 alone is the last entry, and 75 +
    // 125 ends exactly at 200. Coils from 3 check that packing starts at the requested address,
    // not at a multiple of 8.
    struct {
        uint8_t function;
        uint16_t start, quantity;
    } const reads[] = {
        {1, 0, 10}, {1, 3, 37},   {1, 199, 1}, {1, 0, 125}, {2, 0, 20},  {2, 195, 5},
        {3, 0, 2},  {3, 10, 125}, {3, 199, 1}, {4, 0, 3},   {4, 50, 50}, {4, 75, 125},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << "function " << int(r.function) << " start " << r.start
                                        << " quantity " << r.quantity);
        ParseResult got = ask(build_read_request(slave::kSlaveId, r.function, r.start, r.quantity));
        // Stops here on an error, since std::get<ModbusResponse> below would throw. The message is
        // evaluated only on failure, when the result does hold a ModbusError.
        ASSERT_TRUE(std::holds_alternative<ModbusResponse>(got))
            << std::get<ModbusError>(got).text();
        const auto& resp = std::get<ModbusResponse>(got);
        if (r.function <= 2) {
            ASSERT_TRUE(std::holds_alternative<Bits>(resp));
            EXPECT_EQ(std::get<Bits>(resp).values, expected_bits(r.function, r.start, r.quantity));
        } else {
            ASSERT_TRUE(std::holds_alternative<Registers>(resp));
            EXPECT_EQ(std::get<Registers>(resp).values,
                      expected_registers(r.function, r.start, r.quantity));
        }
    }
}

TEST_F(ModbusSlave, WritesAreEchoedAndHeld) {
    struct Step {
        const char* what;
        std::vector<uint8_t> request;
        ParseResult expected;
    };
    // Coil 1 must start off and coil 3 on; otherwise the writes below would change nothing and an
    // ignored write would pass.
    ASSERT_FALSE(slave::coil(1));
    ASSERT_TRUE(slave::coil(3));
    const std::vector<uint16_t> values{1, 0x8000, 0xFFFF};
    // Order matters, as each read-back relies on the writes before it. Coils 0..3 read 11000000: 0
    // is on from the start, 1 was switched on, 2 is off and 3 was switched off, then four padding
    // bits. Registers 19 and 23 must keep their start values, which shows that the write of 20..22
    // did not spill over. The echo of function 0x10 carries the quantity, not a value.
    const Step steps[] = {
        {"coil 1 on", build_write_single_coil(1, 1, true), echo(0x05, 1, 0xFF00)},
        {"coil 1 reads on", build_read_request(1, 1, 1, 1), bits("10000000")},
        {"coil 3 off", build_write_single_coil(1, 3, false), echo(0x05, 3, 0x0000)},
        {"coils 0..3 read back", build_read_request(1, 1, 0, 4), bits("11000000")},
        {"register 7", build_write_single_register(1, 7, 0xBEEF), echo(0x06, 7, 0xBEEF)},
        {"register 7 reads back", build_read_request(1, 3, 7, 1), regs({0xBEEF})},
        {"registers 20..22", build_write_multiple_registers(1, 20, values), echo(0x10, 20, 3)},
        {"registers 19..23 read back", build_read_request(1, 3, 19, 5),
         regs({slave::holding_register(19), 1, 0x8000, 0xFFFF, slave::holding_register(23)})},
        // The master's largest multiple write: quantity 125 goes out as 123 registers.
        {"123 registers", build_request(1, 0x10, 50, 125, 0x5A5A), echo(0x10, 50, 123)},
        {"123 registers read back", build_read_request(1, 3, 50, 123),
         regs(std::vector<uint16_t>(123, 0x5A5A))},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ParseResult got = ask(step.request);
        EXPECT_TRUE(got == step.expected)
            << "got " << describe(got) << "\nwant " << describe(step.expected);
    }
}

TEST_F(ModbusSlave, RefusedRequestsGiveExceptions) {
    // Code 2 answers a range outside the table, such as 199 + 2 or 190 + 20 against 200 entries;
    // code 3 answers a quantity the protocol does not allow, here 0 or 126. build_read_request
    // passes such quantities on unclamped, which is what lets them reach the slave.
    struct {
        const char* what;
        std::vector<uint8_t> request;
        uint8_t function, code;
        const char* text;
    } const cases[] = {
        {"holding registers past the table", build_read_request(1, 3, 1000, 2), 3, 2,
         "异常响应 功能码0x83 错误码2"},
        {"input registers crossing the end", build_read_request(1, 4, 199, 2), 4, 2,
         "异常响应 功能码0x84 错误码2"},
        {"zero coils", build_read_request(1, 1, 0, 0), 1, 3, "异常响应 功能码0x81 错误码3"},
        {"126 registers", build_read_request(1, 3, 0, 126), 3, 3, "异常响应 功能码0x83 错误码3"},
        {"coil past the table", build_write_single_coil(1, 5000, true), 5, 2,
         "异常响应 功能码0x85 错误码2"},
        {"registers past the table", build_request(1, 0x10, 190, 20, 1), 0x10, 2,
         "异常响应 功能码0x90 错误码2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParseResult got = ask(c.request);
        ASSERT_TRUE(std::holds_alternative<ModbusError>(got));
        const auto& e = std::get<ModbusError>(got);
        EXPECT_EQ(e.kind, ModbusErrorKind::ExceptionResponse);
        // The function is kept without the exception bit: the reply carries 0x83 and the text
        // shows it, but this field holds 3.
        EXPECT_EQ(e.function, c.function);
        EXPECT_EQ(e.exception_code, c.code);
        EXPECT_EQ(e.text(), c.text);
    }
    // The slave keeps answering after refusing.
    EXPECT_EQ(exchange(hex("01 03 00 00 00 02 C4 0B")), hex("01 03 04 00 0A 01 00 DB A1"));
}
