/*
 * Checks how AnsiParser turns terminal output into plain text plus style runs, and which colours
 * the palette functions give. Most cases go through shown(), which feeds one string to a fresh
 * parser and lets describe() print the text with each run's style in braces, so that a whole
 * result compares as one string. Tests that split input or depend on carried state drive a parser
 * directly, because style and unfinished sequences live in the parser and not in the StyledText it
 * fills. The palette tests at the end compute contrast ratios themselves and compare fixed
 * colours.
 */
#include "text/ansi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::text {
namespace {

// Indexed like ansi_palette: the position is the colour number, so the order must stay.
const char* const color_names[16] = {
    "black",        "red",           "green",       "yellow",         "blue",
    "magenta",      "cyan",          "white",       "bright-black",   "bright-red",
    "bright-green", "bright-yellow", "bright-blue", "bright-magenta", "bright-cyan",
    "bright-white"};

// Searches the 16 entries from 0 up and returns the first match, otherwise the decimal channels,
// as in "255,135,0". Backgrounds are looked up through ansi_background because their shades may
// differ from the text colours of the same number.
std::string name_of(Rgb c, bool background) {
    for (unsigned i = 0; i < 16; ++i)
        if (c == (background ? ansi_background(i) : ansi_palette[i])) return color_names[i];
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The word order is fixed as mark, bold, text colour, background, and the expected strings depend
// on it. A default style gives "{}".
std::string name_of(const Style& s) {
    std::string out;
    auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    if (s.mark) add("mark");
    if (s.bold) add("bold");
    if (s.has_fg) add(name_of(s.fg, false));
    if (s.has_bg) add("on " + name_of(s.bg, true));
    return "{" + out + "}";
}

// The text with each run's style written in braces where it begins: "{green}ok{}".
std::string describe(const StyledText& t) {
    std::string out;
    // Start of the text not yet copied. For a, NUL, b the text is a\x00b with runs at 1 and 5: the
    // loop copies "a" and "{mark}", then the four characters \x00 and "{}", and the return adds
    // "b". Runs must come in ascending order, or the unsigned subtraction wraps and text is
    // repeated.
    std::size_t at = 0;
    for (const StyleRun& r : t.runs) {
        out += t.text.substr(at, r.begin - at) + name_of(r.style);
        at = r.begin;
    }
    return out + t.text.substr(at);
}

// The parser is new on each call, so no style or open sequence leaks from one case to the next.
std::string shown(std::string_view input, EscapeMode mode = EscapeMode::Interpret) {
    AnsiParser parser(mode);
    StyledText out;
    parser.feed(input, out);
    return describe(out);
}

struct Case {
    std::string name, input, shown;
};

// Colours that are cut short or out of range must have no side effects: if parsing went on inside
// the truncated 38;2;1;2, its 1 would switch on bold and z would get a run. The last two cases pin
// that a run starts only where text follows and the style really differs.
TEST(AnsiParser, SgrColoursAndStyles) {
    const std::vector<Case> cases = {
        {"ESP-IDF line", "\x1B[0;32mI (123) main: ok\x1B[0m\r\n", "{green}I (123) main: ok{}\r\n"},
        {"Zephyr error", "\x1B[1;31m<err> x\x1B[0m", "{bold red}<err> x"},
        {"bold off keeps colour", "\x1B[1;33mA\x1B[22mB", "{bold yellow}A{yellow}B"},
        {"bright colours", "\x1B[90ma\x1B[97mb", "{bright-black}a{bright-white}b"},
        {"backgrounds", "\x1B[41ma\x1B[107mb\x1B[49mc", "{on red}a{on bright-white}b{}c"},
        {"foreground default", "\x1B[36;44ma\x1B[39mb", "{cyan on blue}a{on blue}b"},
        {"empty is reset", "\x1B[35ma\x1B[mb", "{magenta}a{}b"},
        {"256 colours: palette", "\x1B[38;5;9ma\x1B[48;5;4mb",
         "{bright-red}a{bright-red on blue}b"},
        {"256 colours: cube and greys", "\x1B[38;5;196ma\x1B[38;5;232mb", "{255,0,0}a{8,8,8}b"},
        {"true colour", "\x1B[38;2;1;2;3;48;2;250;251;252mx", "{1,2,3 on 250,251,252}x"},
        {"true colour with colons", "\x1B[38:2::10:20:30mx\x1B[38:2:40:50:60my",
         "{10,20,30}x{40,50,60}y"},
        {"256 colours with colons", "\x1B[38:5:208;1mx", "{bold 255,135,0}x"},
        {"unknown parameters are ignored", "\x1B[4;7;32;5mx", "{green}x"},
        {"colour out of range ignored", "\x1B[38;5;300mx\x1B[38;2;1;2;999my",
         "x"
         "y"},
        {"truncated colour stops the sequence", "\x1B[38;5mx\x1B[38;2;1;2mz", "xz"},
        {"leading zeros and empty fields", "\x1B[;031mx\x1B[0;;1my", "{red}x{bold}y"},
        {"style only where text is", "\x1B[31m\x1B[32m\x1B[0m", ""},
        {"change with nothing shown merges", "a\x1B[31m\x1B[0mb", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.input), c.shown) << c.name;
}

TEST(AnsiParser, OtherSequencesAreLeftOut) {
    // Some literals are split because \x takes every hex digit that follows: "\x07c" would be the
    // single character 7C.
    const std::vector<Case> cases = {
        {"cursor and erase", "a\x1B[2K\x1B[1A\x1B[10;20Hb", "ab"},
        {"private CSI, even with m", "\x1B[?25la\x1B[?1;31mb\x1B[>4;2mc", "abc"},
        {"intermediate byte", "\x1B[1 qa\x1B[0 mb", "ab"},
        {"OSC ended by BEL", "\x1B]0;title\x07text", "text"},
        {"OSC ended by ST", "\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\!", "link!"},
        {"OSC with UTF-8 inside", "\x1B]2;温度\x07ok", "ok"},
        {"DCS, APC, PM, SOS",
         "\x1BPq#0\x1B\\a\x1B_x\x1B\\b\x1B^y\x07"
         "c\x1BXz\x1B\\d",
         "abcd"},
        {"two-byte sequences",
         "\x1B"
         "7a\x1B"
         "8b\x1B=c\x1B>d\x1B"
         "Ee",
         "abcde"},
        {"charset with intermediate", "\x1B(Ba\x1B)0b\x1B#8c", "abc"},
        {"ESC ESC: the first is dropped", "\x1B\x1B[31mx", "{red}x"},
        {"ESC before a new sequence inside CSI", "\x1B[3\x1B[32mx", "{green}x"},
        {"ESC inside OSC begins a sequence", "\x1B]0;t\x1B[31mx", "{red}x"},
        {"CAN and SUB cancel", "\x1B[31\x18x\x1B]0;\x1Ay", "xy"},
        {"line end ends an unfinished sequence", "\x1B]0;title\nnext\x1B[3\r1m", "\nnext\r1m"},
        {"a character ends an escape", "\x1B中\x1B[3文", "中文"},
        {"control inside CSI still shows",
         "\x1B[3\x07"
         "1mx",
         "{mark}\\x07{red}x"},
        {"DEL inside CSI is ignored",
         "\x1B[3\x7F"
         "1mx",
         "{red}x"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.input), c.shown) << c.name;
}

// A control character becomes visible text in a run of its own with the mark flag, on top of the
// current colour, and the former style returns after it.
TEST(AnsiParser, ControlCharactersShowAsMarks) {
    // The first input needs an explicit length of 9, since a std::string built from a plain
    // literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"C0 controls",
         std::string("a\x00"
                     "b\x07"
                     "c\x08"
                     "d\x1F"
                     "e",
                     9),
         "a{mark}\\x00{}b{mark}\\x07{}c{mark}\\x08{}d{mark}\\x1F{}e"},
        {"DEL", "x\x7Fy", "x{mark}\\x7F{}y"},
        {"TAB CR LF stay", "a\tb\rc\nd", "a\tb\rc\nd"},
        {"marks keep the colour",
         "\x1B[31ma\x07"
         "b",
         "{red}a{mark red}\\x07{red}b"},
        {"adjacent marks are one run", "\x01\x02", "{mark}\\x01\\x02"},
        {"U+FFFD is text", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.input), c.shown) << c.name;
}

