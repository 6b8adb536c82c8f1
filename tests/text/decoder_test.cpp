// The decoder against Python's codecs (fixtures from scripts/gen-text-fixtures.py), against the
// session's UTF-8 decoding, and against itself fed in pieces.
#include "text/decoder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "fixtures.hpp"

namespace velmora::text {
namespace {

using test::bytes_of_hex;
using test::entry_of_text;
using test::hex_of;
using test::text_of_entry;
using test::utf8_of;

std::string two(unsigned lead, unsigned trail) {
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

bool is_private_use(const std::string& entry) {
    const unsigned long cp = std::stoul(entry, nullptr, 16);
    return cp >= 0xE000 && cp <= 0xF8FF;
}

// [SECTION] GB18030 and Big5 tables against Python

// Where the program's GB18030 departs from Python's (GB18030-2000) on purpose: the 18 code
// points that GB18030-2022 moved out of the private-use area to the characters now encoded,
// and A8BC, which GB18030-2005 gave to U+1E3F. Browsers and glibc decode them so too.
const std::map<unsigned, char32_t> gb18030_2022_two_byte = {
    {0xA6D9, 0xFE10}, {0xA6DA, 0xFE12}, {0xA6DB, 0xFE11}, {0xA6DC, 0xFE13}, {0xA6DD, 0xFE14},
    {0xA6DE, 0xFE15}, {0xA6DF, 0xFE16}, {0xA6EC, 0xFE17}, {0xA6ED, 0xFE18}, {0xA6F3, 0xFE19},
    {0xFE59, 0x9FB4}, {0xFE61, 0x9FB5}, {0xFE66, 0x9FB6}, {0xFE67, 0x9FB7}, {0xFE6D, 0x9FB8},
    {0xFE7E, 0x9FB9}, {0xFE90, 0x9FBA}, {0xFEA0, 0x9FBB}, {0xA8BC, 0x1E3F},
};

TEST(Gb18030Table, EveryTwoByteCodeAsPythonDecodesIt) {
    const auto rows = test::lead_rows("gb18030_two_byte.txt");
    ASSERT_EQ(rows.size(), 126u);
    std::size_t checked = 0, departures = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.cells.size(), 190u) << std::hex << row.lead;
        std::size_t k = 0;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const unsigned code = row.lead << 8 | trail;
            const std::string& cell = row.cells[k++];
            std::string expect = text_of_entry(cell);
            if (auto it = gb18030_2022_two_byte.find(code); it != gb18030_2022_two_byte.end()) {
                EXPECT_TRUE(is_private_use(cell)) << std::hex << code << " is " << cell;
                expect = utf8_of(it->second);
                ++departures;
            }
            const std::string got = decode(Encoding::Gb18030, two(row.lead, trail));
            ASSERT_EQ(entry_of_text(got), entry_of_text(expect)) << "code " << std::hex << code;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 23940u);
    EXPECT_EQ(departures, gb18030_2022_two_byte.size());
}

TEST(Gb18030Table, FourByteRangesAsPythonDecodesThem) {
    // 8135F437 went to U+E7C7 in GB18030-2005 when A8BC took U+1E3F; Python keeps 2000's.
    const std::map<std::string, std::string> departures = {{"8135F437", "E7C7"}};
    const auto lines = test::fixture_lines("gb18030_four_byte.txt");
    ASSERT_GT(lines.size(), 500u); // both ends and the middle of some 200 runs
    std::size_t departed = 0;
    for (const std::string& line : lines) {
        const auto parts = test::split(line, ' ');
        ASSERT_EQ(parts.size(), 2u) << line;
        std::string expect = parts[1];
        if (auto it = departures.find(parts[0]); it != departures.end()) {
            EXPECT_EQ(expect, "1E3F");
            expect = it->second;
            ++departed;
        }
        EXPECT_EQ(entry_of_text(decode(Encoding::Gb18030, bytes_of_hex(parts[0]))), expect)
            << parts[0];
    }
    EXPECT_EQ(departed, departures.size());
}

TEST(Big5Table, EveryCodeAsPythonDecodesIt) {
    // The program's Big5 is that of Windows (code page 950, as glibc's BIG5 table): Python's
    // cp950 agrees on every code except C6A1..C8FE, which Windows keeps as private-use
    // characters U+F6B1..U+F848 in code order (Python gives some of them kana, others nothing).
    // Python's big5 is the older table: no euro sign (A3E1), no ETEN additions (F9D6..F9FE),
    // and other choices for 11 signs in A145..A247.
    const auto rows = test::lead_rows("big5.txt");
    ASSERT_EQ(rows.size(), 126u);
    std::size_t checked = 0, assigned = 0, private_use = 0;
    std::map<std::string, std::size_t> big5_differs; // by kind
    for (const auto& row : rows) {
        ASSERT_EQ(row.cells.size(), 157u) << std::hex << row.lead;
        std::size_t k = 0;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail >= 0x7F && trail < 0xA1) continue;
            const unsigned code = row.lead << 8 | trail;
            const auto variants = test::split(row.cells[k++], '/');
            const std::string got = entry_of_text(decode(Encoding::Big5, two(row.lead, trail)));
            // C6A1 is the 64th code of its row.
            const std::size_t eudc_index = (row.lead - 0xC6) * 157 + (k - 1) - 63;
            if (code >= 0xC6A1 && code <= 0xC8FE) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04X", unsigned(0xF6B1 + eudc_index));
                ASSERT_EQ(got, buf) << std::hex << code;
                ++private_use;
            } else {
                ASSERT_EQ(got, variants[0]) << "code " << std::hex << code;
            }
            if (got.find('+') == std::string::npos && got != "FFFD") ++assigned;
            if (variants.size() == 2) {
                const char* kind = code == 0xA3E1   ? "euro"
                                   : code >= 0xF9D6 ? "ETEN"
                                   : code <= 0xA247 ? "signs"
                                                    : "other";
                ++big5_differs[kind];
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 126u * 157);
    EXPECT_EQ(private_use, 408u);
    EXPECT_EQ(assigned, 13911u);
    const std::map<std::string, std::size_t> expected_differences = {
        {"euro", 1}, {"ETEN", 41}, {"signs", 11}};
    EXPECT_EQ(big5_differs, expected_differences);
}

