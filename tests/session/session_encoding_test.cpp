// The device's own text through a session: received bytes decoded in the session's encoding
// in both logs, the numbers and the plot; the bytes kept with every entry and shown by both
// hex views; the logs made again from those bytes when the encoding or "ANSI颜色" changes;
// colours and other escapes; the Debug log's unfinished line. Bytes are handed to the event
// pump's steps directly, so these run wherever the session library builds (under Wine too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/session.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
using velmora::text::Encoding;

namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> bodies(const Log& log) {
    std::vector<std::string> out;
    for (const auto& e : log) out.push_back(e.body);
    return out;
}

std::string bytes_text(const LogEntry& e) {
    return std::string(e.bytes.begin(), e.bytes.end());
}

// "温度=25.3℃ 正常" as GBK firmware prints it, and the same line in the other encodings.
const std::string gbk_line = "\xCE\xC2\xB6\xC8=25.3\xA1\xE6 \xD5\xFD\xB3\xA3";
const std::string text_line = "温度=25.3℃ 正常";

} // namespace

// Every encoding reads its own bytes in both logs, with the line ends its units make; the
// numbers come from the decoded text; each entry keeps the bytes it was made from.
TEST(SessionEncoding, EachEncodingReadsItsOwnBytesInBothLogsAndThePlot) {
    struct Case {
        Encoding encoding;
        std::string bytes; // one line and its end, as the device sends it
        std::string line;  // the Debug entry (without the numbers)
        size_t end;        // bytes of the line end
    } cases[] = {
        {Encoding::Utf8, text_line + "\r\n", text_line, 2},
        {Encoding::Gb18030, gbk_line + "\r\n", text_line, 2},
        {Encoding::Big5, "\xB7\xC5\xAB\xD7=25.3\r\n", "溫度=25.3", 2},
        {Encoding::Utf16Le,
         std::string("\x29\x6E\xA6\x5E=\x00"
                     "2\x00"
                     "5\x00.\x00"
                     "3\x00\r\x00\n\x00",
                     18),
         "温度=25.3", 4},
        {Encoding::Utf16Be,
         std::string("\x6E\x29\x5E\xA6\x00=\x00"
                     "2\x00"
                     "5\x00.\x00"
                     "3\x00\n",
                     16),
         "温度=25.3", 2},
        {Encoding::Latin1, "T\xB0=25.3\n", "T°=25.3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::config::stored_text(c.encoding));
        ManualClock clock;
        Session s(0, SessionContext{&clock, {}});
        s.settings.encoding = c.encoding;
        s.settings.dbg_parse = true;
        // Fed one byte at a time: characters and line ends split between reads come out whole.
        for (char b : c.bytes) s.on_received(bytes_of(std::string(1, b)));
        ASSERT_EQ(s.log().debug().size(), 1u);
        const LogEntry& line = s.log().debug()[0];
        EXPECT_EQ(line.body, c.line + "   => [25.3]");
        // The entry keeps its bytes and the line end as far as it came (the LF of a CR LF
        // that comes in a later read goes with the next line's bytes).
        const std::span<const uint8_t> shown = line.line_bytes();
        EXPECT_EQ(std::string(shown.begin(), shown.end()),
                  c.bytes.substr(0, c.bytes.size() - c.end));
        EXPECT_EQ(c.bytes.rfind(bytes_text(line), 0), 0u) << "a beginning of the stream";
        EXPECT_GT(line.bytes.size(), shown.size());
        std::string monitor_text, monitor_bytes;
        for (const auto& e : s.log().monitor()) {
            monitor_text += e.body;
            monitor_bytes += bytes_text(e);
        }
        EXPECT_EQ(monitor_bytes, c.bytes);
        EXPECT_NE(monitor_text.find(c.line), std::string::npos) << monitor_text;
        EXPECT_EQ(monitor_text.find("\xEF\xBF\xBD"), std::string::npos) << monitor_text;
        ASSERT_EQ(s.plot().series().channels().size(), 1u);
        EXPECT_EQ(s.plot().series().channels()[0].points().back().v, 25.3);
    }
}

// Text received under the wrong choice reads right once the encoding is switched: both logs
// are made again from the kept bytes, the Debug log's lines cut again (UTF-16 cuts them at
// other places than UTF-8); the hex switches still act on new entries only.
TEST(SessionEncoding, SwitchingTheEncodingMakesBothLogsAgainFromTheirBytes) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.on_received(bytes_of(gbk_line.substr(0, 3)));
    s.on_received(bytes_of(gbk_line.substr(3) + "\r\nOK\n"));
    ASSERT_EQ(s.log().debug().size(), 2u);
    EXPECT_NE(s.log().debug()[0].body.find("\xEF\xBF\xBD"), std::string::npos)
        << "GBK bytes read as UTF-8 are no characters";

    s.settings.encoding = Encoding::Gb18030;
    s.service();
    EXPECT_EQ(bodies(s.log().debug()), (std::vector<std::string>{text_line, "OK"}));
    std::string monitor_text;
    for (const auto& e : s.log().monitor()) monitor_text += e.body;
    EXPECT_EQ(monitor_text, text_line + "\r\nOK\n") << "the character split between reads too";

    // New entries in hex; the old ones keep their text, and a later switch keeps both forms.
    s.settings.dbg_hex = true;
    s.on_received(bytes_of("\xD5\xFD\n"));
    s.settings.encoding = Encoding::Latin1;
    s.service();
    EXPECT_EQ(bodies(s.log().debug()),
              (std::vector<std::string>{"ÎÂ¶È=25.3¡æ Õý³£", "OK", "D5 FD"}));

    // UTF-16LE: the bytes "A\0\n\0" hold one line where UTF-8 saw two.
    Session u(0, SessionContext{&clock, {}});
    u.on_received(bytes_of(std::string("A\0\n\0B\0\n\0", 8)));
    ASSERT_EQ(u.log().debug().size(), 2u);
    u.settings.encoding = Encoding::Utf16Le;
    u.service();
    EXPECT_EQ(bodies(u.log().debug()), (std::vector<std::string>{"A", "B"}));
    u.settings.encoding = Encoding::Utf8;
    u.service();
    EXPECT_EQ(u.log().debug().size(), 2u);
    EXPECT_EQ(u.log().debug()[0].body, "A\\x00") << "NUL shows as its mark";
}

