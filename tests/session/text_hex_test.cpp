#include "session/hex_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::session {
namespace {

struct HexCase {
    std::string text;
    std::vector<uint8_t> bytes;
    std::string error;
};

TEST(ParseHexText, Cases) {
    const std::vector<HexCase> cases = {
        {"01 03 00 00 00 02", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, ""},
        {"0103-0000,0002", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, ""},
        {"AA55", {0xAA, 0x55}, ""},
        {"aa55fF", {0xAA, 0x55, 0xFF}, ""},
        {"A,B-C D", {0xAB, 0xCD}, ""},
        {"+F", {0x0F}, ""},
        {"+f 10", {0x0F, 0x10}, ""},
        {"", {}, ""},
        {" ,- \t\r\n", {}, ""},
        // Unicode white space of several byte lengths disappears, also inside a pair.
        {"0\u00A01\u30002\u20283\u2000"
         "4\u205F5\u16806\u00857\v8\f9",
         {0x01, 0x23, 0x45, 0x67, 0x89},
         ""},
        {"1 2 3", {}, "十六进制字符数量应为偶数"},
        {"0x10", {}, "第 1 个字节 \"0x\" 无效"},
        {"01 02 zz", {}, "第 3 个字节 \"zz\" 无效"},
        {"F+", {}, "第 1 个字节 \"F+\" 无效"},
        {"++", {}, "第 1 个字节 \"++\" 无效"},
        {"0_", {}, "第 1 个字节 \"0_\" 无效"},
        // U+200B (zero-width space) and U+FF0C (full-width comma) are not separators: were
        // they removed, an odd count would remain.
        {"00\u200B0", {}, "包含非法字符"},
        {"00\uFF0C0", {}, "包含非法字符"},
        // A three-byte character cut by the pairs.
        {"0中", {}, "包含非法字符"},
        {"中0", {}, "包含非法字符"},
        {"中中", {}, "包含非法字符"},
        // A two-byte character on a pair boundary is named by the message.
        {"01é", {}, "第 2 个字节 \"é\" 无效"},
        // Ill-formed input is never taken as a separator and is reported, not read.
        {"\xFF"
         "A",
         {},
         "包含非法字符"},
    };
    for (const auto& c : cases) {
        const HexParseResult r = parse_hex_text(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.ok(), c.error.empty()) << c.text;
        EXPECT_EQ(r.bytes, c.bytes) << c.text;
    }
}

TEST(ParseHexText, EveryByteValueRoundTripsThroughDump) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    const std::string dump = hex_dump(std::span<const uint8_t>(all));
    EXPECT_EQ(dump.size(), 256u * 3 - 1);
    EXPECT_EQ(dump.substr(0, 12), "00 01 02 03 ");
    EXPECT_EQ(dump.substr(dump.size() - 8), "FD FE FF");
    const HexParseResult r = parse_hex_text(dump);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bytes, all);
}

TEST(HexDump, Cases) {
    EXPECT_EQ(hex_dump(std::string_view()), "");
    EXPECT_EQ(hex_dump(std::string_view("AT\r\n")), "41 54 0D 0A");
    EXPECT_EQ(hex_dump(std::string_view("\xFF")), "FF");
    EXPECT_EQ(hex_dump(std::string_view("A\xEF\xBF\xBD")), "41 EF BF BD");
    const std::vector<uint8_t> bytes = {0x01, 0x03, 0xab};
    EXPECT_EQ(hex_dump(std::span<const uint8_t>(bytes)), "01 03 AB");
    std::string out = "TX ";
    append_hex_dump(out, std::string_view("\x0a\x00", 2));
    EXPECT_EQ(out, "TX 0A 00");
}

} // namespace
} // namespace velmora::session