// Only the ESC is marked here; the rest of each sequence stays as ordinary text and sets no
// colour.
TEST(AnsiParser, ShowModeInterpretsNothing) {
    const std::vector<Case> cases = {
        {"SGR as text", "\x1B[0;32mI (1) ok\x1B[0m", "{mark}\\x1B{}[0;32mI (1) ok{mark}\\x1B{}[0m"},
        {"OSC as text", "\x1B]0;t\x07", "{mark}\\x1B{}]0;t{mark}\\x07"},
        {"controls as in Interpret",
         "a\x01"
         "b",
         "a{mark}\\x01{}b"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.input, EscapeMode::Show), c.shown) << c.name;
}

TEST(AnsiParser, EverySplitGivesTheOneShotResult) {
    // Mixes SGR, OSC, charset and private sequences with multi-byte characters, so cuts fall
    // inside each kind. It ends in a lone ESC, which adds nothing in Interpret but is a mark in
    // Show.
    const std::string input = "\x1B[0;32mI (12) 温度: \x1B[38;2;1;2;3mok\x1B]0;t\x1B\\\x07\x1B(B"
                              "\x1B[1;4;38:5:208m中\x1B[0m\r\n\x1B[?25l\x1B";
    for (EscapeMode mode : {EscapeMode::Interpret, EscapeMode::Show}) {
        const std::string whole = shown(input, mode);
        for (std::size_t a = 0; a <= input.size(); ++a) {
            // Starting b at a includes empty pieces.
            for (std::size_t b = a; b <= input.size(); ++b) {
                AnsiParser parser(mode);
                StyledText out;
                parser.feed(std::string_view(input).substr(0, a), out);
                parser.feed(std::string_view(input).substr(a, b - a), out);
                parser.feed(std::string_view(input).substr(b), out);
                ASSERT_EQ(describe(out), whole) << "cut at " << a << ", " << b;
            }
        }
    }
}

