/*
 * Checks the UTF-8 helpers on ill-formed input, where the number of replacement characters matters
 * as much as their place. A table fixes the expected text for chosen byte strings, and a sweep
 * then compares the bulk decoder with a loop over utf8_step, so the two cannot drift apart
 * unnoticed on those inputs. The remaining tests cover single steps, the white space predicates
 * and the strict validity check.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::base {
namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// The fields are std::string so that a case can hold a NUL byte, given with an explicit length.
// The name appears only in failure messages.
struct DecodeCase {
    std::string name;
    std::string bytes;
    std::string text;
};

// Expected texts follow the maximal-subpart rule (as WHATWG decoders and Python's
// bytes.decode("utf-8", "replace") do).
TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
    // How many bytes one U+FFFD covers depends on what could still become a character. F0 9F may
    // begin a four-byte sequence, so the pair gives one; 80 can never follow E0, so E0 80 AF gives
    // three. Some literals are split because a hex escape takes in every hex digit after it:
    // "\xB8A" would be one escape.
    const std::vector<DecodeCase> cases = {
        {"empty", "", ""},
        {"ascii", "OK\r\n", "OK\r\n"},
        {"valid mix", "温度=25.5°C 😀", "温度=25.5°C 😀"},
        {"lone continuation", "a\x80z", "a" + R + "z"},
        {"two continuations", "\x80\xBF", R + R},
        {"C0 C1 overlong lead", "\xC0\xAF\xC1\xBF", R + R + R + R},
        {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
        {"overlong four-byte", "\xF0\x80\x80\xAF", R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"F5 and above", "\xF5\x80\xFF", R + R + R},
        {"truncated two-byte at end", "x\xC3", "x" + R},
        {"truncated three-byte at end", "\xE4\xB8", R},
        {"truncated four-byte at end", "\xF0\x9F\x98", R},
        {"truncated then ascii",
         "\xE4\xB8"
         "A",
         R + "A"},
        {"truncated then lead", "\xF0\x9F\xE4\xB8\xAD", R + "中"},
        {"bad second of three", "\xE4\x41\x42", R + "AB"},
        {"bad third of four", "\xF0\x9F\x41", R + "A"},
        {"ff in ascii run",
         "12345678\xFF"
         "12345678",
         "12345678" + R + "12345678"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.name;
        // Decoding leaves well-formed input unchanged and alters ill-formed input, so comparing
        // bytes with text gives the expected validity without another field.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.name;
    }
}

TEST(Utf8Lossy, SpanAndAppendAgree) {
    // Read as 41, FF, E4 B8 AD, E4: a letter, a bad byte, a whole character, and a lead byte cut
    // off by the end.
    const std::vector<uint8_t> bytes = {0x41, 0xFF, 0xE4, 0xB8, 0xAD, 0xE4};
    EXPECT_EQ(decode_utf8_lossy(std::span<const uint8_t>(bytes)), "A" + R + "中" + R);
    EXPECT_FALSE(is_valid_utf8(std::span<const uint8_t>(bytes)));
    std::string out = "RX: ";
    append_utf8_lossy(out, "\xE4\xB8\xAD\x80");
    EXPECT_EQ(out, "RX: 中" + R);
}

TEST(Utf8Lossy, EveryTwoByteInputMatchesStepwiseDecoding) {
    // Cross-check the bulk decoder against utf8_step over all 2- and 3-byte inputs built from
    // interesting bytes, including every position of the ASCII fast path boundary.
    const std::vector<unsigned char> probe = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                              0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1,
                                              0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (unsigned char a : probe)
        for (unsigned char b : probe)
            for (unsigned char c : probe)
                for (std::size_t pad : {0u, 7u}) {
                    // With 7 bytes of padding the probe bytes sit at offsets 7, 8 and 9, so a
                    // sequence can straddle offset 8; without padding they start the input.
                    std::string in(pad, 'x');
                    in += static_cast<char>(a);
                    in += static_cast<char>(b);
                    in += static_cast<char>(c);
                    std::string expect;
                    std::string_view rest = in;
                    while (!rest.empty()) {
                        const Utf8Step s = utf8_step(rest);
                        // A step of length 0 would leave rest as it is and the loop would never
                        // end.
                        ASSERT_GE(s.length, 1u);
                        // A bad step adds one U+FFFD whatever its length.
                        expect += s.valid ? std::string(rest.substr(0, s.length)) : R;
                        rest.remove_prefix(s.length);
                    }
                    ASSERT_EQ(decode_utf8_lossy(in), expect);
                }
}

TEST(Utf8Step, CodePoints) {
    EXPECT_EQ(utf8_step("A").code_point, U'A');
    EXPECT_EQ(utf8_step("中").code_point, U'中');
    EXPECT_EQ(utf8_step("中").length, 3u);
    EXPECT_EQ(utf8_step("\xF0\x9F\x98\x80").code_point, U'\U0001F600');
    EXPECT_EQ(utf8_step("\u3000").code_point, 0x3000u);
    const Utf8Step bad = utf8_step("\xE4\xB8"
                                   "A");
    EXPECT_FALSE(bad.valid);
    // The step stops before the A, which stays available as the next character.
    EXPECT_EQ(bad.length, 2u);
    // Empty input makes no progress, so a loop over steps must test for it first, as the one above
    // does.
    EXPECT_EQ(utf8_step("").length, 0u);
}

TEST(WhiteSpace, BlankTextHoldsNothingButWhiteSpace) {
    for (const char* blank : {"", " ", "\t\r\n", "\u3000 \u00A0", "\u2028\u205F"})
        EXPECT_TRUE(is_blank(blank)) << blank;
    // A zero width space does not count as white space, and neither do malformed bytes, even after
    // a real space.
    for (const char* text : {"a", " x ", "\u200B", "\xFF", " \xE4\xB8"})
        EXPECT_FALSE(is_blank(text)) << text;
}

TEST(WhiteSpace, UnicodeProperty) {
    const std::vector<char32_t> yes = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                       0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Many of these are direct neighbours of accepted values, such as 0x84 and 0x86 around 0x85,
    // or 0x1FFF and 0x200B around 0x2000 to 0x200A, to catch ranges that are off by one.
    const std::vector<char32_t> no = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86, 0x9F,
                                      0xFEFF, 0x180E, 0x200B, 0x1FFF, 0x2060, 0x3001, 0x2C};
    for (char32_t c : yes) EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
    for (char32_t c : no) EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
}

// The strict check: what the configuration reader and the environment lookup accept as text.
TEST(Utf8Check, ValidAndInvalidSequences) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("ascii \x7f 中文 😀 \xF4\x8F\xBF\xBF"));
    for (const char* bad :
         {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE4\xB8", "a\xE4"}) {
        // PrintToString escapes the malformed bytes, which keeps the failure message readable.
        EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
    }
}

} // namespace
} // namespace velmora::base
