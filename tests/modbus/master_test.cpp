// Request choice, limits and the texts of the Modbus master.
#include <gtest/gtest.h>

#include "modbus/master.hpp"
#include "test_helpers.hpp"

using namespace velmora::modbus;
using velmora::test::framed;
using velmora::test::hex;

// Checks the master's helper functions against fixed tables, with no serial device involved. Raw
// numbers go through the clamps, build_request turns them into frame bytes, and request_log_text
// and result_line turn frames into the text shown. Expected frames written with hex carry their
// CRC literally, while those written with framed get it from crc16_modbus, so only the literal
// ones pin the checksum itself. The tests share no state and can run in any order.
TEST(ModbusMaster, QuantityAndIntervalLimits) {
    struct {
        uint16_t in, read, write;
    } const cases[] = {
        {0, 1, 1},       {1, 1, 1},       {2, 2, 2},       {123, 123, 123},   {124, 124, 123},
        {125, 125, 123}, {126, 125, 123}, {200, 125, 123}, {65535, 125, 123},
    };
    // A Modbus PDU holds at most 253 bytes. A read answer of 125 registers takes 2 + 250 = 252,
    // and a multiple write of 123 takes 6 + 246 = 252; one more register would make either 254.
    // Hence 124 passes as a read but becomes 123 as a write.
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_read_quantity(c.in), c.read) << c.in;
        EXPECT_EQ(clamp_write_quantity(c.in), c.write) << c.in;
    }
    // 50 ms is the floor, 0 included. The largest value must come back unchanged, which rules out
    // arithmetic that wraps.
    EXPECT_EQ(effective_poll_interval_ms(0), 50u);
    EXPECT_EQ(effective_poll_interval_ms(10), 50u);
    EXPECT_EQ(effective_poll_interval_ms(50), 50u);
    EXPECT_EQ(effective_poll_interval_ms(500), 500u);
    EXPECT_EQ(effective_poll_interval_ms(UINT64_MAX), UINT64_MAX);
}

TEST(ModbusMaster, RequestForEachFunction) {
    struct Case {
        const char* what;
        uint8_t code;
        uint16_t address, quantity, value;
        std::vector<uint8_t> expected;
    };
    // Fields a function does not use hold odd values on purpose, such as value 9 for a read or
    // quantity 77 for a single register, to show that they leave the frame alone. The coil value
    // 0x0100 has a zero low byte, so narrowing it to eight bits would wrongly send "off".
    const Case cases[] = {
        {"read holding", 0x03, 0, 2, 1, hex("01 03 00 00 00 02 C4 0B")},
        {"read, quantity 0 sent as 1", 0x03, 0, 0, 1, framed("01 03 00 00 00 01")},
        {"read, quantity 200 sent as 125", 0x04, 7, 200, 1, framed("01 04 00 07 00 7D")},
        {"coils capped at 125 too", 0x01, 0, 2000, 1, framed("01 01 00 00 00 7D")},
        {"discrete inputs", 0x02, 0x1234, 16, 9, framed("01 02 12 34 00 10")},
        {"coil off for value 0", 0x05, 3, 2, 0, framed("01 05 00 03 00 00")},
        {"coil on for value 1", 0x05, 3, 2, 1, framed("01 05 00 03 FF 00")},
        {"coil on for any non-zero value", 0x05, 3, 2, 0x0100, framed("01 05 00 03 FF 00")},
        {"single register, quantity ignored", 0x06, 1, 77, 3, hex("01 06 00 01 00 03 98 0B")},
        {"multiple, quantity 0 writes one", 0x10, 5, 0, 0xBEEF,
         framed("01 10 00 05 00 01 02 BE EF")},
        {"multiple, three copies", 0x10, 5, 3, 2, framed("01 10 00 05 00 03 06 00 02 00 02 00 02")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build_request(1, c.code, c.address, c.quantity, c.value), c.expected);
    }

    // Quantity 125 for function 16: 123 registers, every one holding the write value.
    auto f = build_request(0x22, 0x10, 100, 125, 0xA55A);
    // The 9 fixed bytes are slave, function, address (2), quantity (2), byte count and CRC (2),
    // giving 255 in total.
    ASSERT_EQ(f.size(), 9u + 2 * 123);
    EXPECT_EQ((std::vector<uint8_t>(f.begin(), f.begin() + 7)), hex("22 10 00 64 00 7B F6"));
    // Register i sits at bytes 7 + 2i and 8 + 2i, high byte first; the last one ends at byte 252,
    // just before the CRC.
    for (size_t i = 0; i < 123; ++i) {
        ASSERT_EQ(f[7 + 2 * i], 0xA5) << i;
        ASSERT_EQ(f[8 + 2 * i], 0x5A) << i;
    }
    // A CRC taken over a frame together with its own CRC, low byte first, comes to 0.
    EXPECT_EQ(crc16_modbus(f), 0);
}

