// The terminal engine fed with byte streams: cells and colours, cursor, alternate screen,
// scrollback and scroll offset, resize, selection, clear and reset, answers, bounded feeding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/terminal.hpp"
#include "term_test_support.hpp"

using namespace velmora::term;
using velmora::test::cell_at;
using velmora::test::feed_all;
using velmora::test::screen_text;

namespace {

Options small(int cols, int rows, size_t scrollback = 10000) {
    Options o;
    o.cols = cols;
    o.rows = rows;
    o.scrollback_lines = scrollback;
    return o;
}

// "line 1\r\n" ... "line n\r\n"
std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

} // namespace

// --- Cells and colours ------------------------------------------------------------------

TEST(TermCells, TextLandsInItsCellsAndWideCharactersTakeTwo) {
    Terminal t(small(20, 5));
    feed_all(t, "ab\x1b[2;3H中文x\x1b[3;1He\xcc\x81");
    EXPECT_EQ(t.line_text(0), "ab");
    EXPECT_EQ(t.line_text(1), "  中文x");
    std::vector<Cell> row;
    t.line(1, row);
    ASSERT_EQ(row.size(), 20u);
    EXPECT_EQ(row[2].text(), "中");
    EXPECT_EQ(row[2].width, 2);
    EXPECT_EQ(row[3].width, 0); // covered by 中
    EXPECT_EQ(row[3].text(), "");
    EXPECT_EQ(row[4].text(), "文");
    EXPECT_EQ(row[4].width, 2);
    EXPECT_EQ(row[6].text(), "x"); // lines up after two wide characters
    EXPECT_EQ(row[6].width, 1);
    // A combining mark stays in the cell of its base character.
    EXPECT_EQ(cell_at(t, 2, 0).text(), "e\xcc\x81");
    EXPECT_EQ(cell_at(t, 2, 1).text(), "");
}

TEST(TermCells, ColoursResolveToXtermsPaletteAndReverseSwapsThem) {
    Options o = small(40, 3);
    o.default_fg = {200, 201, 202};
    o.default_bg = {10, 11, 12};
    Terminal t(o);
    struct Case {
        const char* sgr;
        Rgb fg, bg;
        bool default_bg;
    };
    const Case cases[] = {
        {"0", {200, 201, 202}, {10, 11, 12}, true},            // the terminal's own colours
        {"31", {205, 0, 0}, {10, 11, 12}, true},               // 16 colours
        {"91", {255, 0, 0}, {10, 11, 12}, true},               // bright
        {"34;42", {0, 0, 238}, {0, 205, 0}, false},            // both
        {"38;5;196", {255, 0, 0}, {10, 11, 12}, true},         // 256: cube corner
        {"38;5;67", {95, 135, 175}, {10, 11, 12}, true},       // 256: inside the cube
        {"48;5;244", {200, 201, 202}, {128, 128, 128}, false}, // 256: grey ramp
        {"38;2;1;2;3;48;2;250;251;252", {1, 2, 3}, {250, 251, 252}, false}, // 24-bit
        {"38:2:9:8:7", {9, 8, 7}, {10, 11, 12}, true},                      // 24-bit with colons
        {"7", {10, 11, 12}, {200, 201, 202}, false},    // reverse of the defaults
        {"31;44;7", {0, 0, 238}, {205, 0, 0}, false},   // reverse of colours
        {"31;39", {200, 201, 202}, {10, 11, 12}, true}, // back to the default
    };
    for (const Case& c : cases) {
        feed_all(t, std::string("\x1b[H\x1b[0m\x1b[") + c.sgr + "mX");
        const Cell x = cell_at(t, 0, 0);
        EXPECT_EQ(x.fg, c.fg) << c.sgr;
        EXPECT_EQ(x.bg, c.bg) << c.sgr;
        EXPECT_EQ(x.default_bg, c.default_bg) << c.sgr;
    }
}

TEST(TermCells, XtermPaletteValues) {
    struct Case {
        int index;
        Rgb rgb;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},         {1, {205, 0, 0}},       {7, {229, 229, 229}},
        {8, {127, 127, 127}},   {12, {92, 92, 255}},    {15, {255, 255, 255}},
        {16, {0, 0, 0}},        {21, {0, 0, 255}},      {46, {0, 255, 0}},
        {196, {255, 0, 0}},     {231, {255, 255, 255}}, {232, {8, 8, 8}},
        {255, {238, 238, 238}}, {110, {135, 175, 215}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xterm_color(static_cast<uint8_t>(c.index)), c.rgb) << c.index;
}

