// The filter in front of libvterm's parser: what it passes, what it leaves out and where it
// reports DECCOLM, for inputs cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/sequence_filter.hpp"

using velmora::term::SequenceFilter;
using namespace std::string_literals;

namespace {

// What the filter passes of `in`, fed in pieces of `piece` bytes, with "|" where it reports
// DECCOLM, the character sets to restore in "<>" where it reports a cursor restore and the
// text to repeat (at most 5 times) in "{}" where it defuses a REP, "!" after a full reset and
// "@" where it defuses a cursor position report ("@?" for DEC's form), "?!" where it leaves
// out a request for a setting libvterm cannot answer.
std::string filtered(const std::string& in, size_t piece) {
    SequenceFilter f;
    std::string out;
    for (size_t i = 0; i < in.size(); i += piece) {
        const std::string part = in.substr(i, piece);
        f.filter(
            part.data(), part.size(), [&](const char* p, size_t n) { out.append(p, n); },
            [&](SequenceFilter::Event e) {
                if (e == SequenceFilter::Event::ColumnMode) {
                    out += '|';
                } else if (e == SequenceFilter::Event::CursorRestore) {
                    out += "<";
                    out += f.restore_charsets();
                    out += ">";
                } else if (e == SequenceFilter::Event::Repeat) {
                    out += "{";
                    out += f.repeat_text(5);
                    out += "}";
                } else if (e == SequenceFilter::Event::InvalidRequest) {
                    out += "?!";
                } else if (e == SequenceFilter::Event::CursorReport) {
                    out += f.cursor_report_private() ? "@?" : "@";
                } else {
                    out += "!";
                }
            });
    }
    return out;
}

// A string joined by appending: GCC 12 misreads std::string's operator+ at -O3 (-Wrestrict).
struct Joined {
    std::string s;
    operator std::string() const { return s; }
};
Joined operator+(std::string_view a, const Joined& b) {
    Joined j{std::string(a)};
    j.s += b.s;
    return j;
}
Joined operator+(Joined a, std::string_view b) {
    a.s += b;
    return a;
}
Joined operator+(Joined a, const Joined& b) {
    a.s += b.s;
    return a;
}

// n parameters `each`, separated by ";".
Joined params(int n, const char* each) {
    Joined j;
    for (int i = 0; i < n; ++i) {
        if (i) j.s += ';';
        j.s += each;
    }
    return j;
}

const Joined ascii_sets{"\x1b(B\x1b)B\x1b*B\x1b+B\x0f"};

} // namespace