// [SECTION] Bad bytes against Python

// Where the program's decoding of bad bytes departs from Python's, and why.
const std::map<std::string, std::string> error_departures = {
    // Python takes the last three or fewer bytes as an unfinished character although one of
    // them cannot belong to one, and so drops the characters among them; here decoding goes on
    // at the byte after the bad lead, as everywhere else.
    {"gb18030 8431A53041", "FFFD+0031+FFFD+0030+0041"},
    {"gb18030 E3329A3641", "FFFD+0032+FFFD+0036+0041"},
    {"gb18030 FE39FE3941", "FFFD+0039+FFFD+0039+0041"},
    // The table choices of the tests above.
    {"gb18030 8135F437", "E7C7"},
    {"gb18030 A8BC", "1E3F"},
    {"big5 A3E1", "20AC"},
    {"cp950 C6A1", "F6B1"},
    {"cp950 C87E41", "F7EA+0041"},
    {"cp950 C8FE41", "F848+0041"},
};

Encoding encoding_of_codec(const std::string& codec) {
    if (codec == "utf-8") return Encoding::Utf8;
    if (codec == "gb18030") return Encoding::Gb18030;
    if (codec == "big5" || codec == "cp950") return Encoding::Big5;
    if (codec == "utf-16-le") return Encoding::Utf16Le;
    if (codec == "utf-16-be") return Encoding::Utf16Be;
    EXPECT_EQ(codec, "latin-1");
    return Encoding::Latin1;
}

TEST(DecoderErrors, OneReplacementPerBadByteAsPython) {
    std::size_t departed = 0;
    const auto lines = test::fixture_lines("errors.txt");
    ASSERT_GT(lines.size(), 50u);
    for (const std::string& line : lines) {
        const auto parts = test::split(line, ' ');
        ASSERT_EQ(parts.size(), 3u) << line;
        const std::string key = parts[0] + " " + parts[1];
        std::string expect = parts[2];
        if (auto it = error_departures.find(key); it != error_departures.end()) {
            EXPECT_NE(expect, it->second) << key << ": Python agrees now";
            expect = it->second;
            ++departed;
        }
        const std::string bytes = bytes_of_hex(parts[1]);
        const Encoding e = encoding_of_codec(parts[0]);
        EXPECT_EQ(entry_of_text(decode(e, bytes)), expect) << key;
        // Fed one byte at a time, then flushed: the same.
        Decoder d(e);
        std::string out;
        for (char c : bytes) d.decode(std::string_view(&c, 1), out);
        d.flush(out);
        EXPECT_EQ(entry_of_text(out), expect) << key << " byte by byte";
    }
    EXPECT_EQ(departed, error_departures.size());
}

