#include "text/encoder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "text/decoder.hpp"

namespace velmora::text {
namespace {

using test::bytes_of_hex;
using test::hex_of;
using test::text_of_entry;
using test::utf8_of;

std::string encoded(Encoding e, std::string_view text) {
    const EncodeResult r = encode(e, text);
    EXPECT_TRUE(r.ok()) << encoding_name(e) << ": " << text;
    return {r.bytes.begin(), r.bytes.end()};
}

TEST(Encoder, KnownTexts) {
    struct Case {
        Encoding encoding;
        std::string text, hex;
    };
    const std::vector<Case> cases = {
        {Encoding::Utf8, "AT+温度\r\n", "41542BE6B8A9E5BAA60D0A"},
        {Encoding::Gb18030, "温度=25.3℃ 正常", "CEC2B6C83D32352E33A1E620D5FDB3A3"},
        {Encoding::Gb18030, "€", "A2E3"},          // GB18030's own code, not GBK's 80
        {Encoding::Gb18030, "😀", "9439FC36"},      // four bytes beyond the BMP
        {Encoding::Gb18030, "\u0080", "81308130"}, // the first four-byte code
        {Encoding::Gb18030, "\uFFFF", "8431A439"}, // the last four-byte code of the BMP
        {Encoding::Gb18030, "\uFE10", "A6D9"},     // moved to two bytes by GB18030-2022
        {Encoding::Gb18030, "\uE78D", "A6D9"}, // its old private-use code point still goes there
        {Encoding::Gb18030, "\uE7C7", "8135F437"}, // GB18030-2005's swap with A8BC
        {Encoding::Gb18030, "\u1E3F", "A8BC"},
        {Encoding::Big5, "中文 OK", "A4A4A4E5204F4B"},
        {Encoding::Big5, "€", "A3E1"},
        {Encoding::Big5, "十", "A451"}, // two codes: A451 as Windows writes it, not A2CC
        {Encoding::Utf16Le, "A中😀\n", "41002D4E3DD800DE0A00"},
        {Encoding::Utf16Be, "A中😀\n", "00414E2DD83DDE00000A"},
        {Encoding::Latin1, "café\xC2\xA0\xC3\xBF", "636166E9A0FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_of(encoded(c.encoding, c.text)), c.hex)
            << encoding_name(c.encoding) << ": " << c.text;
    }
}

TEST(Encoder, UnencodableCharacterSendsNothingAndIsNamed) {
    struct Case {
        Encoding encoding;
        std::string text;
        char32_t code_point;
        std::size_t offset, index, count;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Encoding::Big5, "温度=25℃ é!é", U'温', 0, 0, 3, "无法用 Big5 编码的字符: “温”"},
        {Encoding::Big5, "OK 😀", U'😀', 3, 3, 1, "无法用 Big5 编码的字符: “😀”"},
        {Encoding::Latin1, "a€b", U'€', 1, 1, 1, "无法用 ISO-8859-1 编码的字符: “€”"},
        {Encoding::Latin1, "é中", U'中', 2, 1, 1, "无法用 ISO-8859-1 编码的字符: “中”"},
        // Bytes that are no UTF-8 (only from a damaged file) are never passed on silently.
        {Encoding::Gb18030, "a\xFF", 0xFFFD, 1, 1, 1, "无法用 GB18030 编码的字符: “\uFFFD”"},
        {Encoding::Utf16Le, "\xE4\xB8z", 0xFFFD, 0, 0, 1, "无法用 UTF-16LE 编码的字符: “\uFFFD”"},
    };
    for (const Case& c : cases) {
        const EncodeResult r = encode(c.encoding, c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_TRUE(r.bytes.empty()) << c.text;
        EXPECT_EQ(r.unencodable, (Unencodable{c.code_point, c.offset, c.index})) << c.text;
        EXPECT_EQ(r.unencodable_count, c.count) << c.text;
        EXPECT_EQ(unencodable_message(c.encoding, r.unencodable->code_point), c.message);

        std::vector<uint8_t> out = {1, 2, 3};
        Unencodable failure;
        EXPECT_FALSE(encode_append(c.encoding, c.text, out, &failure));
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "nothing appended";
        EXPECT_EQ(failure, *r.unencodable);
    }
}

TEST(Encoder, Utf8TextIsPassedOnAsItIs) {
    // As before encodings: the send path sends the text's own bytes.
    const std::string text = "温度\r\n\xFF";
    EXPECT_EQ(encoded(Encoding::Utf8, text), text);
}

TEST(Encoder, Gb18030EveryCharacterRoundTrips) {
    // GB18030 encodes all of Unicode; decoding gives the character back, except for the
    // private-use code points whose characters moved to standard ones in 2022.
    std::size_t moved = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(encode_code_point(Encoding::Gb18030, cp, bytes)) << std::hex << unsigned(cp);
        const std::string back = decode(Encoding::Gb18030, std::span<const uint8_t>(bytes));
        if (back != utf8_of(cp)) {
            ASSERT_TRUE((cp >= 0xE78D && cp <= 0xE796) || (cp >= 0xE81E && cp <= 0xE864))
                << std::hex << unsigned(cp);
            ++moved;
        }
    }
    EXPECT_EQ(moved, 18u);
}

TEST(Encoder, Gb18030GivesPythonsCodeForEveryTwoByteCharacter) {
    // Every two-byte code decodes (in Python) to a character whose code is that one.
    const std::map<unsigned, unsigned> moved_back = {{0xA8BC, 0x8135F437}}; // 2000's U+E7C7
    for (const auto& row : test::lead_rows("gb18030_two_byte.txt")) {
        std::size_t k = 0;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const unsigned code = row.lead << 8 | trail;
            const std::string text = text_of_entry(row.cells[k++]);
            char want[16];
            auto it = moved_back.find(code);
            std::snprintf(want, sizeof want, "%X", it != moved_back.end() ? it->second : code);
            EXPECT_EQ(hex_of(encoded(Encoding::Gb18030, text)), want) << row.cells[k - 1];
        }
    }
}

TEST(Encoder, Big5GivesPythonsCodeForEveryCharacter) {
    std::map<std::string, std::string> duplicates; // code point -> code, from cp950
    for (const std::string& line : test::fixture_lines("big5.txt")) {
        const auto parts = test::split(line, ' ');
        if (parts.size() == 3 && parts[0] == "encode") duplicates[parts[1]] = parts[2];
    }
    EXPECT_EQ(duplicates.size(), 10u);
    std::size_t characters = 0;
    for (const auto& row : test::lead_rows("big5.txt")) {
        std::size_t k = 0;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail >= 0x7F && trail < 0xA1) continue;
            const std::string cell = test::split(row.cells[k++], '/')[0];
            if (cell.find('+') != std::string::npos || cell == "FFFD") continue;
            const unsigned code = row.lead << 8 | trail;
            if (code >= 0xC6A1 && code <= 0xC8FE) continue; // see Big5Table
            char want[16];
            std::snprintf(want, sizeof want, "%04X", code);
            auto dup = duplicates.find(cell);
            EXPECT_EQ(hex_of(encoded(Encoding::Big5, text_of_entry(cell))),
                      dup != duplicates.end() ? dup->second : want)
                << cell;
            ++characters;
        }
    }
    EXPECT_EQ(characters, 13911u - 408);
}

TEST(Encoder, Big5LeavesOutWhatItHasNot) {
    // Simplified characters, Latin letters with marks and anything beyond the BMP.
    for (const char* text : {"温", "é", "ß", "😀", "\u20AD", "\uE000"}) {
        EXPECT_FALSE(encode(Encoding::Big5, text).ok()) << text;
    }
}

} // namespace
} // namespace velmora::text