TEST(SequenceFilter, PassesWhatTheParserCanHoldAndCutsTheRest) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain text 中文\r\n", "plain text 中文\r\n"},
        {"\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
        {"\x1b[" + params(16, "1") + "m", "\x1b[" + params(16, "1") + "m"}, // the limit
        {"\x1b[" + params(17, "1") + "m", "\x1b[" + params(16, "1") + "m"},
        {"\x1b[" + params(40, "22") + "mX", "\x1b[" + params(16, "22") + "mX"},
        {"\x1b[38:2:1:2:3m", "\x1b[38:2:1:2:3m"},
        {"\x1b[?" + params(20, "7") + "h", "\x1b[?" + params(16, "7") + "h"},
        {"\x1b[65535C", "\x1b[65535C"},
        {"\x1b[65536C", "\x1b[6553C"},
        {"\x1b[123456789;2H", "\x1b[12345;2H"},
        {"\x1b[0000000000000000004H", "\x1b[0000000000000000004H"},
        // After the sequence ends, the count starts again.
        {"\x1b[" + params(20, "1") + "m\x1b[" + params(3, "1") + "m",
         "\x1b[" + params(16, "1") + "m\x1b[" + params(3, "1") + "m"},
        // Semicolons in text, in strings and after an aborted sequence are not parameters.
        {";;;;;;;;;;;;;;;;;;;;", ";;;;;;;;;;;;;;;;;;;;"},
        {"\x1b]0;" + params(30, "t") + "\x07", "\x1b]0;" + params(30, "t") + "\x07"},
        {"\x1bP" + params(30, "d") + "\x1b\\", "\x1bP" + params(30, "d") + "\x1b\\"},
        {"\x1b[1;1\x18" + params(30, "x"), "\x1b[1;1\x18" + params(30, "x")},
        {"\x1b[1;\x1b[" + params(20, "2") + "m", "\x1b[1;\x1b[" + params(16, "2") + "m"},
        // Controls inside a sequence run without ending it.
        {"\x1b[" + params(10, "1") + "\r;" + params(10, "1") + "m",
         "\x1b[" + params(10, "1") + "\r;" + params(6, "1") + "m"},
        // DECCOLM, alone or among other modes; not without "?", nor DECSCLM or mode 13.
        {"\x1b[?3h", "\x1b[?3h|"},
        {"\x1b[?3lA", "\x1b[?3l|A"},
        {"\x1b[?7;3;4l", "\x1b[?7;3;4l|"},
        {"\x1b[3h\x1b[?4h\x1b[?13h\x1b[?30h\x1b[?3$p",
         "\x1b[3h\x1b[?4h\x1b[?13h\x1b[?30h\x1b[?3$p"},
        // A cursor restore brings back the character sets saved with the cursor.
        {"\x1b(0\x1b"
         "7\x1b(B\x1b"
         "8",
         "\x1b(0\x1b"
         "7\x1b(B\x1b"
         "8<\x1b(0\x1b)B\x1b*B\x1b+B\x0f>"},
        {"\x1b)0\x0e\x1b"
         "7\x0f\x1b)B\x1b"
         "8",
         "\x1b)0\x0e\x1b"
         "7\x0f\x1b)B\x1b"
         "8<\x1b(B\x1b)0\x1b*B\x1b+B\x0e>"},
        {"\x1b+0\x1bo\x1b"
         "7\x1bn\x1b"
         "8",
         "\x1b+0\x1bo\x1b"
         "7\x1bn\x1b"
         "8<\x1b(B\x1b)B\x1b*B\x1b+0\x1bo>"},
        {"\x1b(0\x1b[?1049h\x1b(B\x1b[?1049l",
         "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049l<\x1b(0\x1b)B\x1b*B\x1b+B\x0f>"},
        {"\x1b(0\x1b[?1048h\x1b(A\x1b[?1048l",
         "\x1b(0\x1b[?1048h\x1b(A\x1b[?1048l<\x1b(0\x1b)B\x1b*B\x1b+B\x0f>"},
        {"\x1b(0\x1b[?1049;3l", "\x1b(0\x1b[?1049;3l|<" + ascii_sets + ">"},
        {"\x1b"
         "8",
         "\x1b"
         "8<" +
             ascii_sets + ">"}, // nothing saved yet
        {"\x1b(0\x1b"
         "7\x1b"
         "c\x1b"
         "8",
         "\x1b(0\x1b"
         "7\x1b"
         "c!\x1b"
         "8<" +
             ascii_sets + ">"},                         // RIS
        {"\x1b#8\x1b[8m\x1b(8", "\x1b#8\x1b[8m\x1b(8"}, // DECALN, SGR 8, a designation
        // REP gets a final byte the parser ignores; the text to repeat comes from the filter.
        {"ab\x1b[3b", "ab\x1b[3~{bbb}"},
        {"x\x1b[b", "x\x1b[~{x}"},
        {"x\x1b[0b", "x\x1b[0~{x}"},
        {"\x1b[9b", "\x1b[9~{}"}, // nothing printed yet
        {"中\r\n\x1b[2b", "中\r\n\x1b[2~{中中}"},
        {"q\x1b[1;31m\x1b[65535b", "q\x1b[1;31m\x1b[65535~{qqqqq}"},
        {"a\x1b[?5b\x1b[5 b\x1b]0;t\x07", "a\x1b[?5b\x1b[5 b\x1b]0;t\x07"}, // not REP
        // Requests for settings: those libvterm answers pass, the others become an empty DCS.
        {"\x1bP$qm\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x1b\\\x1bP$qr\x07\x1bP$qs\x1b\\",
         "\x1bP$qm\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x1b\\\x1bP$qr\x07\x1bP$qs\x1b\\"},
        {"\x1bP$q\x00m\x1b\\"s, "\x1bP$q\x00m\x1b\\"s}, // NUL is not part of it
        {"\x1bP$qx\x1b\\", "\x1bP\x1b\\?!"},
        {"\x1bP$q\"p\x07", "\x1bP\x1b\\?!"},
        {"\x1bP$q\x1b\\", "\x1bP\x1b\\?!"},
        {"\x1bP$qmm\x1b\\", "\x1bP\x1b\\?!"},
        {"\x1bP$qx\x1b\x0b\x0b\\", "\x1bP\x1b\\?!"},          // controls run inside the terminator
        {"\x1bP$qx\x18", "\x1bP$qx\x18"},                     // cancelled: never run
        {"\x1bPq#0;2;0;0;0\x1b\\", "\x1bPq#0;2;0;0;0\x1b\\"}, // other strings pass
        {"\x1b]2;$qx\x07", "\x1b]2;$qx\x07"},
        {"\x1bPold\x1bP$qx\x1b\\", "\x1bPold\x1bP\x1b\\?!"}, // a string begun inside another
        {"\x1b]0;t\x1bP$qm\x1b\\", "\x1b]0;t\x1bP$qm\x1b\\"},
        // Text reaches the parser as whole UTF-8 characters; one cut short is U+FFFD.
        {"a\xe4\x1b[mb", "a\xef\xbf\xbd\x1b[mb"},
        {"\xe4\xb8z\xe4\rx", "\xef\xbf\xbdz\xef\xbf\xbd\rx"},
        {"\x80\xfe\xff.\xf8\x88\x80\x80\x80.", "\x80\xfe\xff.\xf8\x88\x80\x80\x80."},
        {"中文😀", "中文😀"},
        {"\xe4\xb8\xad\xad", "\xe4\xb8\xad\xad"}, // a stray byte after a whole one
        // The cursor position report is answered by the terminal, not the parser.
        {"\x1b[6n", "\x1b[6~@"},
        {"\x1b[?6n", "\x1b[?6~@?"},
        {"\x1b[5n\x1b[>6n\x1b[6;1n\x1b[16n", "\x1b[5n\x1b[>6n\x1b[6;1n\x1b[16n"},
        {"\x1b]0;\x1b"
         "7 \x07\x1b"
         "8",
         "\x1b]0;\x1b"
         "7 \x07\x1b"
         "8<" +
             ascii_sets + ">"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {c.in.size(), size_t{1}, size_t{3}}) {
            EXPECT_EQ(filtered(c.in, piece), c.out) << "piece " << piece << ": " << c.in;
        }
    }
}

