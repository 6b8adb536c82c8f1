// The terminal engine against Debian's vttest, run by a real bash: the screens of its
// cursor-movement and screen-feature tests, cell for cell as vttest describes them on the
// screens themselves.
//
// vttest runs as "vttest 24x80.80": the engine's size is the view's (a serial line cannot
// tell the device the size), so the tests' 132-column passes, which need the terminal to
// become 132 columns wide, are run at 80 columns too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_link.hpp"
#include "term_test_support.hpp"

using namespace velmora;
using namespace velmora::test;
using term::Key;

namespace {

using Screen = std::vector<std::string>; // 24 rows, trailing blanks cut

Screen blank_screen() {
    return Screen(24, std::string());
}

void put(Screen& s, int row, int col, const std::string& text) {
    std::string& line = s[static_cast<size_t>(row)];
    if (line.size() < static_cast<size_t>(col) + text.size()) line.resize(col + text.size(), ' ');
    line.replace(static_cast<size_t>(col), text.size(), text);
}

Screen trimmed(Screen s) {
    for (auto& line : s)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    return s;
}

class Vttest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_program("vttest")) GTEST_SKIP() << "vttest is not installed (./setup.sh)";
        link = std::make_unique<ShellLink>(dir, t);
        type("vttest 24x80.80");
        ASSERT_TRUE(next(enter, "Enter choice number (0 - 12):")) << link->screen();
    }
    void TearDown() override { link.reset(); }

    void type(std::string_view text) {
        for (char c : text) link->send(t.encode_char(static_cast<unsigned char>(c)));
    }
    // Sends `keys`, waits for a screen that holds `marker` and for vttest to wait for input.
    bool next(const std::string& keys, std::string_view marker) {
        link->send(keys);
        if (!link->wait_for_text(marker)) return false;
        link->settle(std::chrono::milliseconds(300));
        return link->row_with(marker) >= 0;
    }
    // The screen, row by row, against what vttest says it must show.
    void expect_screen(const Screen& want, const std::string& name) {
        const Screen w = trimmed(want);
        int wrong = 0;
        for (int r = 0; r < 24; ++r) {
            const std::string got = t.line_text(r);
            if (got != w[static_cast<size_t>(r)]) {
                ++wrong;
                ADD_FAILURE() << name << ", row " << r << ":\n  got  [" << got << "]\n  want ["
                              << w[static_cast<size_t>(r)] << "]";
            }
        }
        if (wrong) ADD_FAILURE() << name << " as shown:\n" << link->screen();
    }

    TempDir dir;
    term::Terminal t;
    std::unique_ptr<ShellLink> link;
    const std::string enter = t.encode_key(Key::Enter);
};

// "The screen should be cleared, and have an unbroken border of *'s and +'s around the
// edge, and exactly in the middle there should be a frame of E's around this text with one
// (1) free position around it."
Screen border_box() {
    Screen s = blank_screen();
    s[0] = s[23] = std::string(80, '*');
    s[1] = s[22] = "*" + std::string(78, '+') + "*";
    for (int r = 2; r <= 21; ++r) s[static_cast<size_t>(r)] = "*+" + std::string(76, ' ') + "+*";
    // The frame: 60 x 8, centred (10 columns and 8 rows on each side).
    put(s, 8, 10, std::string(60, 'E'));
    put(s, 15, 10, std::string(60, 'E'));
    for (int r = 9; r <= 14; ++r) {
        put(s, r, 10, "E");
        put(s, r, 69, "E");
    }
    put(s, 10, 12, "The screen should be cleared,  and have an unbroken bor-");
    put(s, 11, 12, "der of *'s and +'s around the edge,   and exactly in the");
    put(s, 12, 12, "middle  there should be a frame of E's around this  text");
    put(s, 13, 12, "with  one (1) free position around it.    Push <RETURN>");
    return s;
}

Screen autowrap() {
    Screen s = blank_screen();
    s[0] = "Test of autowrap, mixing control and print characters.";
    s[1] = "The left/right margins should have letters in order:";
    // A to H scrolled off the top of the scrolling region (rows 3 to 21).
    for (int r = 2; r <= 19; ++r) {
        const char upper = static_cast<char>('I' + r - 2);
        put(s, r, 0, std::string(1, upper));
        put(s, r, 79, std::string(1, static_cast<char>(upper + 32)));
    }
    s[21] = "Push <RETURN>";
    return s;
}

Screen rows(std::initializer_list<std::pair<int, std::string>> lines) {
    Screen s = blank_screen();
    for (const auto& [r, text] : lines) s[static_cast<size_t>(r)] = text;
    return s;
}

} // namespace