TEST(AnsiParser, StateCarriesOverToTheNextEntry) {
    AnsiParser parser;
    StyledText first, second, third;
    parser.feed("\x1B[32mA\x1B", first);
    EXPECT_EQ(describe(first), "{green}A");
    EXPECT_TRUE(parser.in_sequence()) << "a lone ESC at the end waits";
    parser.feed("[1mB", second);
    EXPECT_EQ(describe(second), "{bold green}B") << "the new entry starts in the current style";
    // The run must begin at 0 in the new entry, as a StyledText has to be readable without the one
    // before it.
    EXPECT_EQ(second.runs.front().begin, 0u);
    EXPECT_EQ(second.style_at(0), parser.style());
    // This entry holds no SGR at all, so the bold green expected below can come only from the
    // parser's state. Without end_line() the C would be swallowed as part of the title.
    parser.feed("\x1B]0;unfinished", third);
    parser.end_line(); // the caller cut a line end here
    parser.feed("C", third);
    EXPECT_EQ(describe(third), "{bold green}C");
    EXPECT_FALSE(parser.in_sequence());
}

TEST(AnsiParser, PlainTextAddsNoRun) {
    AnsiParser parser;
    StyledText out;
    parser.feed("plain text with\ttabs\r\nand 中文", out);
    EXPECT_TRUE(out.runs.empty());
    // With no runs, style_at has to fall back to the default style.
    EXPECT_EQ(out.style_at(3), Style{});
}

TEST(AnsiParser, ModeSwitchAndResetForgetTheStyle) {
    AnsiParser parser;
    StyledText out;
    // Leaves both a red style and an open CSI behind. If set_mode kept them, x would be red or be
    // taken as the final byte of the sequence.
    parser.feed("\x1B[31m\x1B[", out);
    parser.set_mode(EscapeMode::Show);
    EXPECT_EQ(parser.mode(), EscapeMode::Show);
    parser.feed("x", out);
    EXPECT_EQ(describe(out), "x");
    parser.set_mode(EscapeMode::Interpret);
    parser.feed("\x1B[31m", out);
    parser.reset();
    parser.feed("y", out);
    EXPECT_EQ(describe(out), "xy");
}

TEST(AnsiParser, OverlongSequencesAreHarmless) {
    // Parameters past the 32nd are dropped (the 31 here); a huge number is no attribute.
    std::string many = "\x1B[";
    for (int i = 0; i < 200; ++i) many += "1;";
    // The number exceeds 64 bits, yet the 32 after it must still apply; bold remains from the
    // first sequence.
    many += "31mx\x1B[99999999999999999999;32my";
    EXPECT_EQ(shown(many), "{bold}x{bold green}y");
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white 1.
double luminance(Rgb c) {
    auto lin = [](uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(Rgb a, Rgb b) {
    double la = luminance(a), lb = luminance(b);
    // Puts the lighter colour on top, so argument order doesn't matter and the ratio is at least
    // 1; white against black gives 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// 4.5 is the WCAG AA minimum for normal text. It applies to white text on background 15 too, so
// that shade cannot be white itself, which would give a ratio of 1.
TEST(AnsiPalette, ReadableOnTheLogBackground) {
    const Rgb default_text = {255, 255, 255};
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_GE(contrast(ansi_palette[i], log_background), 4.5) << color_names[i];
        EXPECT_GE(contrast(default_text, ansi_background(i)), 4.5) << "on " << color_names[i];
        EXPECT_EQ(ansi_color(i), ansi_palette[i]);
    }
}

// From 16 on, text and background share one colour. The cube is 16 + 36r + 6g + b with levels 0,
// 95, 135, 175, 215, 255: 208 - 16 = 192 = 5*36 + 2*6 + 0, hence 255,135,0. Greys are 8 + 10 * (n
// - 232), so 244 gives 128.
TEST(AnsiPalette, TheStandard256Colours) {
    const std::vector<std::pair<unsigned, Rgb>> cases = {
        {16, {0, 0, 0}},    {21, {0, 0, 255}},      {46, {0, 255, 0}},
        {196, {255, 0, 0}}, {208, {255, 135, 0}},   {231, {255, 255, 255}},
        {232, {8, 8, 8}},   {244, {128, 128, 128}}, {255, {238, 238, 238}},
    };
    for (const auto& [n, rgb] : cases) {
        EXPECT_EQ(ansi_color(n), rgb) << n;
        EXPECT_EQ(ansi_background(n), rgb) << n;
    }
}

// A mark is four literal characters, with two upper-case hex digits padded by a zero.
TEST(AnsiPalette, ControlMarks) {
    EXPECT_EQ(control_mark(0x1B), "\\x1B");
    EXPECT_EQ(control_mark(0x00), "\\x00");
    EXPECT_EQ(control_mark(0x7F), "\\x7F");
}

} // namespace
} // namespace velmora::text