TEST(SequenceFilter, StringsReachTheParserWholeWithTheirEnd) {
    // libvterm keeps only the part of a string in its last write, and reads past its input
    // when ESC and backslash of the terminator come in different writes.
    SequenceFilter f;
    std::vector<std::string> runs;
    auto feed = [&](const std::string& part) {
        f.filter(
            part.data(), part.size(), [&](const char* p, size_t n) { runs.emplace_back(p, n); },
            [](SequenceFilter::Event) {});
    };
    feed("a\x1bP$");
    feed("qm\x1b");
    feed("\\b\x1b]2;ti");
    feed("tle\x07");
    const std::vector<std::string> want = {"a\x1bP", "$qm\x1b\\", "b\x1b]", "2;title\x07"};
    EXPECT_EQ(runs, want);
    // A string too long to hold reaches the parser empty; one that fits, whole.
    runs.clear();
    const std::string fits(SequenceFilter::max_string - 2, 'x');
    feed("\x1bP" + fits);
    feed("\x1b");
    feed("\\");
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back(), fits + "\x1b\\");
    runs.clear();
    feed("\x1bP" + fits + "yy$qx");
    feed("\x1b\\z");
    const std::vector<std::string> cut = {"\x1bP", "\x1b\\", "z"};
    EXPECT_EQ(runs, cut);
    runs.clear();
    feed("\x1b]" + fits + "yy\x1b[1m"); // left for a new sequence
    const std::vector<std::string> left = {"\x1b]", "\x1b[", "1m"};
    EXPECT_EQ(runs, left);
}

TEST(SequenceFilter, ACharacterSplitBetweenInputsReachesTheParserWhole) {
    SequenceFilter f;
    std::vector<std::string> runs;
    auto feed = [&](const std::string& part) {
        f.filter(
            part.data(), part.size(), [&](const char* p, size_t n) { runs.emplace_back(p, n); },
            [](SequenceFilter::Event) {});
    };
    feed("ab\xf0\x9f");
    feed("\x98");
    feed("\x80"
         "cd\xe4");
    feed("\x1b[m");
    const std::vector<std::string> want = {"ab", "\xf0\x9f\x98\x80", "cd", "\xef\xbf\xbd",
                                           "\x1b[m"};
    EXPECT_EQ(runs, want);
    EXPECT_EQ((f.filter(
                   "\x1b[3b", 5, [](const char*, size_t) {}, [](SequenceFilter::Event) {}),
               f.repeat_text(3)),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}
