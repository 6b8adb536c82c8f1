// CRC-16/XMODEM, the checksum and the error texts.
#include "xmodem/xmodem.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace velmora::xmodem {
namespace {

// The span only points into `s`, so the characters must outlive it; the literals passed here last
// for the whole program.
std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Bit by bit, straight from the polynomial: the table-driven CRC must agree with it.
uint16_t crc_bitwise(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        // CRC-16/XMODEM takes the high bit first, so each byte enters at the top of the register.
        // For the single byte 0x01 the register starts as 0x0100, seven shifts bring it to 0x8000,
        // and the eighth drops that bit and leaves 0x1021.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

TEST(XmodemCrc, KnownValues) {
    struct Case {
        std::string_view input;
        uint16_t crc;
    } cases[] = {
        {"123456789", 0x31C3},
        {"", 0x0000},
        {"A", 0x58E5},
    };
    for (auto& c : cases) EXPECT_EQ(crc16_xmodem(bytes_of(c.input)), c.crc) << c.input;
    EXPECT_EQ(CRC16_TABLE[0], 0x0000);
    EXPECT_EQ(CRC16_TABLE[1], 0x1021);
    EXPECT_EQ(CRC16_TABLE[2], 0x2042);
    EXPECT_EQ(CRC16_TABLE[3], 0x3063);
    // Checked while compiling, so this line also demands that the CRC stays usable in constant
    // expressions.
    static_assert(crc16_xmodem(std::array<uint8_t, 1>{0x01}) == 0x1021);
}

TEST(XmodemCrc, MatchesBitwiseDefinitionAndContinues) {
    auto data = velmora::test::random_bytes(4096, 7);
    std::span<const uint8_t> all(data);
    EXPECT_EQ(crc16_xmodem(all), crc_bitwise(all));
    // Continuing over a second part gives the CRC of the whole.
    EXPECT_EQ(crc16_xmodem(all.subspan(1000), crc16_xmodem(all.first(1000))), crc16_xmodem(all));
}

TEST(XmodemChecksum, SumModulo256) {
    EXPECT_EQ(checksum8(bytes_of("")), 0);
    // The nine codes add up to 477, and 477 - 256 leaves 221.
    EXPECT_EQ(checksum8(bytes_of("123456789")),
              (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) % 256);
    // 128 times 255 is 32640, far more than a byte holds; the remainder is 128, so a sum that
    // saturated at 255 would show.
    std::vector<uint8_t> ff(128, 0xFF);
    EXPECT_EQ(checksum8(ff), (128 * 0xFF) % 256);
}

TEST(XmodemError, Texts) {
    EXPECT_EQ(XmodemError(XmodemError::Cancelled).text(), "已取消");
    EXPECT_EQ(XmodemError(XmodemError::Timeout).text(), "等待对端超时");
    EXPECT_EQ(XmodemError(XmodemError::RetriesExceeded).text(), "重传次数超限");
    auto io = XmodemError::io("Input/output error");
    EXPECT_EQ(io.kind(), XmodemError::Io);
    EXPECT_EQ(io.port_error(), "Input/output error");
    EXPECT_EQ(io.text(), "串口错误: Input/output error");
}

} // namespace
} // namespace velmora::xmodem
