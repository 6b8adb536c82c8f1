/*
 * Feeds byte streams to a LineCutter in chunks and checks the lines it hands out and what it still
 * holds. The cut helpers gather both into a Cut, whose equality lets a stream fed whole be
 * compared with the same stream fed in pieces. Expected lines come from tables or, for the split
 * and random tests, from reference_lines, which decodes the whole stream first and then applies
 * the line end rules to the text. A cutter carries state from one feed to the next, so tests that
 * pass their own cutter depend on the order of their calls.
 */
#include "text/line_cutter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace velmora::text {
namespace {

using test::hex_of;

// Holds copies of all that one run produced. The three vectors run in parallel: index i is the
// same line as text, as received bytes and as raw bytes.
struct Cut {
    std::vector<std::string> lines; // texts
    std::vector<std::string> bytes; // as received
    std::vector<std::string> raws;  // with the line end and what ended nothing before it
    std::string pending;
    std::string rest; // the bytes held: skipped ones, then the unfinished line's
    // Compares the raw bytes and the held rest too, so two runs that agree on the text but divide
    // the bytes differently are not equal.
    bool operator==(const Cut&) const = default;
    // Everything fed, in order, as the lines and the cutter hold it.
    std::string joined() const {
        std::string all;
        for (const std::string& r : raws) all += r;
        return all + rest;
    }
};

// The caller's cutter is not cleared first, so an unfinished line from an earlier call goes on in
// this one. The result holds just the lines completed during this call, but the pending text and
// rest as they stand after it.
Cut cut(LineCutter& cutter, const std::vector<std::string>& chunks) {
    Cut out;
    for (const std::string& chunk : chunks) {
        cutter.feed(chunk, [&](const Line& line) {
            // Copied inside the callback, so the result does not depend on what the line refers to
            // once the callback has returned.
            out.lines.emplace_back(line.text);
            out.bytes.emplace_back(line.bytes.begin(), line.bytes.end());
            out.raws.emplace_back(line.raw.begin(), line.raw.end());
            // The line's bytes must be a stretch of its raw bytes, in the same memory and not a
            // separate copy.
            EXPECT_GE(line.bytes.data(), line.raw.data());
            EXPECT_LE(line.bytes.data() + line.bytes.size(), line.raw.data() + line.raw.size());
        });
    }
    out.pending = cutter.pending_text();
    // Skipped bytes came before the unfinished line in the stream, so they must go first or
    // joined() would not give the stream back.
    out.rest.assign(cutter.skipped_bytes().begin(), cutter.skipped_bytes().end());
    out.rest.append(cutter.pending_bytes().begin(), cutter.pending_bytes().end());
    return out;
}

// Starts from a fresh cutter, so no state comes from an earlier stream.
Cut cut(Encoding e, const std::vector<std::string>& chunks) {
    LineCutter cutter(e);
    return cut(cutter, chunks);
}

// Low byte first: U+4E2D becomes 2D 4E. A literal passed here ends at its first zero unit, and an
// unpaired surrogate is written as it stands.
std::string le(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// High byte first: U+4E2D becomes 4E 2D.
std::string be(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

// Each chunk is one feed, so where the chunks are divided is part of the case. Text left without a
// line end is expected in pending, not in lines.
struct Case {
    std::string name;
    Encoding encoding;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string pending;
};

// The rules the cases pin down: a CR ends a line that has text and is ignored on an empty one; an
// LF ends a line, even an empty one, unless it directly follows a CR that ended a line. In
// "a\r\r\n" the first CR ends "a", the second is ignored, and the LF no longer follows a CR that
// ended something, so it gives an empty line.
TEST(TextLineCutter, LineEnds) {
    const Encoding u8 = Encoding::Utf8;
    // Byte strings with zeros inside are built with an explicit length, since a plain literal
    // would stop at the first zero. A character left incomplete by a line end becomes U+FFFD and
    // the line end still counts; in GB18030, 81 30 before an LF gives U+FFFD and then the digit 0
    // as text.
    const std::vector<Case> cases = {
        {"CR LF is one line end", u8, {"OK\r\nNEXT\r\n"}, {"OK", "NEXT"}, ""},
        {"CR LF split over reads", u8, {"OK\r", "\nNEXT"}, {"OK"}, "NEXT"},
        {"blank lines in CR LF", u8, {"A\r\n\r\n\r\nB\r\n"}, {"A", "", "", "B"}, ""},
        {"LF CR gives only the line", u8, {"OK\n\r"}, {"OK"}, ""},
        {"LF CR LF CR", u8, {"a\n\rb\n\r"}, {"a", "b"}, ""},
        {"lone LF", u8, {"a\nb\n\n"}, {"a", "b", ""}, ""},
        {"lone CR", u8, {"a\rb\r"}, {"a", "b"}, ""},
        {"CR on an empty line is ignored", u8, {"\r\r\ra"}, {}, "a"},
        {"LF after CR then text", u8, {"a\r", "b\n"}, {"a", "b"}, ""},
        {"CR CR LF", u8, {"a\r\r\n"}, {"a", ""}, ""},
        {"a character between CR and LF", u8, {"a\r", "\xFF\n"}, {"a", "\xEF\xBF\xBD"}, ""},
        {"split character", u8, {"温\xE5", "\xBA\xA6\n"}, {"温度"}, ""},
        {"bad bytes before the end", u8, {"\xE5\xBA\r\n"}, {"\xEF\xBF\xBD"}, ""},
        {"GBK", Encoding::Gb18030, {"\xCE\xC2\xB6\xC8=25\r\n\xD5\xFD"}, {"温度=25"}, "正"},
        {"GB18030 digit cut by a line end",
         Encoding::Gb18030,
         {"\x81\x30\n"},
         {"\xEF\xBF\xBD"
          "0"},
         ""},
        {"Big5 lead cut by a line end", Encoding::Big5, {"\xA4\r\n"}, {"\xEF\xBF\xBD"}, ""},
        {"UTF-16LE", Encoding::Utf16Le, {le(u"温度\r\nOK\n")}, {"温度", "OK"}, ""},
        {"UTF-16BE", Encoding::Utf16Be, {be(u"温度\r\nOK\r")}, {"温度", "OK"}, ""},
        {"UTF-16LE: 0A as a high byte is no line end",
         Encoding::Utf16Le,
         {le(u"\u0A0A\u0D0D\u0A00x\n")},
         {"\u0A0A\u0D0D\u0A00x"},
         ""},
        {"UTF-16BE: 0A as a low byte of another unit",
         Encoding::Utf16Be,
         {be(u"\u010A\u0A0D.\n")},
         {"\u010A\u0A0D."},
         ""},
        {"UTF-16LE line end split over reads",
         Encoding::Utf16Le,
         {std::string("a\x00\x0A", 3), std::string("\x00"
                                                   "b\x00",
                                                   3)},
         {"a"},
         "b"},
        {"UTF-16BE CR LF split in the middle",
         Encoding::Utf16Be,
         {std::string("\x00"
                      "a\x00\x0D\x00",
                      5),
          std::string("\x0A\x00"
                      "b",
                      3)},
         {"a"},
         "b"},
        {"UTF-16LE surrogate cut by a line end",
         Encoding::Utf16Le,
         {std::string("\x3D\xD8\x0A\x00", 4)},
         {"\xEF\xBF\xBD"},
         ""},
        {"UTF-16 odd byte: the next unit is counted from it",
         Encoding::Utf16Le,
         {std::string("\x41", 1), std::string("\x00\x0A\x00", 3)},
         {"A"},
         ""},
    };
    for (const Case& c : cases) {
        const Cut r = cut(c.encoding, c.chunks);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.pending, c.pending) << c.name;
    }
}

TEST(TextLineCutter, EachLineKeepsItsBytes) {
    // What the Debug log's hex view shows: the bytes as received, never the text re-encoded.
    const Cut r = cut(Encoding::Gb18030, {"\xCE\xC2\xB6", "\xC8\xFF\r", "\n\x81\x30\n"});
    // Stops here on a wrong count, as the lines below index into the vectors.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "温度\xEF\xBF\xBD");
    EXPECT_EQ(hex_of(r.bytes[0]), "CEC2B6C8FF");
    // The LF that opened this chunk belongs to the CR before it and is not among the line's bytes.
    // The text would be U+FFFD and "0", but the bytes remain 81 30.
    EXPECT_EQ(hex_of(r.bytes[1]), "8130");
    const Cut w = cut(Encoding::Utf16Le, {le(u"温\r\n"), le(u"x\n")});
    ASSERT_EQ(w.bytes.size(), 2u);
    EXPECT_EQ(hex_of(w.bytes[0]), "296E") << "the line end's two bytes are left out";
    EXPECT_EQ(hex_of(w.bytes[1]), "7800");
}

// The raw bytes of each line: what ended no line before it, the line, its own end. Joined,
// they and what the cutter holds are the stream, so lines can be cut again from them.
TEST(TextLineCutter, RawBytesPartitionTheStream) {
    // Here rest is the skipped bytes followed by the pending ones, so a final LF that completed a
    // CR LF shows up in it.
    struct Raw {
        const char* name;
        Encoding encoding;
        std::vector<std::string> chunks;
        std::vector<std::string> raws;
        std::string rest;
    };
    // A byte that ends nothing is carried to the front of the next line's raw bytes.
    // "OK\r\nNEXT\r\n" gives "OK\r" and "\nNEXT\r", and the last LF waits for a line that has not
    // come.
    const std::vector<Raw> cases = {
        {"CR LF: the LF goes with the next line",
         Encoding::Utf8,
         {"OK\r\nNEXT\r\n"},
         {"OK\r", "\nNEXT\r"},
         "\n"},
        {"CR LF split over reads", Encoding::Utf8, {"OK\r", "\nN"}, {"OK\r"}, "\nN"},
        {"CRs on empty lines", Encoding::Utf8, {"\r\r\ra\n"}, {"\r\r\ra\n"}, ""},
        {"LF CR", Encoding::Utf8, {"a\n\rb\n"}, {"a\n", "\rb\n"}, ""},
        {"a line at the limit has no end",
         Encoding::Utf8,
         {std::string(4098, 'x')},
         {std::string(4097, 'x')},
         "x"},
        {"UTF-16LE CR LF", Encoding::Utf16Le, {le(u"a\r\nb\n")}, {le(u"a\r"), le(u"\nb\n")}, ""},
    };
    for (const Raw& c : cases) {
        SCOPED_TRACE(c.name);
        const Cut r = cut(c.encoding, c.chunks);
        EXPECT_EQ(r.raws, c.raws);
        EXPECT_EQ(r.rest, c.rest);
    }
    // A run of line ends that end nothing, longer than a line: the older ones are forgotten.
    const Cut run = cut(Encoding::Utf8, {"a\r" + std::string(10000, '\r') + "b\n"});
    ASSERT_EQ(run.raws.size(), 2u);
    // The bound allows a few bytes over a full line; the check after it shows that the newest
    // bytes are the ones kept.
    EXPECT_LE(run.raws[1].size(), LineCutter::max_line + 3);
    EXPECT_EQ(run.raws[1].substr(run.raws[1].size() - 2), "b\n");
}

// The lines of `bytes` by the rules, from its one-shot decoding (no line reaches the limit).
std::vector<std::string> reference_lines(Encoding e, const std::string& bytes) {
    // Decoding first means the loop sees characters, so a 0A that is half of a UTF-16 unit cannot
    // pass for a line end. Text after the last line end is not returned.
    const std::string text = decode(e, bytes);
    std::vector<std::string> lines;
    std::string line;
    bool after_cr = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            // Read before after_cr is updated, since the LF of a CR LF is recognised by the state
            // the CR left behind.
            const bool skip = line.empty() && (c == '\r' || after_cr);
            // Must come before line.clear(): a CR on an empty line ended nothing, so an LF after
            // it has to count as a line end of its own.
            after_cr = c == '\r' && !line.empty();
            if (!skip) lines.push_back(line);
            line.clear();
            if (skip) after_cr = false;
            continue;
        }
        line += c;
        after_cr = false;
    }
    return lines;
}

