// Checksum, request frames and response validation of the Modbus RTU codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "modbus/frame.hpp"
#include "modbus/function_table.hpp"
#include "test_helpers.hpp"
#include "test_support.hpp"

using namespace velmora::modbus;
using namespace velmora::test;

namespace {

// Straight from the definition, one bit at a time, to check the table-driven version.
uint16_t crc_bitwise(const std::vector<uint8_t>& bytes) {
    // An empty input returns this start value untouched, which is what the static_assert below
    // expects of the library version.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Bits are taken lowest first, so the register shifts right and the constant is XORed in
        // when a 1 falls out. Starting from a register of 1, the eight steps give A001, F001,
        // D801, CC01, C601, C301, C181 and C0C1, the last being table entry 1.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

} // namespace

// ---- Checksum ----

static_assert(crc16_modbus(std::span<const uint8_t>{}) == 0xFFFF);

TEST(ModbusCrc, TableAndCheckValue) {
    EXPECT_EQ(kCrc16Table[0], 0x0000);
    EXPECT_EQ(kCrc16Table[1], 0xC0C1);
    EXPECT_EQ(kCrc16Table[2], 0xC181);
    EXPECT_EQ(kCrc16Table[3], 0x0140);
    // The customary check string for CRC algorithms; the nine characters are fed as raw bytes,
    // without a terminator.
    const std::string check = "123456789";
    EXPECT_EQ(crc16_modbus({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x4B37);
}

TEST(ModbusCrc, MatchesBitwiseDefinitionAndClosesFrames) {
    for (uint32_t seed = 0; seed < 200; ++seed) {
        auto data = velmora::test::random_bytes(seed * 3, seed);
        uint16_t crc = crc16_modbus(data);
        ASSERT_EQ(crc, crc_bitwise(data)) << "length " << data.size();
        // A frame followed by its CRC, low byte first, leaves the register at zero.
        data.push_back(static_cast<uint8_t>(crc & 0xFF));
        data.push_back(static_cast<uint8_t>(crc >> 8));
        // Zero follows from the byte order. With a CRC of 0x4B37, appending 37 clears the low half
        // and leaves 0x4B00, eight plain shifts turn that into 0x004B, and appending 4B clears the
        // rest. Sending the high byte first would not cancel this way.
        ASSERT_EQ(crc16_modbus(data), 0) << "length " << data.size();
    }
}

// ---- Function table ----

TEST(ModbusFunctionTable, CodesLabelsAndOutOfRangeIndex) {
    struct Row {
        uint8_t code;
        const char* panel;
        const char* log;
    };
    // Row order is part of the check, since each row is compared with the entry at the same index.
    // The labels give the code in decimal, so 0x10 appears as 16, and the panel form differs from
    // the log form only by the space before the bracket.
    const Row rows[] = {
        {0x01, "读线圈 (01)", "读线圈(01)"},
        {0x02, "读离散输入 (02)", "读离散输入(02)"},
        {0x03, "读保持寄存器 (03)", "读保持寄存器(03)"},
        {0x04, "读输入寄存器 (04)", "读输入寄存器(04)"},
        {0x05, "写单个线圈 (05)", "写单个线圈(05)"},
        {0x06, "写单个寄存器 (06)", "写单个寄存器(06)"},
        {0x10, "写多个寄存器 (16)", "写多个寄存器(16)"},
    };
    // Fatal on purpose: indexes past the end are clamped, so with a shorter table the loop would
    // compare the last entry again and again and hide the real cause.
    ASSERT_EQ(kModbusFunctions.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(modbus_function(i).code, rows[i].code);
        EXPECT_EQ(modbus_function(i).panel_label(), rows[i].panel);
        EXPECT_EQ(modbus_function(i).log_label(), rows[i].log);
        // The four read functions come first in the table, so the index alone tells what
        // is_read_function must return.
        EXPECT_EQ(is_read_function(rows[i].code), i < 4);
    }
    // A hand-edited position past the end means the last entry, as the combo box shows it.
    EXPECT_EQ(clamp_function_index(7), 6u);
    // The largest possible index also has to land on the last entry; a bounds check written as
    // index + 1 would wrap to 0 here.
    EXPECT_EQ(modbus_function(UINT64_MAX).code, 0x10);
    EXPECT_FALSE(is_read_function(0x00));
    // 0x81 is read function 01 with the exception bit set, and it must not pass for a read.
    EXPECT_FALSE(is_read_function(0x81));
}

// ---- Requests ----

TEST(ModbusRequest, BuildersGiveTheExactFrames) {
    const std::vector<uint16_t> one_two_three{1, 2, 3};
    // Frames from elsewhere are written out whole; the others are closed with framed().
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        // The expected bytes also pin down that the builders do not range-check: a quantity of 0
        // or 0xABCD goes out as given, and an empty register list still yields a frame with byte
        // count 0. A coil is written as FF 00 for on and 00 00 for off.
        std::vector<uint8_t> expected;
    } cases[] = {
        {"read holding 0 x10", build_read_request(1, 3, 0, 10), hex("01 03 00 00 00 0A C5 CD")},
        {"read holding 0 x2", build_read_request(1, 3, 0, 2), hex("01 03 00 00 00 02 C4 0B")},
        {"read fields big-endian", build_read_request(0x11, 4, 0x1234, 0xABCD),
         framed("11 04 12 34 AB CD")},
        {"read quantity as given", build_read_request(1, 1, 0, 0), framed("01 01 00 00 00 00")},
        {"coil 0 on", build_write_single_coil(1, 0, true), hex("01 05 00 00 FF 00 8C 3A")},
        {"coil off", build_write_single_coil(1, 0x0102, false), framed("01 05 01 02 00 00")},
        {"register 1 = 3", build_write_single_register(1, 1, 3), hex("01 06 00 01 00 03 98 0B")},
        {"registers 5.. = 1 2 3", build_write_multiple_registers(1, 5, one_two_three),
         hex("01 10 00 05 00 03 06 00 01 00 02 00 03 2A 91")},
        {"no registers", build_write_multiple_registers(9, 0xFFFF, {}),
         framed("09 10 FF FF 00 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.frame, c.expected);
    }
}

TEST(ModbusRequest, MultipleWriteByteCountKeepsLowEightBits) {
    // 128 registers is the smallest number whose byte count, 256, no longer fits in one byte.
    std::vector<uint16_t> values(128);
    // Each value carries its own index in the low byte and 01 in the high byte, so a shifted or
    // swapped pair shows up. The last one is 0x017F.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(0x0100 + i);
    auto f = build_write_multiple_registers(1, 0, values);
    // The 9 fixed bytes are slave, function, two for the start, two for the quantity, the byte
    // count and two for the CRC. That makes 265 here, and the check is fatal because the lines
    // below index up to byte 262.
    ASSERT_EQ(f.size(), 9 + 2 * values.size());
    EXPECT_EQ(f[4], 0x00);
    EXPECT_EQ(f[5], 0x80); // quantity 128
    EXPECT_EQ(f[6], 0x00); // 256 truncated
    // Register data begins at offset 7, so register 127 sits at bytes 261 and 262. All 256 data
    // bytes are present even though the count byte reads 0.
    EXPECT_EQ(f[7 + 2 * 127], 0x01);
    EXPECT_EQ(f[8 + 2 * 127], 0x7F);
    EXPECT_EQ(crc16_modbus(f), 0);
}

// ---- Responses ----

TEST(ModbusParse, CasesInCheckOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        // What the caller is waiting for, not what the frame holds; many rows make the two differ
        // deliberately.
        uint8_t slave, function;
        ParseResult expected;
    };
    auto garbled = framed("02 03 02 00 01");
    // This frame is now wrong in two ways, slave 2 and a damaged CRC, so the error reported for it
    // shows which check runs first.
    garbled.back() ^= 0x01;
    // Coil bits are listed lowest first, so 05 becomes 10100000, and whole bytes are returned: the
    // parser is not told that only 10 coils were asked for. Registers come from complete pairs
    // within the byte count, so 3 bytes give one register. In the four-byte exception there is no
    // code byte, and the low CRC byte is read in its place.
    const Case cases[] = {
        // 1. length
        {"empty", {}, 1, 3, err(ModbusErrorKind::FrameTooShort)},
        {"three bytes", hex("01 83 02"), 1, 3, err(ModbusErrorKind::FrameTooShort)},
        // 2. checksum, before the slave is looked at
        {"four bytes, wrong crc", hex("01 03 00 00"), 1, 3, err(ModbusErrorKind::CrcMismatch)},
        {"other slave, wrong crc", garbled, 1, 3, err(ModbusErrorKind::CrcMismatch)},
        {"crc bytes swapped", hex("01 03 04 00 0A 01 00 A1 DB"), 1, 3,
         err(ModbusErrorKind::CrcMismatch)},
        {"one data bit flipped", hex("01 03 04 00 0B 01 00 DB A1"), 1, 3,
         err(ModbusErrorKind::CrcMismatch)},
        // 3. slave, before the exception bit and before any length check of a write
        {"other slave", framed("02 03 02 00 01"), 1, 3, err(ModbusErrorKind::ResponseMismatch)},
        {"other slave's exception", framed("02 83 02"), 1, 3,
         err(ModbusErrorKind::ResponseMismatch)},
        {"other slave's short echo", framed("02 05 00 00 FF"), 1, 5,
         err(ModbusErrorKind::ResponseMismatch)},
        // 4. exception, whatever function was expected
        {"exception 03/2", hex("01 83 02 C0 F1"), 1, 3, exc(0x03, 2)},
        {"exception while 06 expected", hex("01 83 02 C0 F1"), 1, 6, exc(0x03, 2)},
        {"exception of 16", framed("07 90 04"), 7, 0x10, exc(0x10, 4)},
        {"exception in four bytes", framed("01 81"), 1, 1,
         exc(0x01, static_cast<uint8_t>(crc16_modbus(hex("01 81")) & 0xFF))},
        // 5. by function: reads must match the expected function
        {"10 coils", hex("01 01 01 05 91 8B"), 1, 1, bits("10100000")},
        {"10 coils in two bytes", framed("01 01 02 FF 03"), 1, 1, bits("1111111111000000")},
        {"inputs", framed("05 02 01 80"), 5, 2, bits("00000001")},
        {"no bit bytes", framed("01 01 00"), 1, 1, bits("")},
        {"coils while inputs expected", framed("01 01 01 05"), 1, 2,
         err(ModbusErrorKind::ResponseMismatch)},
        {"registers 10, 256", hex("01 03 04 00 0A 01 00 DB A1"), 1, 3, regs({10, 256})},
        {"input registers", framed("01 04 06 FF FF 00 00 80 01"), 1, 4, regs({0xFFFF, 0, 0x8001})},
        {"odd byte left over", framed("01 03 03 00 0A 01"), 1, 3, regs({10})},
        {"count shorter than data", framed("01 03 02 00 0A 01 00"), 1, 3, regs({10})},
        {"no register bytes", framed("01 04 00"), 1, 4, regs({})},
        {"03 while 06 expected", hex("01 03 04 00 0A 01 00 DB A1"), 1, 6,
         err(ModbusErrorKind::ResponseMismatch)},
        {"04 while 03 expected", framed("01 04 02 00 01"), 1, 3,
         err(ModbusErrorKind::ResponseMismatch)},
        // writes are taken whatever was expected, once they are long enough
        {"06 echo while 03 expected", hex("01 06 00 01 00 03 98 0B"), 1, 3, echo(0x06, 1, 3)},
        {"05 echo", hex("01 05 00 00 FF 00 8C 3A"), 1, 5, echo(0x05, 0, 0xFF00)},
        {"16 echo", framed("01 10 00 05 00 03"), 1, 0x10, echo(0x10, 5, 3)},
        {"16 echo while 01 expected", framed("01 10 12 34 00 7B"), 1, 1, echo(0x10, 0x1234, 123)},
        {"05 echo of 7 bytes", framed("01 05 00 00 FF"), 1, 5, err(ModbusErrorKind::FrameTooShort)},
        {"06 echo of 4 bytes", framed("01 06"), 1, 6, err(ModbusErrorKind::FrameTooShort)},
        {"16 echo of 6 bytes", framed("01 10 00 05"), 1, 0x10, err(ModbusErrorKind::FrameTooShort)},
        // unknown functions
        {"function 07", framed("01 07 00"), 1, 7, err(ModbusErrorKind::ResponseMismatch)},
        {"function 0F", framed("01 0F 00 00 00 08"), 1, 0x0F,
         err(ModbusErrorKind::ResponseMismatch)},
        {"function 00", framed("01 00 00"), 1, 0, err(ModbusErrorKind::ResponseMismatch)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParseResult got = parse_response(c.frame, c.slave, c.function);
        // Comparing inside EXPECT_TRUE leaves the failure message to describe(), which prints both
        // results in readable form.
        EXPECT_TRUE(got == c.expected)
            << "got " << describe(got) << "\nwant " << describe(c.expected);
    }
}

// A byte count larger than the frame stops at the frame's end: the CRC bytes are then
// decoded as data, and nothing past the last byte is touched.
TEST(ModbusParse, ByteCountLargerThanFrameIsCappedAtItsEnd) {
    auto f = framed("01 03 04 00 0A"); // says 4 data bytes, holds 2 + CRC
    // Registers are decoded high byte first while the CRC is sent low byte first, so the expected
    // value is the CRC with its bytes swapped.
    const uint16_t crc_as_pair = static_cast<uint16_t>(f[5] << 8 | f[6]);
    EXPECT_TRUE(parse_response(f, 1, 3) == regs({10, crc_as_pair}));

    // Six bytes in total, so min(255, 6 - 3) = 3 bytes are decoded: the 05 and both CRC bytes, 24
    // bits in all.
    auto g = framed("01 01 FF 05"); // says 255 bytes
    std::string want = "10100000";
    for (int i = 4; i < 6; ++i)
        for (int bit = 0; bit < 8; ++bit) want += ((g[i] >> bit) & 1) ? '1' : '0';
    EXPECT_TRUE(parse_response(g, 1, 1) == bits(want)) << describe(parse_response(g, 1, 1));
}

TEST(ModbusParse, ErrorTexts) {
    EXPECT_EQ(ModbusError{ModbusErrorKind::FrameTooShort}.text(), "帧过短");
    EXPECT_EQ(ModbusError{ModbusErrorKind::CrcMismatch}.text(), "CRC 校验失败");
    EXPECT_EQ(ModbusError{ModbusErrorKind::ResponseMismatch}.text(), "响应与请求不匹配");
    struct {
        uint8_t function, code;
        const char* text;
    } const exceptions[] = {
        {0x03, 2, "异常响应 功能码0x83 错误码2"},   {0x01, 1, "异常响应 功能码0x81 错误码1"},
        {0x10, 11, "异常响应 功能码0x90 错误码11"}, {0x7F, 255, "异常响应 功能码0xFF 错误码255"},
        {0x00, 0, "异常响应 功能码0x80 错误码0"},
    };
    // The text shows the function with the exception bit added, in hex, and the code in decimal:
    // 0x10 with 11 reads 0x90 and 11. The extra parentheses below keep the commas inside the
    // braces from splitting the macro's arguments.
    for (const auto& e : exceptions)
        EXPECT_EQ((ModbusError{ModbusErrorKind::ExceptionResponse, e.function, e.code}.text()),
                  e.text);
    auto parsed = parse_response(hex("01 83 02 C0 F1"), 1, 3);
    // Must be fatal, because std::get throws if the result holds a response instead.
    ASSERT_TRUE(std::holds_alternative<ModbusError>(parsed));
    EXPECT_EQ(std::get<ModbusError>(parsed).text(), "异常响应 功能码0x83 错误码2");
}

// Every prefix of real answers and random bytes, with and without a good CRC, each in a
// buffer of exactly its own size (the sanitizer build catches any read past it). Decoded
// sizes must follow the caps: bits 8·min(count, L−3), registers (min(count+3, L)−3)/2.
TEST(ModbusParse, TruncatedAndGarbledFramesStayInside) {
    std::vector<std::vector<uint8_t>> inputs;
    for (const char* f : {"01 03 04 00 0A 01 00 DB A1", "01 01 01 05 91 8B", "01 83 02 C0 F1",
                          "01 06 00 01 00 03 98 0B", "01 05 00 00 FF 00 8C 3A"}) {
        auto full = hex(f);
        // The bound is inclusive, so both the empty prefix and the complete frame are among the
        // inputs.
        for (size_t n = 0; n <= full.size(); ++n)
            inputs.emplace_back(full.begin(), full.begin() + static_cast<long>(n));
    }
    // A fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (uint32_t i = 0; i < 4000; ++i) {
        auto body = velmora::test::random_bytes(rng() % 300, i);
        if (i % 2 && body.size() >= 2) {
            // Aim at the decoding paths: good CRC, slave 1, a function from the interesting set.
            body[0] = 1;
            const uint8_t fns[] = {1, 2, 3, 4, 5, 6, 0x10, 0x83, 7};
            body[1] = fns[rng() % std::size(fns)];
            // Two bytes are dropped to make room for the CRC, which keeps the length as drawn. A
            // two-byte body loses its slave and function here and ends up as the CRC of nothing,
            // FF FF.
            body.resize(body.size() - 2);
            uint16_t crc = crc16_modbus(body);
            body.push_back(static_cast<uint8_t>(crc & 0xFF));
            body.push_back(static_cast<uint8_t>(crc >> 8));
        }
        inputs.push_back(std::move(body));
    }
    for (const auto& in : inputs) {
        const size_t len = in.size();
        // A vector may own more memory than its size, where a read past the end could go
        // unnoticed. An empty frame still gets one byte allocated, but the length passed on stays
        // 0.
        auto exact = std::make_unique<uint8_t[]>(len ? len : 1);
        std::copy(in.begin(), in.end(), exact.get());
        for (uint8_t fn : {1, 2, 3, 4, 5, 6, 0x10}) {
            ParseResult r = parse_response({exact.get(), len}, 1, fn);
            auto* resp = std::get_if<ModbusResponse>(&r);
            // An error result has no decoded size to compare; for those inputs the test is that
            // parsing stays within the buffer.
            if (!resp) continue;
            // Has to come before the size checks, which read in[2] and compute len - 3; that
            // subtraction is unsigned and would wrap for shorter input.
            ASSERT_GE(len, 4u);
            if (auto* b = std::get_if<Bits>(resp)) {
                ASSERT_EQ(b->values.size(), 8 * std::min<size_t>(in[2], len - 3));
            } else if (auto* g = std::get_if<Registers>(resp)) {
                // With a count of 4 in a 7-byte frame this is (min(7, 7) - 3) / 2 = 2 registers;
                // the division drops an odd last byte.
                ASSERT_EQ(g->values.size(), (std::min<size_t>(in[2] + 3u, len) - 3) / 2);
            } else {
                // What remains is a write echo, which needs slave, function, two 16-bit fields and
                // the CRC, 8 bytes together.
                ASSERT_GE(len, 8u);
            }
        }
    }
}