// Colours of ESP-IDF-style lines become runs of the text; every other escape is left out of
// the text, the numbers and the saved log; off, ESC shows as its mark. Switching re-shapes the
// entries already there.
TEST(SessionEncoding, AnsiColoursAndOtherEscapes) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.settings.dbg_parse = true;
    const std::string colored = "\x1B[0;32mI (123) main: ok\x1B[0m\x1B[K\r\n";
    // Split inside the sequences.
    s.on_received(bytes_of(colored.substr(0, 4)));
    s.on_received(bytes_of(colored.substr(4, 22)));
    s.on_received(bytes_of(colored.substr(26)));
    ASSERT_EQ(s.log().debug().size(), 1u);
    const LogEntry& e = s.log().debug()[0];
    EXPECT_EQ(e.body, "I (123) main: ok   => [123]");
    ASSERT_FALSE(e.runs.empty());
    EXPECT_EQ(e.runs[0].begin, 0u);
    EXPECT_TRUE(e.runs[0].style.has_fg);
    EXPECT_GT(e.runs[0].style.fg.g, e.runs[0].style.fg.r) << "green";
    EXPECT_GT(e.runs[0].style.fg.g, e.runs[0].style.fg.b);
    // The program's annotation and the text after the reset are in the default colour.
    EXPECT_TRUE(e.runs.back().style.is_default());
    EXPECT_LE(e.runs.back().begin, std::string("I (123) main: ok").size());
    const std::string saved = s.log().render_monitor();
    EXPECT_EQ(saved.find('\x1B'), std::string::npos) << saved;
    EXPECT_NE(saved.find("I (123) main: ok"), std::string::npos) << saved;

    s.settings.ansi = false;
    s.service();
    // The numbers are those of the text as shown: the sequences' parameters are text now, but
    // the mark \x1B is no number 1.
    EXPECT_EQ(s.log().debug()[0].body,
              "\\x1B[0;32mI (123) main: ok\\x1B[0m\\x1B[K   => [0, 32, 123, 0]");
    EXPECT_EQ(bytes_text(s.log().debug()[0]), colored.substr(0, colored.size() - 1));
    s.settings.ansi = true;
    s.service();
    EXPECT_EQ(s.log().debug()[0].body, "I (123) main: ok   => [123]");

    // Control characters other than TAB, CR and LF show as marks, never as U+FFFD.
    s.settings.dbg_parse = false;
    s.on_received(bytes_of("a\x07\tb\x7F\xFF\n"));
    EXPECT_EQ(s.log().debug().back().body, "a\\x07\tb\\x7F\xEF\xBF\xBD");
}

// A line without its end shows at once as the Debug log's unfinished row, stamped with its
// first byte's time, and becomes an ordinary entry with that stamp when its end comes.
TEST(SessionEncoding, UnfinishedLineShowsAtOnceAndEndsAsAnEntry) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    EXPECT_FALSE(s.log().unfinished());
    clock.advance(1500ms);
    s.on_received(bytes_of("login"));
    ASSERT_TRUE(s.log().unfinished());
    EXPECT_EQ(s.log().unfinished()->body, "login");
    const std::string first = s.log().unfinished()->time;
    EXPECT_EQ(first, "00:00:01.500");
    clock.advance(40s);
    s.on_received(bytes_of(": "));
    ASSERT_TRUE(s.log().unfinished());
    EXPECT_EQ(s.log().unfinished()->body, "login: ");
    EXPECT_EQ(s.log().unfinished()->time, first);
    EXPECT_TRUE(s.log().debug().empty());

    s.on_received(bytes_of("root\r"));
    EXPECT_FALSE(s.log().unfinished());
    ASSERT_EQ(s.log().debug().size(), 1u);
    EXPECT_EQ(s.log().debug()[0].body, "login: root");
    s.on_received(bytes_of("\n"));
    EXPECT_FALSE(s.log().unfinished()) << "the LF of a CR LF begins no line";
    EXPECT_EQ(s.log().debug().size(), 1u);

    // Paused: no row; "清空收发区" takes the row away with the entries.
    s.on_received(bytes_of("abc"));
    s.log().set_paused(true);
    EXPECT_FALSE(s.log().unfinished());
    s.log().set_paused(false);
    ASSERT_TRUE(s.log().unfinished());
    s.clear_debug_log();
    EXPECT_FALSE(s.log().unfinished());
    s.on_received(bytes_of("d\n"));
    EXPECT_EQ(s.log().debug().back().body, "d");
}
