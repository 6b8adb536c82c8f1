// The simulated device's Modbus slave, checked with the program's own request builders and
// response parser (which are checked against libmodbus elsewhere).
#include "sim/device.hpp"
#include "sim/modbus_slave.hpp"

#include "modbus/crc16.hpp"
#include "modbus/frame.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace velmora::sim {
namespace {

using namespace std::chrono_literals;
using modbus::Bits;
using modbus::ModbusError;
using modbus::ModbusErrorKind;
using modbus::Registers;
using modbus::WriteEcho;

const TimePoint t0{std::chrono::seconds(1000)};

// Checks first that match_frame accepts the request, then answers it and parses the reply for the
// same function code, which is byte 1 of the frame. Each call counts as one answered request,
// which matters to tests that read register 1.
modbus::ParseResult ask(ModbusSlave& slave, const std::vector<uint8_t>& request,
                        TimePoint now = t0) {
    EXPECT_EQ(match_frame(request).kind, FrameMatch::Request);
    return modbus::parse_response(slave.answer(request, now), kSlaveAddress, request[1]);
}

// Lets expected bits be written as 0 and 1. Callers list whole bytes, because the parser returns
// the unused bits too.
std::vector<bool> bits(std::initializer_list<int> v) {
    std::vector<bool> out;
    for (int b : v) out.push_back(b != 0);
    return out;
}

struct Case {
    const char* name;
    std::vector<uint8_t> request;
    // Either a decoded response or an error, so accepted and refused requests fit in one table.
    modbus::ParseResult expected;
};

TEST(SimModbusSlave, AnswersEveryFunctionAndRefusesAddressesOutsideTheTables) {
    const std::vector<uint16_t> three{7, 8, 9};
    const std::vector<uint16_t> two{1, 2};
    // Each table has 16 entries, 0 to 15, and a request that touches entry 16 is refused as a
    // whole: holding 10 with quantity 7 ends at 16. "input far out" guards the sum of address and
    // quantity, since 0xFFFF + 2 cut to 16 bits would be 1 and look valid. Ten coils take two
    // bytes, hence 16 expected bits.
    const Case cases[] = {
        // Coils start as 1 0 0 1 0 0 ...; the unused bits of the last byte read as 0.
        {"coils 0..9", modbus::build_read_request(1, 0x01, 0, 10),
         Bits{bits({1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0})}},
        {"discrete 3..5", modbus::build_read_request(1, 0x02, 3, 3),
         Bits{bits({0, 1, 0, 0, 0, 0, 0, 0})}},
        {"holding 2..4", modbus::build_read_request(1, 0x03, 2, 3), Registers{{1002, 1003, 1004}}},
        {"input 10..15", modbus::build_read_request(1, 0x04, 10, 6),
         Registers{{10, 11, 12, 13, 14, 15}}},
        {"write coil", modbus::build_write_single_coil(1, 4, true), WriteEcho{0x05, 4, 0xFF00}},
        {"write register", modbus::build_write_single_register(1, 9, 0xBEEF),
         WriteEcho{0x06, 9, 0xBEEF}},
        {"write registers", modbus::build_write_multiple_registers(1, 13, three),
         WriteEcho{0x10, 13, 3}},
        {"coils past the end", modbus::build_read_request(1, 0x01, 15, 2),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x01, kIllegalAddress}},
        {"discrete past the end", modbus::build_read_request(1, 0x02, 16, 1),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x02, kIllegalAddress}},
        {"holding past the end", modbus::build_read_request(1, 0x03, 10, 7),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x03, kIllegalAddress}},
        {"input far out", modbus::build_read_request(1, 0x04, 0xFFFF, 2),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x04, kIllegalAddress}},
        {"coil 16", modbus::build_write_single_coil(1, 16, false),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x05, kIllegalAddress}},
        {"register 16", modbus::build_write_single_register(1, 16, 1),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x06, kIllegalAddress}},
        {"registers 15..16", modbus::build_write_multiple_registers(1, 15, two),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x10, kIllegalAddress}},
        {"zero quantity", modbus::build_read_request(1, 0x03, 0, 0),
         ModbusError{ModbusErrorKind::ExceptionResponse, 0x03, kIllegalValue}},
    };
    for (const Case& c : cases) {
        // A new slave for each case, so a write in one row cannot change what another reads.
        ModbusSlave slave(t0);
        EXPECT_EQ(ask(slave, c.request), c.expected) << c.name;
    }
}