// The streams mix whole and broken characters with runs of line ends, so that some cut falls
// inside each of them. Both UTF-16 streams close with an unpaired surrogate, a line end and one
// odd byte.
TEST(TextLineCutter, EveryReadSplitGivesTheSameLines) {
    const std::vector<std::pair<Encoding, std::string>> streams = {
        {Encoding::Utf8, "温度=25\r\n\xE4\xB8\r\n\n\rOK\r\r\nx\xF0\x9F\x98\x80\n\rtail"},
        {Encoding::Gb18030, "\xCE\xC2\r\n\x81\x30\x81\r\x80\n\n\x81\n\x90\x30\x81\x30\r\nt"},
        {Encoding::Big5, "\xA4\xA4\r\n\xA4\n\r\xA3\xE1\r\r\nz"},
        {Encoding::Utf16Le, le(u"温\r\n\n\r\xD83D\xDE00\r") + std::string("\x00\xD8\x0A\x00q", 5)},
        {Encoding::Utf16Be, be(u"温\r\n\n\r\xD83D\xDE00\r") + std::string("\xD8\x00\x00\x0Aq", 5)},
        {Encoding::Latin1, "caf\xE9\r\n\r\n\xFF\r"},
    };
    for (const auto& [e, bytes] : streams) {
        const Cut whole = cut(e, {bytes});
        // The unsplit run is checked against the rules first; after that it can serve as the
        // expected result for the splits.
        EXPECT_EQ(whole.lines, reference_lines(e, bytes)) << encoding_name(e);
        // Both cuts run from 0 to the full size and may coincide, so empty chunks at the start,
        // middle and end are tried as well.
        for (std::size_t a = 0; a <= bytes.size(); ++a) {
            for (std::size_t b = a; b <= bytes.size(); ++b) {
                const Cut pieces =
                    cut(e, {bytes.substr(0, a), bytes.substr(a, b - a), bytes.substr(b)});
                ASSERT_EQ(pieces, whole) << encoding_name(e) << " cut at " << a << ", " << b;
            }
        }
    }
}