TEST(TermCells, AttributesAndReverseScreen) {
    Terminal t(small(20, 3));
    feed_all(t, "\x1b[1mB\x1b[0;4mU\x1b[0;3mI\x1b[0;9mS\x1b[0;5mK\x1b[0m.");
    const Cell b = cell_at(t, 0, 0), u = cell_at(t, 0, 1), i = cell_at(t, 0, 2),
               s = cell_at(t, 0, 3), k = cell_at(t, 0, 4), plain = cell_at(t, 0, 5);
    EXPECT_TRUE(b.bold && !b.underline);
    EXPECT_TRUE(u.underline && !u.bold);
    EXPECT_TRUE(i.italic);
    EXPECT_TRUE(s.strike);
    EXPECT_TRUE(k.blink);
    EXPECT_FALSE(plain.bold || plain.underline || plain.italic || plain.strike || plain.blink);
    // DECSCNM turns the whole screen to dark on light, blank cells included.
    const Options defaults;
    feed_all(t, "\x1b[?5h");
    EXPECT_EQ(cell_at(t, 0, 5).bg, defaults.default_fg);
    EXPECT_EQ(cell_at(t, 2, 19).bg, defaults.default_fg);
    EXPECT_FALSE(cell_at(t, 2, 19).default_bg);
    feed_all(t, "\x1b[?5l");
    EXPECT_EQ(cell_at(t, 2, 19).bg, defaults.default_bg);
    EXPECT_TRUE(cell_at(t, 2, 19).default_bg);
}

TEST(TermCells, Utf8SplitAcrossFeedsAndInvalidBytes) {
    Terminal t(small(20, 3));
    const std::string zhong = "中"; // E4 B8 AD
    t.push(zhong.substr(0, 1));
    t.feed(1);
    t.push(zhong.substr(1));
    t.feed(10);
    EXPECT_EQ(t.line_text(0), "中");
    feed_all(t, "\r\n\xff"
                "ok");
    EXPECT_EQ(t.line_text(1), "\xef\xbf\xbd"
                              "ok"); // U+FFFD, then the rest
    // A character cut short by a sequence, by a control, or split around one.
    feed_all(t, "\r\nx\xe4\x1b[1my\xe4\rz");
    EXPECT_EQ(t.line_text(2), "z\xef\xbf\xbdy\xef\xbf\xbd");
    EXPECT_TRUE(cell_at(t, 2, 2).bold);
}

// --- Cursor and alternate screen -------------------------------------------------------

TEST(TermScreen, CursorFollowsTheDeviceAndItsModes) {
    Terminal t(small(20, 5));
    feed_all(t, "abc\r\nde");
    Cursor c = t.cursor();
    EXPECT_EQ(c.row, 1);
    EXPECT_EQ(c.col, 2);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.shape, CursorShape::Block);
    feed_all(t, "\x1b[4;7H\x1b[?25l\x1b[4 q");
    c = t.cursor();
    EXPECT_EQ(c.row, 3);
    EXPECT_EQ(c.col, 6);
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.shape, CursorShape::Underline);
    EXPECT_FALSE(c.blink);
    feed_all(t, "\x1b[?25h\x1b[5 q");
    EXPECT_TRUE(t.cursor().visible);
    EXPECT_EQ(t.cursor().shape, CursorShape::Bar);
}

TEST(TermScreen, AlternateScreenKeepsThePrimaryAndTheScrollbackApart) {
    Terminal t(small(20, 4));
    feed_all(t, "shell 1\r\nshell 2\r\n$ ");
    EXPECT_FALSE(t.alt_screen());
    feed_all(t, "\x1b[?1049h\x1b[H\x1b[2J");
    EXPECT_TRUE(t.alt_screen());
    EXPECT_EQ(screen_text(t), "\n\n\n");
    feed_all(t, numbered_lines(1, 30)); // scrolls the alternate screen only
    EXPECT_EQ(t.history_lines(), 0);
    feed_all(t, "\x1b[?1049l");
    EXPECT_FALSE(t.alt_screen());
    EXPECT_EQ(screen_text(t), "shell 1\nshell 2\n$\n");
    EXPECT_EQ(t.cursor().row, 2);
    EXPECT_EQ(t.cursor().col, 2);
}