TEST_F(Vttest, CursorMovementScreens) {
    // Once for 80 columns and once for 132, both at 80 here.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(next(pass == 0 ? "1" + enter : enter, "Push <RETURN>  E")) << link->screen();
        expect_screen(border_box(), "border and frame, pass " + std::to_string(pass));
    }
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(next(enter, "Test of autowrap")) << link->screen();
        expect_screen(autowrap(), "autowrap, pass " + std::to_string(pass));
    }
    ASSERT_TRUE(next(enter, "inside ESC sequences")) << link->screen();
    Screen four = rows({{0, "Test of cursor-control characters inside ESC sequences."},
                        {1, "Below should be four identical lines:"},
                        {8, "Push <RETURN>"}});
    for (int r = 3; r <= 6; ++r) four[static_cast<size_t>(r)] = "A B C D E F G H I";
    expect_screen(four, "controls inside sequences");
    ASSERT_TRUE(next(enter, "leading zeros")) << link->screen();
    expect_screen(
        rows({{0, "Test of leading zeros in ESC sequences."},
              {1, "Two lines below you should see the sentence \"This is a correct sentence\"."},
              {3, "This is a correct sentence"},
              {19, "Push <RETURN>"}}),
        "leading zeros");
    ASSERT_TRUE(next(enter, "Enter choice number")) << link->screen();
}