TEST(TextLineCutter, LongRunsAreCutAtTheLimit) {
    // 5000 bytes without a line end: one line of 4097 bytes, as before; the rest waits.
    std::string ascii;
    // The repeating alphabet makes a cut that is off by one byte visible, which a run of one
    // letter would not.
    for (int i = 0; i < 5000; ++i) ascii += static_cast<char>('a' + i % 26);
    const Cut r = cut(Encoding::Utf8, {ascii});
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], ascii.substr(0, 4097));
    EXPECT_EQ(r.pending, ascii.substr(4097));
    // The same bytes in odd-sized reads: the same line and the same rest.
    std::vector<std::string> pieces;
    // 12 * 333 = 3996, so the limit falls 101 bytes into the thirteenth read, and the rest of that
    // read must open the next line.
    for (std::size_t i = 0; i < ascii.size(); i += 333) pieces.push_back(ascii.substr(i, 333));
    EXPECT_EQ(cut(Encoding::Utf8, pieces), r);

    // The line is given as its 4097th byte arrives, not later.
    LineCutter at_limit(Encoding::Utf8);
    // The same cutter takes both calls: 4096 bytes give nothing yet, and the single byte of the
    // second call completes the line.
    EXPECT_TRUE(cut(at_limit, {ascii.substr(0, 4096)}).lines.empty());
    const Cut last = cut(at_limit, {ascii.substr(4096, 1)});
    ASSERT_EQ(last.lines.size(), 1u);
    EXPECT_EQ(last.lines[0].size(), 4097u);
    EXPECT_TRUE(last.pending.empty());
    // A line end right after a full line: the CR is on an empty line, the LF gives one.
    EXPECT_EQ(cut(Encoding::Utf8, {std::string(4097, 'x') + "\r\n"}).lines,
              (std::vector<std::string>{std::string(4097, 'x'), ""}));
    // 4096 bytes and a line end fit in one line.
    EXPECT_EQ(cut(Encoding::Utf8, {std::string(4096, 'y') + "\r"}).lines,
              (std::vector<std::string>{std::string(4096, 'y')}));
    // 8194 bytes: two full lines, nothing left.
    const Cut two = cut(Encoding::Utf8, {std::string(8194, 'z')});
    EXPECT_EQ(two.lines.size(), 2u);
    EXPECT_TRUE(two.pending.empty());

    // GBK text: the cut falls inside a character, which comes out whole in the next line.
    std::string gbk = "x";
    std::string text = "x";
    // A character takes two bytes in the stream but three in the expected UTF-8 text, so sizes of
    // bytes and offsets into text differ: 2048 characters are 4096 bytes of one and 6144 of the
    // other.
    for (int i = 0; i < 2100; ++i) {
        gbk += "\xD6\xD0";
        text += "中";
    }
    LineCutter cutter(Encoding::Gb18030);
    const Cut g = cut(cutter, {gbk});
    ASSERT_EQ(g.bytes.size(), 1u);
    EXPECT_EQ(g.bytes[0].size(), 4097u);
    EXPECT_EQ(g.lines[0], text.substr(0, 1 + 2048 * 3)) << "the 2049th character is cut";
    EXPECT_EQ(g.pending, text.substr(1 + 2048 * 3)) << "and comes out whole next";
    EXPECT_EQ(cutter.pending_bytes().size(), gbk.size() - 4097);

    // UTF-16: whole units, 4096 bytes.
    const std::string u16 = le(std::u16string(3000, u'中'));
    // 3000 units are 6000 bytes. The limit of 4097 is odd and would split a unit, so the line
    // stops at 4096 bytes: 2048 units, each three bytes in UTF-8.
    const Cut w = cut(Encoding::Utf16Le, {u16});
    ASSERT_EQ(w.bytes.size(), 1u);
    EXPECT_EQ(w.bytes[0].size(), 4096u);
    EXPECT_EQ(w.lines[0].size(), 2048u * 3);
}