TEST(TermScreen, RevisionMovesOnlyWithChanges) {
    Terminal t(small(20, 4));
    const uint64_t r0 = t.revision();
    EXPECT_EQ(t.feed(100), 0u);
    EXPECT_EQ(t.revision(), r0);
    feed_all(t, "x");
    const uint64_t r1 = t.revision();
    EXPECT_GT(r1, r0);
    feed_all(t, "\x1b[?1h"); // a mode change shows nothing
    EXPECT_EQ(t.revision(), r1);
    feed_all(t, numbered_lines(1, 10));
    const uint64_t r2 = t.revision();
    EXPECT_GT(r2, r1);
    t.scroll_by(2);
    EXPECT_GT(t.revision(), r2);
    const uint64_t r3 = t.revision();
    t.scroll_by(0);
    t.clear_selection();
    EXPECT_EQ(t.revision(), r3);
    t.select({0, 0}, {0, 3});
    EXPECT_GT(t.revision(), r3);
}

// --- Scrollback and scroll offset -------------------------------------------------------

TEST(TermScrollback, LinesLeavingTheTopKeepTheirTextAndColours) {
    Terminal t(small(20, 4));
    feed_all(t, "\x1b[31mred\x1b[0m 中\r\n" + numbered_lines(1, 5));
    // 6 lines and the cursor's empty line on 4 rows: 3 went up.
    EXPECT_EQ(t.history_lines(), 3);
    EXPECT_EQ(t.line_text(-3), "red 中");
    EXPECT_EQ(t.line_text(-2), "line 1");
    EXPECT_EQ(t.line_text(-1), "line 2");
    EXPECT_EQ(t.line_text(0), "line 3");
    const Cell r = cell_at(t, -3, 0);
    EXPECT_EQ(r.fg, (Rgb{205, 0, 0}));
    EXPECT_EQ(cell_at(t, -3, 3).fg, Options{}.default_fg);
    EXPECT_EQ(cell_at(t, -3, 4).width, 2);
    EXPECT_EQ(cell_at(t, -3, 5).width, 0);
    // Past the end of a stored line: blank cells in the default colours.
    const Cell pad = cell_at(t, -3, 19);
    EXPECT_EQ(pad.text_len, 0);
    EXPECT_TRUE(pad.default_bg);
    EXPECT_EQ(t.line_text(-4), ""); // outside: blank
}

TEST(TermScrollback, BoundedRingDropsTheOldest) {
    struct Case {
        size_t capacity;
        int lines;
    };
    for (const Case& c : {Case{100, 1000}, Case{10000, 10100}, Case{0, 50}}) {
        Terminal t(small(30, 10, c.capacity));
        feed_all(t, numbered_lines(1, c.lines));
        // The screen holds the last 9 lines and the cursor's line.
        const int pushed = c.lines - 9;
        const int kept = std::min(pushed, static_cast<int>(c.capacity));
        EXPECT_EQ(t.history_lines(), kept) << c.capacity;
        EXPECT_EQ(t.history_capacity(), c.capacity);
        EXPECT_EQ(t.line_text(0), "line " + std::to_string(c.lines - 8));
        if (kept > 0) {
            EXPECT_EQ(t.line_text(-1), "line " + std::to_string(pushed));
            EXPECT_EQ(t.line_text(-kept), "line " + std::to_string(pushed - kept + 1));
        }
    }
}

TEST(TermScrollback, ScrollOffsetClampsAndStaysOnItsLinesAsOutputGoesOn) {
    Terminal t(small(20, 4, 50));
    feed_all(t, numbered_lines(1, 20)); // lines 1-17 in the scrollback
    EXPECT_EQ(t.history_lines(), 17);
    t.scroll_by(5);
    EXPECT_EQ(t.scroll_offset(), 5);
    EXPECT_EQ(t.view_top(), -5);
    EXPECT_EQ(t.line_text(t.view_top()), "line 13");
    feed_all(t, numbered_lines(21, 23));
    EXPECT_EQ(t.scroll_offset(), 8);
    EXPECT_EQ(t.line_text(t.view_top()), "line 13");
    t.scroll_by(1000);
    EXPECT_EQ(t.scroll_offset(), t.history_lines());
    t.scroll_by(-1000);
    EXPECT_EQ(t.scroll_offset(), 0);
    // At the bottom the view follows the output.
    feed_all(t, numbered_lines(24, 25));
    EXPECT_EQ(t.scroll_offset(), 0);
    EXPECT_EQ(t.line_text(t.view_top()), "line 23");
    // Scrolled back to the oldest line of a full ring: the view stays at the oldest kept.
    feed_all(t, numbered_lines(26, 80));
    t.scroll_to(50);
    EXPECT_EQ(t.scroll_offset(), 50);
    feed_all(t, numbered_lines(81, 85));
    EXPECT_EQ(t.scroll_offset(), 50);
    EXPECT_EQ(t.line_text(t.view_top()), "line 33");
}

