// UTF-8 to the wide strings of the Windows API and back. wchar_t holds UTF-16 on Windows
// (these cases run under Wine) and UTF-32 on Linux; both are checked here.
#include "base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::base {
namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// The code units a wide string of these code points has on this system.
std::wstring wide_of(std::u32string_view code_points) {
    std::wstring out;
    for (char32_t c : code_points) {
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

TEST(Utf16, TextRoundTripsThroughWideStrings) {
    const struct {
        std::string utf8;
        std::u32string code_points;
    } cases[] = {
        {"", U""},
        {"COM12", U"COM12"},
        {"\\\\.\\CNCA0", U"\\\\.\\CNCA0"},
        {"C:\\用户\\配置.json", U"C:\\用户\\配置.json"},
        {"é ß ¤", U"é ß ¤"},
        {"😀 𝄞", U"😀 𝄞"}, // beyond U+FFFF: a surrogate pair in UTF-16
        {"\xEF\xBF\xBF", U"\uFFFF"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widen(c.utf8), wide_of(c.code_points)) << c.utf8;
        EXPECT_EQ(narrow(wide_of(c.code_points)), c.utf8) << c.utf8;
        EXPECT_EQ(narrow_keeping_surrogates(wide_of(c.code_points)), c.utf8) << c.utf8;
    }
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
    // Each maximal subpart of bad UTF-8 is one U+FFFD, as the decoder of received bytes does.
    EXPECT_EQ(widen("a\xFF"
                    "b\xE4\xB8"),
              wide_of(U"a\uFFFDb\uFFFD"));
    EXPECT_EQ(widen("\xED\xA0\x80"), wide_of(U"\uFFFD\uFFFD\uFFFD")) << "an encoded surrogate";

    // A lone surrogate in a wide string (an environment variable that is not Unicode).
    const std::wstring lone_high = {L'x', static_cast<wchar_t>(0xD83D), L'y'};
    const std::wstring lone_low = {static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(narrow(lone_high), "x" + R + "y");
    EXPECT_EQ(narrow(lone_low), R);
    // Kept in its three-byte form, which a UTF-8 check refuses.
    EXPECT_EQ(narrow_keeping_surrogates(lone_high), "x\xED\xA0\xBDy");
    EXPECT_EQ(narrow_keeping_surrogates(lone_low), "\xED\xB8\x80");
}

} // namespace
} // namespace velmora::base
