/*
 * Checks that text is reduced to characters of the Basic Multilingual Plane, with one mark
 * standing in for each character beyond it, and that counts are of characters, not bytes.
 */
#include "text/display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::text {
namespace {

TEST(Display, CharactersBeyondTheBmpBecomeOneMarkEach) {
    struct Case {
        std::string text, shown;
        std::size_t beyond;
    };
    // U+FFFF stays and U+10000 is marked: the two sides of the limit.
    const std::vector<Case> cases = {
        {"", "", 0},
        {"温度 OK", "温度 OK", 0},
        {"😀", "\uFFFD", 1},
        {"a😀b𠂇c", "a\uFFFDb\uFFFDc", 2},
        {"😀😀", "\uFFFD\uFFFD", 2},
        {"12345678😀12345678", "12345678\uFFFD12345678", 1},
        {"\uFFFF\U00010000", "\uFFFF\uFFFD", 1},
    };
    for (const Case& c : cases) {
        // The leading > shows that the call appends and keeps what was there.
        std::string out = ">";
        EXPECT_EQ(append_bmp_only(out, c.text), c.beyond) << c.text;
        EXPECT_EQ(out, ">" + c.shown) << c.text;
        EXPECT_EQ(count_beyond_bmp(c.text), c.beyond) << c.text;
    }
    std::string out;
    append_bmp_only(out, "x😀", U'□');
    EXPECT_EQ(out, "x□");
    out.clear();
    append_bmp_only(out, "😀", U'?');
    EXPECT_EQ(out, "?");
}

TEST(Display, CountsCharacters) {
    EXPECT_EQ(count_characters(""), 0u);
    EXPECT_EQ(count_characters("aé中😀"), 4u);
}

} // namespace
} // namespace velmora::text