TEST_F(Vttest, ScreenFeatureScreens) {
    const term::Options defaults;
    ASSERT_TRUE(next("2" + enter, "WRAP AROUND")) << link->screen();
    expect_screen(rows({{0, std::string(80, '*')},
                        {1, std::string(80, '*')},
                        {2, std::string(80, '*')},
                        {4, "This should be three identical lines of *'s completely filling"},
                        {5, "the top of the screen without any empty lines between."},
                        {6, "(Test of WRAP AROUND mode setting.)"},
                        {7, "Push <RETURN>"}}),
                  "wrap around");

    ASSERT_TRUE(next(enter, "Test of TAB setting")) << link->screen();
    std::string stars;
    for (size_t col = 6; col < 80; col += 6) {
        stars.resize(col, ' ');
        stars += '*';
    }
    expect_screen(rows({{0, stars},
                        {1, stars},
                        {3, "Test of TAB setting/resetting. These two lines"},
                        {4, "should look the same. Push <RETURN>"}}),
                  "tab stops");

    // 80 and "132" columns, light then dark background (DECSCNM).
    for (const char* shade : {"light", "light", "dark", "dark"}) {
        const std::string line = std::string("This is 80 column mode, ") + shade + " background.";
        ASSERT_TRUE(next(enter, line)) << link->screen();
        Screen s = blank_screen();
        for (int i = 0; i < 79; ++i) s[0] += static_cast<char>('0' + (i + 1) % 10);
        for (int r = 2; r <= 19; ++r) put(s, r, r, line);
        put(s, 19, 19 + static_cast<int>(line.size()), "Push <RETURN>");
        expect_screen(s, std::string(shade) + " background");
        const bool light = shade[0] == 'l';
        // Blank and written cells alike take the screen's background.
        EXPECT_EQ(cell_at(t, 23, 79).bg, light ? defaults.default_fg : defaults.default_bg);
        EXPECT_EQ(cell_at(t, 2, 2).fg, light ? defaults.default_bg : defaults.default_fg);
    }

    // Scrolling regions, with smooth and with jump scroll: a two-line region in the middle,
    // then the whole screen, scrolled down.
    for (const char* kind : {"Soft", "Jump"}) {
        const std::string small = std::string(kind) + " scroll down region [12..13] size 2 Line 29";
        ASSERT_TRUE(next(enter, small)) << link->screen();
        expect_screen(rows({{11, "Push <RETURN>"}, {12, small}}),
                      std::string(kind) + " scroll, 2 lines");
        const std::string whole = std::string(kind) + " scroll down region [1..24] size 24 Line ";
        ASSERT_TRUE(next(enter, whole + "29")) << link->screen();
        Screen s = rows({{0, "Push <RETURN>"}});
        for (int r = 1; r <= 23; ++r) s[static_cast<size_t>(r)] = whole + std::to_string(30 - r);
        expect_screen(s, std::string(kind) + " scroll, whole screen");
    }

    ASSERT_TRUE(next(enter, "one above the bottom")) << link->screen();
    expect_screen(
        rows({{22, "This line should be the one above the bottom of the screen. Push <RETURN>"},
              {23, "Origin mode test. This line should be at the bottom of the screen."}}),
        "origin mode, relative");
    ASSERT_TRUE(next(enter, "at the top of the screen")) << link->screen();
    expect_screen(
        rows({{0, "This line should be at the top of the screen. Push <RETURN>"},
              {23, "Origin mode test. This line should be at the bottom of the screen."}}),
        "origin mode, absolute");

    // The graphic rendition pattern on a dark, then on a light background.
    for (const char* shade : {"Dark", "Light"}) {
        ASSERT_TRUE(next(enter, std::string(shade) + " background. Push <RETURN>"))
            << link->screen();
        Screen s = rows({{0, "                   Graphic rendition test pattern:"},
                         {22, std::string(shade) + " background. Push <RETURN>"}});
        const char* names[] = {
            "vanilla",  "underline",          "blink",          "underline blink",
            "negative", "underline negative", "blink negative", "underline blink negative"};
        for (int i = 0; i < 8; ++i) {
            const int row = 3 + 2 * i;
            const int indent = i % 2 ? 5 : 0;
            put(s, row, indent, names[i]);
            put(s, row, 39 + indent,
                i == 0 ? std::string("bold") : std::string("bold ") + names[i]);
            // The words' looks: bold on the right, and the attributes they name.
            const std::string name = names[i];
            for (int bold = 0; bold < 2; ++bold) {
                const term::Cell c = cell_at(t, row, indent + 39 * bold);
                const std::string at = std::string(shade) + " " + name + (bold ? " bold" : "");
                EXPECT_EQ(c.bold, bold == 1) << at;
                EXPECT_EQ(c.underline, name.find("underline") != std::string::npos) << at;
                EXPECT_EQ(c.blink, name.find("blink") != std::string::npos) << at;
                const bool negative = name.find("negative") != std::string::npos;
                // A light background is the whole screen in reverse video.
                const bool reversed = negative != (shade[0] == 'L');
                EXPECT_EQ(c.fg, reversed ? defaults.default_bg : defaults.default_fg) << at;
                EXPECT_EQ(c.bg, reversed ? defaults.default_fg : defaults.default_bg) << at;
            }
        }
        expect_screen(s, std::string(shade) + " graphic rendition");
    }

    // "There should be ten characters of each flavour, and a rectangle of 5 x 4 A's filling
    // the top left of the screen": DECSC and DECRC keep the attributes and character sets.
    ASSERT_TRUE(next(enter, "SAVE/RESTORE CURSOR")) << link->screen();
    Screen s = rows({{7, "           normal      bold        underscored blinking    reversed"},
                     {20, "Test of the SAVE/RESTORE CURSOR feature. There should"},
                     {21, "be ten characters of each flavour, and a rectangle"},
                     {22, "of 5 x 4 A's filling the top left of the screen."},
                     {23, "Push <RETURN>"}});
    for (int r = 0; r < 4; ++r) s[static_cast<size_t>(r)] = "AAAAA";
    const struct {
        int row;
        const char* label;
        std::string ten;
    } flavours[] = {
        {9, "stars:", "**********"},
        {11, "line:", "──────────"},
        {13, "x'es:", "xxxxxxxxxx"},
        {15, "diamonds:", "◆◆◆◆◆◆◆◆◆◆"},
    };
    for (const auto& f : flavours) {
        put(s, f.row, 0, f.label);
        std::string line = s[static_cast<size_t>(f.row)];
        line.resize(11, ' ');
        for (int group = 0; group < 5; ++group) {
            line += f.ten;
            if (group < 4) line += "  ";
            const term::Cell c = cell_at(t, f.row, 11 + 12 * group + 7); // one after the restore
            EXPECT_EQ(c.bold, group == 1) << f.label << group;
            EXPECT_EQ(c.underline, group == 2) << f.label << group;
            EXPECT_EQ(c.blink, group == 3) << f.label << group;
            EXPECT_EQ(c.bg, group == 4 ? defaults.default_fg : defaults.default_bg)
                << f.label << group;
        }
        s[static_cast<size_t>(f.row)] = line;
    }
    expect_screen(s, "save and restore cursor");
    const term::Cell a = cell_at(t, 3, 4);
    EXPECT_FALSE(a.bold || a.underline || a.blink);
    ASSERT_TRUE(next(enter, "Enter choice number")) << link->screen();
}

