/*
 * Feeds a LineCutter text in chunks and compares both the lines it hands to its callback and the
 * bytes it still holds. The cut helpers gather these two results, and reference_cut works out the
 * same pair from the plain rules, one byte at a time. A random text then has to give equal results
 * from both for several chunk sizes. The search for a line end is also tested alone, on short
 * buffers.
 */
#include "session/line_cutter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora::session {
namespace {

// Feeds `chunks` one after the other; returns the lines cut and what stays buffered.
struct Cut {
    std::vector<std::string> lines;
    std::string pending;
};

// The caller owns the cutter, so bytes left from one call are still there in the next. The
// returned lines are those of this call alone, while `pending` is read once, after the last chunk.
Cut cut(const std::vector<std::string>& chunks, LineCutter& cutter) {
    Cut out;
    for (const std::string& chunk : chunks) {
        cutter.feed(chunk, [&](std::span<const uint8_t> line) {
            // Copied with an explicit length, so a zero byte inside a line does not end it early.
            out.lines.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
        });
    }
    out.pending.assign(reinterpret_cast<const char*>(cutter.pending().data()),
                       cutter.pending().size());
    return out;
}

Cut cut(const std::vector<std::string>& chunks) {
    LineCutter cutter;
    return cut(chunks, cutter);
}

struct CutCase {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string pending;
};

TEST(LineCutter, LineEnds) {
    // In "OK\r\n" the CR ends the line and empties the buffer, so the LF then finds nothing and
    // gives "". In "OK\n\r" the CR is the one to find the buffer empty, and it gives no line.
    const std::vector<CutCase> cases = {
        {"CR LF gives the line and an empty line", {"OK\r\n"}, {"OK", ""}, ""},
        {"LF CR gives only the line", {"OK\n\r"}, {"OK"}, ""},
        {"bare LF", {"a\nb\n"}, {"a", "b"}, ""},
        {"bare CR", {"a\rb\r"}, {"a", "b"}, ""},
        {"CR on an empty buffer is ignored", {"\r\r\ra"}, {}, "a"},
        {"LF on an empty buffer is an empty line", {"\n\n"}, {"", ""}, ""},
        {"tail stays buffered", {"x=1\ny="}, {"x=1"}, "y="},
        {"line split over feeds", {"tem", "p=25\n"}, {"temp=25"}, ""},
        {"CR LF split over feeds", {"OK\r", "\nNEXT"}, {"OK", ""}, "NEXT"},
        {"CR after split line", {"ab", "\r"}, {"ab"}, ""},
        {"nothing", {"", ""}, {}, ""},
        {"bytes kept raw", {std::string("\xFF\0z\n", 4)}, {std::string("\xFF\0z", 3)}, ""},
    };
    for (const auto& c : cases) {
        const Cut r = cut(c.chunks);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.pending, c.pending) << c.name;
    }
}

TEST(LineCutter, LongRunsAreCutAt4097Bytes) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);

    // One chunk, and the same bytes in odd-sized pieces: identical result.
    std::vector<std::string> pieces;
    // Twelve pieces hold 3996 bytes, so the cut at 4097 falls 101 bytes into the thirteenth and
    // the rest of that piece must stay pending.
    for (std::size_t i = 0; i < data.size(); i += 333) pieces.push_back(data.substr(i, 333));
    for (const auto& chunks : {std::vector<std::string>{data}, pieces}) {
        const Cut r = cut(chunks);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0], data.substr(0, 4097));
        EXPECT_EQ(r.pending, data.substr(4097));
        EXPECT_EQ(r.pending.size(), 903u);
    }

    // The line is made as the 4097th byte arrives, not later.
    LineCutter cutter;
    // Both calls share one cutter: 4096 bytes give no line yet, and the single byte of the next
    // call completes it.
    EXPECT_TRUE(cut({data.substr(0, 4096)}, cutter).lines.empty());
    const Cut r = cut({data.substr(4096, 1)}, cutter);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].size(), 4097u);
    EXPECT_TRUE(r.pending.empty());

    // A line end right after a full line: CR is ignored, LF gives an empty line.
    EXPECT_EQ(cut({std::string(4097, 'x') + "\r\n"}).lines,
              (std::vector<std::string>{std::string(4097, 'x'), ""}));
    // 4096 bytes and a line end fit in one line.
    EXPECT_EQ(cut({std::string(4096, 'y') + "\r"}).lines,
              (std::vector<std::string>{std::string(4096, 'y')}));
    // 8194 bytes: two full lines, nothing left.
    const Cut two = cut({std::string(8194, 'z')});
    EXPECT_EQ(two.lines.size(), 2u);
    EXPECT_TRUE(two.pending.empty());
}