TEST(TextLineCutter, FindsALineEndAtEveryOffsetOfTheScan) {
    // The line end is searched for eight bytes at a time: one at every offset of a word, among
    // bytes that differ from CR and LF only in their top bit (0x8D ^ 0x0D = 0x80: a near miss).
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            for (char end : {'\n', '\r'}) {
                std::string buf(n, '\x8D');
                if (at < n) buf[at] = end;
                const Cut r = cut(Encoding::Utf8, {buf});
                // at == n stands for a buffer without a line end: no line may come out and all n
                // bytes must still be held.
                if (at == n) {
                    ASSERT_TRUE(r.bytes.empty()) << n;
                    ASSERT_EQ(r.rest.size(), n) << n;
                } else if (at > 0) {
                    ASSERT_EQ(r.bytes.size(), 1u) << n << " " << at;
                    ASSERT_EQ(r.bytes[0].size(), at) << n << " " << at;
                }
            }
        }
    }
}

// The cutter keeps the received bytes of the unfinished line, not just its text, so a change of
// encoding can decode them afresh. That may complete lines, which is why set_encoding takes a
// callback.
TEST(TextLineCutter, SwitchingEncodingDecodesTheUnfinishedLineAgain) {
    LineCutter cutter(Encoding::Utf8);
    Cut r = cut(cutter, {"\xCE\xC2\xB6\xC8"});
    EXPECT_EQ(r.pending, "\xEF\xBF\xBD\u00B6") << "CE, then C2 B6, and C8 waits";
    std::vector<std::string> lines;
    cutter.set_encoding(Encoding::Gb18030, [&](const Line& l) { lines.emplace_back(l.text); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(cutter.pending_text(), "温度");
    EXPECT_EQ(hex_of(std::string(cutter.pending_bytes().begin(), cutter.pending_bytes().end())),
              "CEC2B6C8");
    // Bytes that were one line in UTF-16 may hold line ends in another encoding.
    LineCutter wide(Encoding::Utf16Le);
    // In UTF-16LE the bytes 61 0A form the single unit U+0A61 and the third byte waits for its
    // partner, so there is no line end. Read as UTF-8 the same bytes are "a", an LF and "b".
    cut(wide, {std::string("a\x0A"
                           "b",
                           3)});
    wide.set_encoding(Encoding::Utf8, [&](const Line& l) { lines.emplace_back(l.text); });
    EXPECT_EQ(lines, std::vector<std::string>{"a"});
    EXPECT_EQ(wide.pending_text(), "b");
    EXPECT_EQ(wide.encoding(), Encoding::Utf8);
}

TEST(TextLineCutter, ClearDropsTheUnfinishedLineAndTheCr) {
    LineCutter cutter(Encoding::Utf8);
    cut(cutter, {"a\r", "b\xE4"});
    cutter.clear();
    EXPECT_TRUE(cutter.pending_text().empty());
    EXPECT_TRUE(cutter.pending_bytes().empty());
    // After the dropped E4 these two bytes would have completed U+4E2D. On their own each is a bad
    // byte, hence two marks.
    const Cut r = cut(cutter, {"\xB8\xAD\n"});
    EXPECT_EQ(r.lines, std::vector<std::string>{"\xEF\xBF\xBD\xEF\xBF\xBD"})
        << "the held byte went with the line";
}

TEST(TextLineCutter, RandomStreamsInRandomReads) {
    // A fixed seed gives the same streams on each run, so a failure can be repeated.
    std::mt19937 rng(25);
    for (Encoding e : all_encodings) {
        for (int round = 0; round < 200; ++round) {
            std::string bytes(rng() % 200, '\0');
            for (char& c : bytes) {
                const unsigned r = rng() % 10;
                // About one byte in ten is a CR, one an LF and one a zero; the rest are random.
                // The zeros make UTF-16 line ends likely, which need a 00 beside the 0A or 0D.
                c = static_cast<char>(r < 2 ? (r ? '\n' : '\r') : r < 3 ? 0 : rng() % 256);
            }
            const Cut whole = cut(e, {bytes});
            // The streams are under 200 bytes, far below the line limit that reference_lines does
            // not know about.
            ASSERT_EQ(whole.lines, reference_lines(e, bytes)) << encoding_name(e) << hex_of(bytes);
            std::vector<std::string> chunks;
            for (std::size_t i = 0; i < bytes.size();) {
                // A read may be empty, as rng() % 7 can be 0, and is at most 6 bytes long.
                const std::size_t n = std::min<std::size_t>(bytes.size() - i, rng() % 7);
                chunks.push_back(bytes.substr(i, n));
                i += n;
            }
            ASSERT_EQ(cut(e, chunks), whole) << encoding_name(e) << " " << hex_of(bytes);
            // Holds for streams this short; after a very long run of ignored line ends the oldest
            // bytes would be gone.
            ASSERT_EQ(whole.joined(), bytes) << encoding_name(e) << " " << hex_of(bytes);
        }
    }
}

} // namespace
} // namespace velmora::text