TEST(ModbusMaster, HexDumpAndRequestLogText) {
    EXPECT_EQ(hex_dump({}), "");
    EXPECT_EQ(hex_dump(hex("00")), "00");
    EXPECT_EQ(hex_dump(hex("01 0A FF")), "01 0A FF");
    EXPECT_EQ(hex_dump(hex("ab cd ef 9f")), "AB CD EF 9F");

    // modbus_function takes a position in the list, not a function code: 2 gives code 03 and 6
    // gives 16.
    auto frame = build_request(1, modbus_function(2).code, 0, 2, 1);
    EXPECT_EQ(request_log_text(modbus_function(2), frame),
              "Modbus 读保持寄存器(03) » 01 03 00 00 00 02 C4 0B");
    EXPECT_EQ(request_log_text(modbus_function(6), build_request(1, 0x10, 0, 1, 7)),
              "Modbus 写多个寄存器(16) » " + hex_dump(build_request(1, 0x10, 0, 1, 7)));
    EXPECT_EQ(kNoResultText, "—");
}

TEST(ModbusMaster, ResultLines) {
    struct Case {
        std::vector<uint8_t> response;
        uint8_t slave, function;
        const char* text;
        bool failed;
    };
    // The slave and function columns describe the request, the bytes what came back. Bits read
    // from the lowest up, so 05 gives 10100000. The 0x06 echo is accepted although the row asks
    // for function 3, whereas a good frame from slave 1 fails when slave 2 was asked.
    const Case cases[] = {
        {hex("01 01 01 05 91 8B"), 1, 1, "位 [10100000]  (01 01 01 05 91 8B)", false},
        {hex("01 03 04 00 0A 01 00 DB A1"), 1, 3, "寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)",
         false},
        {framed("01 04 00"), 1, 4, "寄存器 []  (01 04 00 22 C0)", false},
        {framed("01 04 06 FF FF 00 00 00 01"), 1, 4,
         "寄存器 [65535, 0, 1]  (01 04 06 FF FF 00 00 00 01 A1 48)", false},
        {hex("01 06 00 01 00 03 98 0B"), 1, 3,
         "写入成功 func=0x06 addr=1 value/qty=3  (01 06 00 01 00 03 98 0B)", false},
        {framed("01 10 FF FF 00 7B"), 1, 0x10,
         "写入成功 func=0x10 addr=65535 value/qty=123  (01 10 FF FF 00 7B 80 0E)", false},
        {hex("01 03 04 00 0A 01 00 00 00"), 1, 3,
         "CRC 校验失败（原始: 01 03 04 00 0A 01 00 00 00）", true},
        {hex("01 83 02 C0 F1"), 1, 3, "异常响应 功能码0x83 错误码2（原始: 01 83 02 C0 F1）", true},
        {hex("01 83"), 1, 3, "帧过短（原始: 01 83）", true},
        {hex("01 03 04 00 0A 01 00 DB A1"), 2, 3,
         "响应与请求不匹配（原始: 01 03 04 00 0A 01 00 DB A1）", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ResultLine line = result_line(c.response, c.slave, c.function);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.failed, c.failed);
    }
}