// --- Resize -------------------------------------------------------------------------------

TEST(TermResize, RowsGoToTheScrollbackAndComeBack) {
    Terminal t(small(20, 6));
    feed_all(t, numbered_lines(1, 5) + "$ ");
    t.resize(20, 3); // the cursor's line stays on the screen
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.history_lines(), 3);
    EXPECT_EQ(screen_text(t), "line 4\nline 5\n$");
    EXPECT_EQ(t.cursor().row, 2);
    t.resize(20, 6);
    EXPECT_EQ(t.history_lines(), 0);
    EXPECT_EQ(screen_text(t), "line 1\nline 2\nline 3\nline 4\nline 5\n$");
    EXPECT_EQ(t.cursor().row, 5);
    EXPECT_EQ(t.cursor().col, 2);
    t.resize(4, 6); // columns cut, not rewrapped
    EXPECT_EQ(t.line_text(0), "line");
    // The narrowest screen still takes a wide character (libvterm needs two columns for it).
    t.resize(0, -3);
    EXPECT_EQ(t.cols(), Terminal::min_cols);
    EXPECT_EQ(t.rows(), 1);
    feed_all(t, "\r\n中文");
    EXPECT_EQ(t.line_text(0), "文");
    Terminal narrow(small(1, 1));
    EXPECT_EQ(narrow.cols(), 2);
    feed_all(narrow, "中");
    EXPECT_EQ(narrow.line_text(0), "中");
}

TEST(TermResize, WideCharacterCutByANarrowerScreenComesBackAsABlank) {
    // A wide character stored at the last two columns of a line, and the screen made one
    // column narrower: when the line comes back from the scrollback the character no longer
    // fits. libvterm would mark the cell past the last column as covered.
    Terminal t(small(10, 3));
    feed_all(t, "\x1b[1;9H中\r\nb\r\nc\r\nd");
    ASSERT_EQ(t.history_lines(), 1);
    EXPECT_EQ(cell_at(t, -1, 8).text(), "中");
    t.resize(9, 3);
    EXPECT_EQ(cell_at(t, -1, 8).width, 1); // shown cut as a blank
    EXPECT_EQ(cell_at(t, -1, 8).text(), "");
    t.resize(9, 6);
    EXPECT_EQ(t.history_lines(), 0);
    EXPECT_EQ(t.line_text(0), "");
    EXPECT_EQ(cell_at(t, 0, 8).width, 1);
    EXPECT_EQ(screen_text(t), "\nb\nc\nd\n\n");
    feed_all(t, "\x1b[1;1Hok");
    EXPECT_EQ(t.line_text(0), "ok");
}

// --- Selection ------------------------------------------------------------------------------

TEST(TermSelection, TextOfACellRange) {
    Terminal t(small(12, 4));
    feed_all(t, "first   \r\n中文 wide\r\nabc   def\r\nlast");
    struct Case {
        Pos a, b;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0}, {0, 11}, "first"},    // trailing blanks cut
        {{0, 2}, {1, 3}, "rst\n中文"}, // two lines, joined with LF
        {{1, 1}, {1, 2}, "中文"},      // from a covered cell: whole
        {{1, 2}, {1, 2}, "文"},        // one half: the character once
        {{2, 1}, {2, 7}, "bc   de"},   // erased cells inside as blanks
        {{3, 2}, {2, 7}, "ef\nlas"},   // given backwards
        {{0, 0}, {3, 11}, "first\n中文 wide\nabc   def\nlast"},
    };
    for (const Case& c : cases) {
        t.select(c.a, c.b);
        EXPECT_TRUE(t.has_selection());
        EXPECT_EQ(t.selection_text(), c.text);
    }
    t.select({1, 1}, {1, 1});
    EXPECT_TRUE(t.is_selected(1, 0)); // the wide character's first cell
    EXPECT_TRUE(t.is_selected(1, 1));
    EXPECT_FALSE(t.is_selected(1, 2));
    t.clear_selection();
    EXPECT_FALSE(t.has_selection());
    EXPECT_EQ(t.selection_text(), "");
}