TEST(DecoderErrors, Utf8InReadsKeepsTheLogsMaximalSubparts) {
    // base/utf8.hpp decodes what the logs show today; fed in reads, whose ends fall inside
    // characters and bad sequences, the decoder must give exactly that. Random bytes biased to
    // the interesting ones, every split of each.
    std::mt19937 rng(24);
    const std::vector<uint8_t> alphabet = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                           0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF,
                                           0xF0, 0xF1, 0xF4, 0xF5, 0xFF, 0xE4, 0xB8, 0xAD};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(rng() % 12, '\0');
        for (char& c : bytes) c = static_cast<char>(alphabet[rng() % alphabet.size()]);
        const std::string expect = base::decode_utf8_lossy(bytes);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            Decoder d(Encoding::Utf8);
            std::string out;
            d.decode(std::string_view(bytes).substr(0, cut), out);
            d.decode(std::string_view(bytes).substr(cut), out);
            d.flush(out);
            ASSERT_EQ(out, expect) << hex_of(bytes) << " cut at " << cut;
        }
    }
}

// [SECTION] Whole ranges by construction

TEST(DecoderRanges, Utf16EveryScalarValueInBothByteOrders) {
    for (Encoding e : {Encoding::Utf16Le, Encoding::Utf16Be}) {
        const bool be = e == Encoding::Utf16Be;
        std::string bytes, expect;
        auto unit = [&](unsigned u) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += be ? hi : lo;
            bytes += be ? lo : hi;
        };
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            if (cp < 0x10000) {
                unit(cp);
            } else {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            test::append_utf8(expect, cp);
        }
        ASSERT_EQ(decode(e, bytes), expect) << encoding_name(e);
    }
}

TEST(DecoderRanges, Latin1EveryByteIsItsCharacter) {
    std::string bytes, expect;
    for (unsigned b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
        test::append_utf8(expect, b);
    }
    EXPECT_EQ(decode(Encoding::Latin1, bytes), expect);
}

TEST(DecoderRanges, Gb18030SupplementaryPlanesAreLinear) {
    // 90308130 is U+10000 and each step of the last byte one code point on, to E3329A35.
    for (char32_t cp : {0x10000u, 0x10001u, 0x1F600u, 0x20087u, 0x2A6D6u, 0xFFFFFu, 0x10FFFFu}) {
        uint32_t p = cp - 0x10000;
        const char b4 = static_cast<char>(0x30 + p % 10);
        p /= 10;
        const char b3 = static_cast<char>(0x81 + p % 126);
        p /= 126;
        const char b2 = static_cast<char>(0x30 + p % 10);
        const char b1 = static_cast<char>(0x90 + p / 10);
        EXPECT_EQ(decode(Encoding::Gb18030, std::string{b1, b2, b3, b4}), utf8_of(cp))
            << std::hex << unsigned(cp);
    }
}

TEST(DecoderRanges, Gb18030ReadsGbkText) {
    // What GBK firmware prints: GB2312 and GBK characters and GBK's single-byte euro sign.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xCE\xC2\xB6\xC8=25.3\xA1\xE6 \xD5\xFD\xB3\xA3", "温度=25.3℃ 正常"},
        {"\x80"
         "5",
         "€5"},
        {"\xA2\xE3", "€"},
        {"\x81\x40\xA1\xA1", "丂\u3000"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decode(Encoding::Gb18030, bytes), text) << hex_of(bytes);
}

// [SECTION] Pieces

// Texts with characters of every length, bad bytes and unfinished characters at the end.
std::vector<std::pair<Encoding, std::string>> sample_texts() {
    return {
        {Encoding::Utf8, "A温度=25.3°C 😀\xE4\xB8\x41\xF0\x9F\x98\x80\xFF\xC3"},
        {Encoding::Gb18030, "\xCE\xC2\xB6\xC8=\x81\x30\x81\x30\x80\x90\x30\x81\x30\x81\xFF"
                            "\x81\x30\x81\x3A\x84\x31\xA5\x30z\x81\x30\x81"},
        {Encoding::Big5, "\xA4\xA4\xA4\xE5=\xA3\xE1\x81\x40\xA1\xA0\xA1\x40\xC6\xA1\xFF\xA4"},
        {Encoding::Utf16Le, std::string("\x41\x00\x2D\x4E\x3D\xD8\x00\xDE\x00\xD8\x41\x00"
                                        "\x00\xDC\x0A\x00\x3D\xD8\x00",
                                        19)},
        {Encoding::Utf16Be, std::string("\x00\x41\x4E\x2D\xD8\x3D\xDE\x00\xD8\x00\x00\x41"
                                        "\xDC\x00\x00\x0A\xD8\x3D\xDE",
                                        19)},
        {Encoding::Latin1, "caf\xE9 \x80\xFF\x00"},
    };
}