TEST(SimModbusSlave, WritesAreReadBackAndTwoRegistersCount) {
    ModbusSlave slave(t0);
    // Coil 1 starts as 0 and coil 0 as 1, so both writes change a value; coil 2 is untouched and
    // still reads 0.
    ask(slave, modbus::build_write_single_coil(1, 1, true));
    ask(slave, modbus::build_write_single_coil(1, 0, false));
    EXPECT_EQ(ask(slave, modbus::build_read_request(1, 0x01, 0, 3)),
              modbus::ParseResult(Bits{bits({0, 1, 0, 0, 0, 0, 0, 0})}));

    const std::vector<uint16_t> values{100, 200};
    ask(slave, modbus::build_write_multiple_registers(1, 5, values));
    // Register 7 follows directly on the two written before it, so one read of three shows both
    // kinds of write.
    ask(slave, modbus::build_write_single_register(1, 7, 300));
    EXPECT_EQ(ask(slave, modbus::build_read_request(1, 0x03, 5, 3)),
              modbus::ParseResult(Registers{{100, 200, 300}}));

    // Register 0: seconds since the start; register 1: requests answered, this one included.
    auto counters = ask(slave, modbus::build_read_request(1, 0x03, 0, 2), t0 + 42s);
    // Stops the test here on an error reply, because std::get below would throw on the wrong
    // alternative. The expected 7 counts the calls to `ask` so far: four writes and three reads.
    // Adding a request above changes it.
    ASSERT_TRUE(std::holds_alternative<modbus::ModbusResponse>(counters));
    EXPECT_EQ(std::get<Registers>(std::get<modbus::ModbusResponse>(counters)).values,
              (std::vector<uint16_t>{42, 7}));
    // A written counter counts on from the written value.
    ask(slave, modbus::build_write_single_register(1, 0, 500), t0 + 42s);
    // Read directly from the slave, without a frame. The value was set to 500 at 42 s, so three
    // seconds later it is 503.
    EXPECT_EQ(slave.holding(0, t0 + 45s), 503);
}

TEST(SimModbusSlave, FramesAreRecognisedByShapeAddressAndCrc) {
    auto request = modbus::build_read_request(1, 0x03, 0, 2);
    EXPECT_EQ(match_frame(request).kind, FrameMatch::Request);
    EXPECT_EQ(match_frame(request).length, 8u);

    auto bad_crc = request;
    // Known function, own address, wrong CRC: still taken as a frame, to be skipped without an
    // answer and not read as text.
    bad_crc.back() ^= 0x01;
    EXPECT_EQ(match_frame(bad_crc).kind, FrameMatch::Ignored);

    auto other_slave = modbus::build_read_request(2, 0x03, 0, 2);
    EXPECT_EQ(match_frame(other_slave).kind, FrameMatch::Ignored);
    auto other_slave_bad = other_slave;
    other_slave_bad[7] ^= 0xFF;
    // For another address the CRC decides. With a good one the bytes are a frame for someone else;
    // with a bad one nothing marks them as a frame at all.
    EXPECT_EQ(match_frame(other_slave_bad).kind, FrameMatch::NotAFrame);

    const std::vector<uint16_t> values{1, 2, 3};
    auto multiple = modbus::build_write_multiple_registers(1, 0, values);
    // The length of this frame depends on its content: 7 bytes of header, 6 for three registers
    // and 2 of CRC make 15. With one byte missing it is not yet a frame.
    EXPECT_EQ(match_frame(multiple).length, multiple.size());
    EXPECT_EQ(match_frame(std::span(multiple).first(multiple.size() - 1)).kind,
              FrameMatch::NotAFrame);

    // A function the slave does not have: answered with exception 01 when the CRC matches.
    std::vector<uint8_t> unknown{0x01, 0x07};
    const uint16_t crc = modbus::crc16_modbus(unknown);
    // Modbus RTU sends the low byte of the CRC first.
    unknown.push_back(static_cast<uint8_t>(crc & 0xFF));
    unknown.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(match_frame(unknown).kind, FrameMatch::Request);
    ModbusSlave slave(t0);
    EXPECT_EQ(modbus::parse_response(slave.answer(unknown, t0), 1, 0x07),
              modbus::ParseResult(
                  ModbusError{ModbusErrorKind::ExceptionResponse, 0x07, kIllegalFunction}));
    // Byte 3 is the high half of the CRC. For a function the slave doesn't know, the CRC is what
    // marks the bytes as a frame, so a wrong one gives NotAFrame, where a known function would
    // give Ignored.
    unknown[3] ^= 0x01;
    EXPECT_EQ(match_frame(unknown).kind, FrameMatch::NotAFrame);

    // Ordinary terminal text must fall through to the line handling.
    const std::string text = "T=21.5\r\n";
    EXPECT_EQ(match_frame(std::vector<uint8_t>(text.begin(), text.end())).kind,
              FrameMatch::NotAFrame);
}

TEST(SimModbusSlave, InputRegistersCarryTheSensorValues) {
    ModbusSlave slave(t0);
    slave.set_sensor_values(21.53, 40.12, 1013.25);
    // Registers hold whole numbers, so the first two values are scaled by 100 and the third by 10:
    // 1013.25 becomes 10132.5 and rounds up to 10133. Scaled by 100 it would be 101325, too large
    // for 16 bits.
    EXPECT_EQ(ask(slave, modbus::build_read_request(1, 0x04, 0, 3)),
              modbus::ParseResult(Registers{{2153, 4012, 10133}}));
}

} // namespace
} // namespace velmora::sim