TEST(TermSelection, FollowsItsLinesIntoTheScrollback) {
    Terminal t(small(20, 3, 5));
    feed_all(t, "alpha\r\nbeta\r\n");
    t.select({0, 0}, {1, 3});
    EXPECT_EQ(t.selection_text(), "alpha\nbeta");
    feed_all(t, "gamma\r\ndelta\r\n"); // alpha and beta go up
    EXPECT_EQ(t.history_lines(), 2);
    EXPECT_EQ(t.selection_text(), "alpha\nbeta");
    EXPECT_TRUE(t.is_selected(-2, 0));
    feed_all(t, numbered_lines(1, 10)); // and out of the 5-line ring
    EXPECT_FALSE(t.has_selection());
}

// --- Clear and reset ---------------------------------------------------------------------------

TEST(TermActions, ClearEmptiesScreenAndScrollbackButKeepsTheModes) {
    Terminal t(small(20, 4));
    feed_all(t, numbered_lines(1, 10) + "\x1b[?1h\x1b[32mprompt");
    t.scroll_by(2);
    t.select({0, 0}, {0, 3});
    t.clear();
    EXPECT_EQ(t.history_lines(), 0);
    EXPECT_EQ(t.scroll_offset(), 0);
    EXPECT_FALSE(t.has_selection());
    EXPECT_EQ(screen_text(t), "\n\n\n");
    EXPECT_EQ(t.cursor().row, 0);
    EXPECT_EQ(t.cursor().col, 0);
    EXPECT_EQ(t.encode_key(Key::Up), "\x1bOA"); // application cursor keys still on
    feed_all(t, "x");
    EXPECT_EQ(cell_at(t, 0, 0).fg, (Rgb{0, 205, 0})); // and the pen
}

TEST(TermActions, ClearEndsASequenceLeftHalfSent) {
    Terminal t(small(20, 4));
    feed_all(t, "abc\x1b]0;unfinished title");
    t.clear();
    feed_all(t, "shown");
    EXPECT_EQ(t.line_text(0), "shown");
}

TEST(TermActions, ResetMakesTheTerminalNewAndKeepsWhatIsQueued) {
    Terminal t(small(20, 4));
    feed_all(t,
             numbered_lines(1, 10) + "\x1b[?1h\x1b[?2004h\x1b[?5h\x1b[?1049h\x1b[31mvim\x1b[?25l");
    ASSERT_TRUE(t.alt_screen());
    t.push("after");
    t.reset();
    EXPECT_FALSE(t.alt_screen());
    EXPECT_EQ(t.history_lines(), 0);
    EXPECT_EQ(screen_text(t), "\n\n\n");
    EXPECT_TRUE(t.cursor().visible);
    EXPECT_EQ(t.encode_key(Key::Up), "\x1b[A");
    EXPECT_EQ(t.encode_paste("p"), "p");
    EXPECT_EQ(cell_at(t, 3, 19).bg, Options{}.default_bg); // reverse video off
    EXPECT_EQ(t.queued(), 5u);
    feed_all(t, "");
    EXPECT_EQ(t.line_text(0), "after");
    EXPECT_EQ(cell_at(t, 0, 0).fg, Options{}.default_fg);
}

TEST(TermActions, ResetAbandonsAStringThatSwallowsOutput) {
    Terminal t(small(20, 4));
    feed_all(t, "\x1bP garbage that never ends");
    feed_all(t, "lost");
    EXPECT_EQ(t.line_text(0), ""); // inside the DCS string
    t.reset();
    feed_all(t, "seen");
    EXPECT_EQ(t.line_text(0), "seen");
}

// --- Answers to the device
// ------------------------------------------------------------------------