TEST(DecoderPieces, EverySplitGivesTheOneShotResult) {
    for (const auto& [e, bytes] : sample_texts()) {
        const std::string whole = decode(e, bytes);
        ASSERT_TRUE(base::is_valid_utf8(whole)) << encoding_name(e);
        // Two pieces at every position, and three at every pair of positions.
        for (std::size_t a = 0; a <= bytes.size(); ++a) {
            for (std::size_t b = a; b <= bytes.size(); ++b) {
                Decoder d(e);
                std::string out;
                d.decode(std::string_view(bytes).substr(0, a), out);
                d.decode(std::string_view(bytes).substr(a, b - a), out);
                d.decode(std::string_view(bytes).substr(b), out);
                d.flush(out);
                ASSERT_EQ(out, whole) << encoding_name(e) << " cut at " << a << ", " << b;
                EXPECT_TRUE(d.pending().empty());
            }
        }
    }
}

TEST(DecoderPieces, AnUnfinishedCharacterWaitsForItsLastByte) {
    struct Case {
        Encoding encoding;
        std::string first, second, text_after_first, text_after_second;
    };
    const std::vector<Case> cases = {
        {Encoding::Utf8, "x\xE4\xB8", "\xAD", "x", "x中"},
        {Encoding::Gb18030, "x\xD6", "\xD0", "x", "x中"},
        {Encoding::Gb18030, "\x81\x30\x81", "\x30", "", utf8_of(0x80)},
        {Encoding::Big5, "\xA4", "\xA4", "", "中"},
        {Encoding::Utf16Le, std::string("\x3D\xD8\x00", 3), "\xDE", "", "😀"},
        {Encoding::Utf16Be, "\xD8", std::string("\x3D\xDE\x00", 3), "", "😀"},
    };
    for (const Case& c : cases) {
        Decoder d(c.encoding);
        std::string out;
        d.decode(c.first, out);
        EXPECT_EQ(out, c.text_after_first) << encoding_name(c.encoding);
        EXPECT_FALSE(d.pending().empty());
        d.decode(c.second, out);
        EXPECT_EQ(out, c.text_after_second) << encoding_name(c.encoding);
        EXPECT_TRUE(d.pending().empty());
        // The same first piece, then the end of input: one U+FFFD.
        Decoder cut(c.encoding);
        std::string cut_out;
        cut.decode(c.first, cut_out);
        cut.flush(cut_out);
        EXPECT_EQ(cut_out, c.text_after_first + "\xEF\xBF\xBD") << encoding_name(c.encoding);
    }
}

TEST(DecoderPieces, ResetForgetsTheHeldBytesAndSwitchesEncoding) {
    Decoder d(Encoding::Utf8);
    std::string out;
    d.decode("\xE4\xB8", out);
    d.reset(Encoding::Gb18030);
    EXPECT_EQ(d.encoding(), Encoding::Gb18030);
    EXPECT_TRUE(d.pending().empty());
    d.decode("\xD6\xD0", out);
    d.flush(out);
    EXPECT_EQ(out, "中");
}

TEST(DecoderPieces, RandomBytesInRandomPiecesGiveValidTextAndTheOneShotResult) {
    std::mt19937 rng(2024);
    for (Encoding e : all_encodings) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes(rng() % 300, '\0');
            // Mostly bytes that begin or continue characters, so that long runs of them occur.
            for (char& c : bytes) {
                const unsigned r = rng() % 8;
                c = static_cast<char>(r == 0  ? 0x30 + rng() % 10
                                      : r < 3 ? rng() % 0x80
                                              : 0x80 + rng() % 0x80);
            }
            const std::string whole = decode(e, bytes);
            ASSERT_TRUE(base::is_valid_utf8(whole)) << encoding_name(e) << " " << hex_of(bytes);
            Decoder d(e);
            std::string out;
            for (std::size_t i = 0; i < bytes.size();) {
                const std::size_t n = std::min<std::size_t>(bytes.size() - i, rng() % 6);
                d.decode(std::string_view(bytes).substr(i, n), out);
                i += n;
            }
            d.flush(out);
            ASSERT_EQ(out, whole) << encoding_name(e) << " " << hex_of(bytes);
        }
    }
}

} // namespace
} // namespace velmora::text