// The rules taken literally, one byte at a time.
Cut reference_cut(const std::string& data) {
    Cut out;
    for (char c : data) {
        if (c == '\n') {
            out.lines.push_back(out.pending);
            out.pending.clear();
        } else if (c == '\r') {
            if (!out.pending.empty()) out.lines.push_back(out.pending);
            out.pending.clear();
        } else {
            // Tested before the byte is added: with 4096 bytes held, the next ordinary byte
            // becomes the 4097th and leaves with the line. A CR or LF at that point takes a branch
            // above and ends a line of 4096.
            const bool full = out.pending.size() >= 4096;
            out.pending += c;
            if (full) {
                out.lines.push_back(out.pending);
                out.pending.clear();
            }
        }
    }
    return out;
}

TEST(LineCutter, MatchesByteByByteRulesForAnyChunking) {
    // Line ends at every offset of the eight-byte scan, empty lines, and runs past 4097 bytes.
    std::mt19937 rng(7);
    std::string data;
    for (int i = 0; i < 600; ++i) {
        // Every fiftieth round makes a run of 4000 to 9999 bytes, long enough for up to two forced
        // cuts; the others make 0 to 19 bytes. The fixed seed repeats the same text on each run.
        const std::size_t len = i % 50 == 49 ? 4000 + rng() % 6000 : rng() % 20;
        // Values run from 0x20 to 0x7F, so no CR or LF slips into a run.
        for (std::size_t k = 0; k < len; ++k) data += static_cast<char>(0x20 + rng() % 0x60);
        const char* ends[] = {"\r\n", "\n", "\r", "\n\r", "", "\r\r\n\n"};
        data += ends[rng() % 6];
    }
    const Cut expect = reference_cut(data);
    ASSERT_GT(expect.lines.size(), 600u);

    // Pieces of one byte make every line cross feeds, and data.size() gives the whole text in one
    // feed.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), data.size()}) {
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < data.size(); i += piece)
            chunks.push_back(data.substr(i, piece));
        const Cut got = cut(chunks);
        EXPECT_EQ(got.lines, expect.lines) << piece;
        EXPECT_EQ(got.pending, expect.pending) << piece;
    }
}

TEST(LineCutter, ClearDropsUnfinishedLine) {
    LineCutter cutter;
    cut({"partial"}, cutter);
    cutter.clear();
    EXPECT_TRUE(cutter.pending().empty());
    EXPECT_EQ(cut({"new\n"}, cutter).lines, std::vector<std::string>{"new"});
}

// With `at` equal to n no line end is written, so the expected result n also stands for "none
// found", and for an empty buffer that is 0.
TEST(FindLineEnd, EveryOffset) {
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            for (uint8_t end : {uint8_t('\n'), uint8_t('\r')}) {
                std::vector<uint8_t> buf(n, 0x8D); // 0x8D ^ 0x0D = 0x80: a near miss
                if (at < n) buf[at] = end;
                ASSERT_EQ(find_line_end(buf.data(), n), at) << n << " " << at;
            }
        }
    }
}

} // namespace
} // namespace velmora::session