TEST_F(Vttest, InsertAndDeleteScreens) {
    ASSERT_TRUE(next("8" + enter, "Screen accordion test")) << link->screen();
    for (int pass = 0; pass < 2; ++pass) {
        const std::string at = " (pass " + std::to_string(pass) + ")";
        if (pass) {
            ASSERT_TRUE(next(enter, "Screen accordion test")) << link->screen();
        }
        // The accordion: lines inserted and deleted until the screen holds A to X again.
        Screen s = blank_screen();
        for (int r = 0; r < 24; ++r)
            s[static_cast<size_t>(r)] = std::string(80, static_cast<char>('A' + r));
        put(s, 3, 0, "Screen accordion test (Insert & Delete Line). Push <RETURN>");
        expect_screen(s, "accordion" + at);
        ASSERT_TRUE(next(enter, "Top line: A's")) << link->screen();
        expect_screen(
            rows({{0, std::string(80, 'A')},
                  {1, "Top line: A's, bottom line: X's, this line, nothing more. Push <RETURN>"},
                  {23, std::string(80, 'X')}}),
            "after deleting lines" + at);
        ASSERT_TRUE(next(enter, "Test of 'Insert Mode'")) << link->screen();
        expect_screen(
            rows(
                {{0, "A" + std::string(78, '*') + "B"},
                 {3,
                  "Test of 'Insert Mode'. The top line should be 'A*** ... ***B'. Push <RETURN>"}}),
            "insert mode" + at);
        ASSERT_TRUE(next(enter, "Test of 'Delete Character'")) << link->screen();
        expect_screen(
            rows({{0, "AB"},
                  {3, "Test of 'Delete Character'. The top line should be 'AB'. Push <RETURN>"}}),
            "delete character" + at);
        // "The right column should be staggered by one": each row one letter shorter than the
        // one above it; twice, with lines of two lengths.
        size_t previous_top = 0;
        for (int screen = 0; screen < 2; ++screen) {
            link->send(enter);
            ASSERT_TRUE(link->pump_until([&] {
                return link->row_with("by one.  Push <RETURN>") == 4 &&
                       t.line_text(0).size() != previous_top && t.line_text(23).size() > 0;
            })) << link->screen();
            link->settle(std::chrono::milliseconds(300));
            const size_t top = t.line_text(0).size();
            ASSERT_GT(top, 30u) << link->screen();
            for (int r = 0; r < 24; ++r) {
                const std::string line = t.line_text(r);
                EXPECT_EQ(line.size(), top - static_cast<size_t>(r)) << "row " << r << at << "\n"
                                                                     << link->screen();
                // Rows 3 and 4 hold vttest's words, which may cover their letters.
                if (r != 3 && r != 4) {
                    EXPECT_EQ(line.back(), static_cast<char>('A' + r)) << "row " << r << at;
                }
            }
            EXPECT_EQ(t.line_text(3).rfind("The right column should be staggered", 0), 0u);
            EXPECT_EQ(t.line_text(4).rfind("by one.  Push <RETURN>", 0), 0u);
            previous_top = top;
        }
        ASSERT_TRUE(next(enter, "ANSI 'Insert Character'")) << link->screen();
        expect_screen(rows({{0, "If your terminal has the ANSI 'Insert Character' function"},
                            {1, "(the VT102 does not), then you should see a line like this"},
                            {2, "  A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"},
                            {3, "below:"},
                            {5, "  A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"},
                            {9, "Push <RETURN>"}}),
                      "insert character" + at);
    }
    ASSERT_TRUE(next(enter, "Enter choice number")) << link->screen();
}

TEST_F(Vttest, TerminalReportScreens) {
    // vttest asks, the engine answers through its answer handler, the shell's terminal
    // carries the answer back, and vttest shows what it read.
    ASSERT_TRUE(next("6" + enter, "Menu 6: Terminal Reports/Responses")) << link->screen();
    ASSERT_TRUE(next("3" + enter, "Test of Device Status Report 6")) << link->screen();
    ASSERT_TRUE(link->wait_for_text("Push <RETURN>")) << link->screen();
    link->settle(std::chrono::milliseconds(300));
    expect_screen(rows({{0, "Test of Device Status Report 5 (report terminal status)."},
                        {1, "Report is: <27> [ 0 n  -- means \"TERMINAL OK\""},
                        {3, "Test of Device Status Report 6 (report cursor position)."},
                        {4, "Report is: <27> [ 5 ; 1 R  -- OK"},
                        // The same place asked in origin mode.
                        {7, "Report is: <27> [ 5 ; 1 R  -- OK"},
                        {22, "Push <RETURN>"}}),
                  "device status reports");
    ASSERT_TRUE(next(enter, "Menu 6: Terminal Reports/Responses")) << link->screen();
    ASSERT_TRUE(next("4" + enter, "Push <RETURN>")) << link->screen();
    expect_screen(
        rows({{0, "Test of Device Attributes report (what are you)"},
              {2, "Report is: <27> [ ? 1 ; 2 c  -- means VT100 with AVO (could be a VT102)"},
              {3, " Legend:  AVO = Advanced Video Option"},
              {22, "Push <RETURN>"}}),
        "primary device attributes");
    ASSERT_TRUE(next(enter, "Menu 6: Terminal Reports/Responses")) << link->screen();
    ASSERT_TRUE(next("5" + enter, "Push <RETURN>")) << link->screen();
    EXPECT_GE(link->row_with("<27> [ > 0 ; 1 0 0 ; 0 c"), 0) << link->screen();
    ASSERT_TRUE(next(enter, "Menu 6: Terminal Reports/Responses")) << link->screen();
}