TEST(TermAnswers, ReportsGoToTheAnswerHandler) {
    Terminal t(small(80, 24));
    std::string answers;
    t.set_answer_handler([&](std::string_view a) { answers.append(a); });
    struct Case {
        const char* ask;
        const char* answer;
    };
    const Case cases[] = {
        {"\x1b[5;10H\x1b[6n", "\x1b[5;10R"},  // cursor position
        {"\x1b[5n", "\x1b[0n"},               // status: OK
        {"\x1b[c", "\x1b[?1;2c"},             // primary device attributes
        {"\x1b[?1h\x1b[?1$p", "\x1b[?1;1$y"}, // DECRQM: cursor keys set
        {"\x1b[?6n", "\x1b[?5;10R"},          // DEC's form of the position report
        // In origin mode the position counts from the scrolling region's corner.
        {"\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[?6l\x1b[6;3H\x1b[6n\x1b[r", "\x1b[6;3R"},
        {"\x1b[?69h\x1b[4;30s\x1b[?6h\x1b[1;1H\x1b[2C\x1b[6n", "\x1b[1;3R"}, // and margins
        {"\x1b[?6l\x1b[?69l\x1b[r\x1b[2;2H\x1b[6n", "\x1b[2;2R"},
        // Requests for settings (DECRQSS); those libvterm cannot answer are answered invalid
        // (libvterm 0.1.4 crashes on them).
        {"\x1bP$qr\x1b\\", "\x1bP1$r1;24r\x1b\\"},
        {"\x1bP$q\"p\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
    };
    for (const Case& c : cases) {
        answers.clear();
        feed_all(t, c.ask);
        EXPECT_EQ(answers, c.answer) << c.ask;
    }
    // Key bytes are returned, not answered.
    answers.clear();
    EXPECT_EQ(t.encode_key(Key::Up), "\x1bOA");
    EXPECT_EQ(answers, "");
    t.set_answer_handler(nullptr);
    feed_all(t, "\x1b[6n"); // dropped without a handler
}

// --- Received bytes: bounds and hostile input
// ------------------------------------------------------

TEST(TermFeed, QueueIsBoundedAndFeedTakesAtMostWhatItIsAllowed) {
    Options o = small(80, 24);
    o.queue_limit = 1000;
    Terminal t(o);
    const std::string big(2500, 'x');
    EXPECT_EQ(t.push(big), 1000u);
    EXPECT_EQ(t.queue_room(), 0u);
    EXPECT_EQ(t.push("y"), 0u);
    EXPECT_EQ(t.feed(300), 300u);
    EXPECT_EQ(t.queued(), 700u);
    EXPECT_EQ(t.queue_room(), 300u);
    EXPECT_EQ(t.feed_for(std::chrono::seconds(5)), 700u);
    EXPECT_EQ(t.queued(), 0u);
    EXPECT_EQ(t.line_text(0), std::string(80, 'x'));
}

TEST(TermFeed, FloodOfTenMegabytesIsTakenWholeInBoundedCalls) {
    Terminal t; // the defaults: 80 x 24, 10,000 lines, 1 MiB queue
    std::string flood;
    int n = 0;
    while (flood.size() < 10u * 1000 * 1000) {
        flood += "\x1b[3" + std::to_string(n % 8) + "mflood line " + std::to_string(n) +
                 " \x1b[0m0123456789abcdefghijklmnopqrstuvwxyz\r\n";
        ++n;
    }
    std::string_view rest = flood;
    size_t fed = 0, calls = 0, largest_call = 0;
    while (!rest.empty() || t.queued() > 0) {
        rest.remove_prefix(t.push(rest));
        ASSERT_LE(t.queued(), Options{}.queue_limit);
        const size_t k = t.feed(64 * 1024);
        ASSERT_LE(k, 64u * 1024);
        largest_call = std::max(largest_call, k);
        fed += k;
        ++calls;
    }
    EXPECT_EQ(fed, flood.size());
    EXPECT_GT(calls, 100u);
    EXPECT_EQ(t.history_lines(), 10000);
    EXPECT_EQ(t.line_text(22),
              "flood line " + std::to_string(n - 1) + " 0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(t.line_text(-1),
              "flood line " + std::to_string(n - 24) + " 0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(t.line_text(-10000),
              "flood line " + std::to_string(n - 10023) + " 0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(cell_at(t, -1, 0).fg, xterm_color(static_cast<uint8_t>((n - 24) % 8)));
}

TEST(TermFeed, SequencesPastTheParsersLimitsAreCutNotFatal) {
    Terminal t(small(40, 4));
    // Forty parameters: libvterm 0.1.4 would write past its array of sixteen.
    std::string many = "\x1b[1;31";
    for (int i = 0; i < 40; ++i) many += ";4";
    feed_all(t, many + "mA\x1b[0m");
    const Cell a = cell_at(t, 0, 0);
    EXPECT_EQ(a.text(), "A");
    EXPECT_TRUE(a.bold); // the first parameters are applied
    EXPECT_EQ(a.fg, (Rgb{205, 0, 0}));
    EXPECT_TRUE(a.underline);
    std::string colons = "\x1b[38";
    for (int i = 0; i < 40; ++i) colons += ":2";
    feed_all(t, colons + "mB\x1b[0m");
    EXPECT_EQ(cell_at(t, 0, 1).text(), "B");
    // A parameter of many digits stays a large number: the cursor goes as far as it can.
    feed_all(t, "\x1b[2;1H\x1b[99999999999999999999999999999999999999CC");
    EXPECT_EQ(t.line_text(1), std::string(39, ' ') + "C");
    // Leading zeros are not digits too many.
    feed_all(t, "\x1b[000000000000000000004;0000000000000000002HD");
    EXPECT_EQ(t.line_text(3), " D");
}

TEST(TermFeed, ColumnModeEraseHomesAndResetsTheScrollRegion) {
    Terminal t(small(30, 6));
    feed_all(t, "old text\r\nmore\x1b[2;4r\x1b[?3h");
    EXPECT_EQ(screen_text(t), "\n\n\n\n\n");
    EXPECT_EQ(t.cursor().row, 0);
    EXPECT_EQ(t.cursor().col, 0);
    EXPECT_EQ(t.cols(), 30); // the size is the view's
    // The scrolling region is the whole screen again: line feeds at the bottom scroll it all.
    feed_all(t, "top\x1b[6;1Hbottom\r\n");
    EXPECT_EQ(t.line_text(4), "bottom");
    EXPECT_EQ(t.line_text(-1), "top");
    feed_all(t, "\x1b[?3;4l"); // among other modes too
    EXPECT_EQ(screen_text(t), "\n\n\n\n\n");
}

TEST(TermFeed, CursorRestoreBringsBackTheCharacterSets) {
    Terminal t(small(30, 4));
    // DEC line drawing in G0, saved with the cursor; ASCII again; restored.
    feed_all(t, "\x1b(0\x1b"
                "7\x1b(B\x1b[1;5Hq\x1b"
                "8q");
    EXPECT_EQ(cell_at(t, 0, 4).text(), "q");
    EXPECT_EQ(cell_at(t, 0, 0).text(), "\xe2\x94\x80"); // U+2500
    // The same through the alternate screen's save and restore, with G1 shifted in.
    feed_all(t, "\x1b[2;1H\x1b)0\x0e\x1b[?1049h\x0fx\x1b[?1049lx");
    EXPECT_EQ(cell_at(t, 1, 0).text(), "\xe2\x94\x82"); // U+2502
}

TEST(TermCells, HalfAWideCharacterLeftBehindShowsAsABlank) {
    Terminal t(small(10, 3));
    // Deleting the first cell of 中 moves its second cell to column 0. Writing over the first
    // cell of 文 leaves its second cell behind, which libvterm counts to the new character.
    feed_all(t, "中x\x1b[1;1H\x1b[P\r\n文y\x1b[2;1Hz");
    std::vector<Cell> row;
    t.line(0, row);
    EXPECT_EQ(row[0].width, 1);
    EXPECT_EQ(row[0].text(), "");
    EXPECT_EQ(row[1].text(), "x");
    EXPECT_EQ(t.line_text(0), " x");
    t.line(1, row);
    EXPECT_EQ(row[0].text(), "z");
    EXPECT_EQ(t.line_text(1), "zy");
    for (size_t col = 0; col + 1 < row.size(); ++col) {
        EXPECT_EQ(row[col].width == 2, row[col + 1].width == 0) << col;
    }
}

TEST(TermAnswers, ARequestSplitBetweenFeedsIsAnsweredWhole) {
    Terminal t(small(20, 4));
    std::string answers;
    t.set_answer_handler([&](std::string_view a) { answers.append(a); });
    // DECRQSS for the graphic rendition, its terminator split between two feeds.
    for (std::string part : {"\x1b[1m\x1bP$", "qm\x1b", "\\"}) {
        t.push(part);
        t.feed(100);
    }
    EXPECT_EQ(answers, "\x1bP1$r1m\x1b\\");
}

TEST(TermFeed, RepeatPrintsThePrecedingCharacterAndNeverHangs) {
    Terminal t(small(10, 4));
    feed_all(t, "ab\x1b[3bc");
    EXPECT_EQ(t.line_text(0), "abbbbc");
    EXPECT_EQ(cell_at(t, 0, 3).text(), "b");
    // libvterm 0.1.4 loops for ever on REP after a character that took no cell.
    feed_all(t, "\r\n\xe2\x80\x8b\x1b[5bok");
    EXPECT_EQ(t.line_text(1).substr(t.line_text(1).size() - 2), "ok");
    Terminal fresh(small(10, 4));
    feed_all(fresh, "\x1b[7bx");
    EXPECT_EQ(fresh.line_text(0), "x");
    // A count past the row repeats at most a row's worth.
    feed_all(t, "\r\n-\x1b[60000b");
    EXPECT_EQ(t.line_text(2), std::string(10, '-'));
    EXPECT_EQ(t.line_text(3), "-");
}

TEST(TermActions, ResetFromTheDeviceLeavesTheAlternateScreenAndReverseVideo) {
    // As after a full-screen program died and the user ran `reset` (it sends ESC c).
    Terminal t(small(20, 4));
    feed_all(t, "before\r\n\x1b[?1049h\x1b[?5hvim's screen\x1b"
                "c");
    EXPECT_FALSE(t.alt_screen());
    EXPECT_EQ(screen_text(t), "\n\n\n");
    EXPECT_EQ(t.cursor().row, 0);
    EXPECT_TRUE(cell_at(t, 3, 19).default_bg); // not in reverse video
    // The shell's output scrolls into the scrollback again.
    feed_all(t, numbered_lines(1, 6));
    EXPECT_EQ(t.history_lines(), 3);
    EXPECT_EQ(t.line_text(-3), "line 1");
}

TEST(TermResize, ACursorSavedBeforeTheScreenShrankComesBackOnIt) {
    // libvterm 0.1.4 restores the saved position as it was and then indexes its rows with it.
    Terminal t(small(40, 20));
    feed_all(t, "\x1b[18;35H\x1b"
                "7");
    t.resize(20, 10);
    feed_all(t, "\x1b[1;1H\x1b"
                "8x");
    EXPECT_EQ(t.line_text(9), std::string(19, ' ') + "x");
    // Through the alternate screen's save, and in origin mode inside a scrolling region.
    feed_all(t, "\x1b[3;5r\x1b[?6h\x1b[3;4H\x1b[?1049h");
    t.resize(20, 4);
    feed_all(t, "\x1b[?1049ly");
    EXPECT_EQ(t.cursor().row, 3);
    EXPECT_EQ(t.line_text(3).back(), 'y');
}

TEST(TermResize, AScrollingRegionLeftBelowTheScreenBecomesTheWholeScreen) {
    // libvterm 0.1.4 keeps the region's top row when the screen gets shorter; a line feed
    // then scrolls a region of negative height.
    Terminal t(small(20, 12));
    feed_all(t, "\x1b[8;12r\x1b[5;3H");
    t.resize(20, 5);
    EXPECT_EQ(t.cursor().row, 4);
    EXPECT_EQ(t.cursor().col, 2);
    feed_all(t, "a\r\nb\r\nc");
    EXPECT_EQ(t.line_text(4), "c");
    EXPECT_EQ(t.line_text(3), "b");
    EXPECT_EQ(t.line_text(2), "  a");
    // The same with the resize in the middle of a sequence: it waits for its end.
    feed_all(t, "\x1b[3;4r");
    t.push("\x1b[1");
    t.feed(3);
    t.resize(20, 2);
    EXPECT_EQ(t.rows(), 5);
    feed_all(t, ";1Hx\r\ny\r\nz");
    EXPECT_EQ(t.rows(), 2);
    EXPECT_EQ(t.line_text(0), "y");
    EXPECT_EQ(t.line_text(1), "z");
}

TEST(TermResize, ACursorAboveTheLinesPushedIntoTheScrollbackStaysOnTheScreen) {
    // libvterm 0.1.4 moves the cursor up with the lines it pushes, past the top row.
    Terminal t(small(20, 10));
    feed_all(t, "\x1b[9;1Hbottom\x1b[1;5H");
    t.resize(20, 2);
    EXPECT_EQ(t.cursor().row, 0);
    EXPECT_EQ(t.cursor().col, 4);
    feed_all(t, "x\x1b[K");
    EXPECT_EQ(t.line_text(0).substr(0, 5), "    x");
}
