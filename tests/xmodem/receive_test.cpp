// The receiver against a scripted sender, in virtual time, and the two deadline reads.
#include "scripted_link.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace velmora::xmodem::test {
namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// `tail` must not exceed the frame's size: the unsigned subtraction would wrap to a huge size.
Bytes cut(Bytes frame, size_t tail) {
    frame.resize(frame.size() - tail);
    return frame;
}

Bytes with_bad_crc(Bytes frame) {
    // The last byte is the low half of the CRC. Flipping one bit there leaves length, header and
    // data as they were, so only the CRC comparison can reject the frame.
    frame.back() ^= 0x01;
    return frame;
}

Bytes with_checksum_trailer(uint8_t number, const Bytes& data, uint8_t second) {
    Bytes frame = make_block(number, data);
    // make_block() ends in two CRC bytes; these go, and the sum is taken over what follows the
    // three header bytes SOH, number and complement, so the frame is again 133 bytes long.
    frame.resize(frame.size() - 2);
    frame.push_back(checksum8(std::span(frame).subspan(3)));
    frame.push_back(second); // the receiver always takes two trailer bytes
    return frame;
}

const Bytes d1 = velmora::test::random_bytes(128, 11);
const Bytes d2 = velmora::test::random_bytes(128, 12);
const Bytes d3 = velmora::test::random_bytes(128, 13);
const Bytes big = velmora::test::random_bytes(1024, 14);

// One run of the receiver: a test scripts `link` first, then calls go(), which returns when the
// transfer ends and leaves outcome and progress here. Until then `result` holds an error, so a run
// that was never started can't pass for a success.
struct Receiving {
    ScriptedLink link;
    std::atomic<bool> cancel{false};
    std::vector<uint64_t> progress;
    XmodemResult<Bytes> result = XmodemError::Cancelled;

    void go() {
        result = xmodem_receive(link, cancel, [this](uint64_t done, uint64_t total) {
            // XMODEM never announces a length, so the receiver has no total to report and passes
            // 0.
            EXPECT_EQ(total, 0u);
            progress.push_back(done);
        });
    }
};

// --- the whole stream is there from the start -----------------------------------------

TEST(XmodemReceive, Streams) {
    // Each row pairs a stream with the replies it must cause. Three good blocks need four ACKs,
    // the last one for EOT. A repeat is acknowledged too, since the sender may have missed the
    // first ACK, but adds neither data nor progress. Silence between blocks ends without CAN,
    // while a stream that stops inside a block is answered with CAN CAN.
    struct Case {
        const char* name;
        Bytes stream;
        std::optional<XmodemError::Kind> error;
        Bytes data;    // when it succeeds
        Bytes answers; // everything written after the opening C
        std::vector<uint64_t> progress;
    } cases[] = {
        {"three blocks",
         cat({make_block(1, d1), make_block(2, d2), make_block(3, d3), {EOT}}),
         {},
         cat({d1, d2, d3}),
         {ACK, ACK, ACK, ACK},
         {128, 256, 384}},
        {"no block", {EOT}, {}, {}, {ACK}, {}},
        {"1K and 128-byte blocks",
         cat({make_block(1, big, true), make_block(2, d1), {EOT}}),
         {},
         cat({big, d1}),
         {ACK, ACK, ACK},
         {1024, 1152}},
        {"checksum trailer",
         cat({with_checksum_trailer(1, d1, 0x00), with_checksum_trailer(2, d2, 0xFF), {EOT}}),
         {},
         cat({d1, d2}),
         {ACK, ACK, ACK},
         {128, 256}},
        {"bad CRC, then good again",
         cat({with_bad_crc(make_block(1, d1)), make_block(1, d1), make_block(2, d2), {EOT}}),
         {},
         cat({d1, d2}),
         {NAK, ACK, ACK, ACK},
         {128, 256}},
        {"bad complement",
         [] {
             Bytes f = make_block(1, d1);
             // The complement of 1 is 0xFE and becomes 0x7E here. The CRC covers only the data and
             // still matches, so it is the header check that has to answer NAK.
             f[2] ^= 0x80;
             return cat({f, make_block(1, d1), {EOT}});
         }(),
         {},
         d1,
         {NAK, ACK, ACK},
         {128}},
        {"repeat is acknowledged and dropped",
         cat({make_block(1, d1), make_block(1, d1), make_block(2, d2), make_block(2, d2), {EOT}}),
         {},
         cat({d1, d2}),
         {ACK, ACK, ACK, ACK, ACK},
         {128, 256}},
        {"block 0 first counts as a repeat",
         cat({make_block(0, d3), make_block(1, d1), {EOT}}),
         {},
         d1,
         {ACK, ACK, ACK},
         {128}},
        {"noise between blocks",
         cat({{'x', 0x00}, make_block(1, d1), {0xFF, ACK}, {EOT}}),
         {},
         d1,
         {ACK, ACK},
         {128}},
        {"block 3 when 2 was expected",
         cat({make_block(1, d1), make_block(3, d3), {EOT}}),
         XmodemError::RetriesExceeded,
         {},
         {ACK, CAN, CAN},
         {128}},
        {"bad block with a wrong number is only rejected",
         cat({make_block(1, d1), with_bad_crc(make_block(7, d3)), make_block(2, d2), {EOT}}),
         {},
         cat({d1, d2}),
         {ACK, NAK, ACK, ACK},
         {128, 256}},
        {"CAN from the sender",
         cat({make_block(1, d1), {CAN, CAN}}),
         XmodemError::Cancelled,
         {},
         {ACK},
         {128}},
        {"silence after a block", make_block(1, d1), XmodemError::Timeout, {}, {ACK}, {128}},
        {"stream ends inside a block",
         cat({make_block(1, d1), Bytes(60, 0x01)}),
         XmodemError::Timeout,
         {},
         {ACK, CAN, CAN},
         {128}},
        {"stream ends inside the header", {SOH, 1}, XmodemError::Timeout, {}, {CAN, CAN}, {}},
        {"stream ends inside the trailer",
         [] {
             Bytes f = make_block(1, d1);
             // 132 of 133 bytes arrive: one trailer byte is there and the other never comes.
             f.pop_back();
             return f;
         }(),
         XmodemError::Timeout,
         {},
         {CAN, CAN},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiving run;
        run.link.deliver(c.stream);
        run.go();
        const Bytes written = run.link.written();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written[0], CRC_REQUEST);
        EXPECT_EQ(Bytes(written.begin() + 1, written.end()), c.answers);
        EXPECT_EQ(run.progress, c.progress);
        if (c.error) {
            ASSERT_FALSE(run.result.ok());
            EXPECT_EQ(run.result.error(), *c.error);
        } else {
            ASSERT_TRUE(run.result.ok()) << run.result.error().text();
            EXPECT_EQ(run.result.value(), c.data);
        }
        // CAN always goes out as one write of two bytes.
        for (auto& w : run.link.writes) {
            // written() joins all writes, so the split between them can only be checked here.
            if (w.bytes[0] == CAN) {
                EXPECT_EQ(w.bytes, (Bytes{CAN, CAN}));
            }
        }
    }
}

TEST(XmodemReceive, ThreeHundredBytesComeBackPadded) {
    // A sender's 300 bytes in 128-byte blocks: the last 84 received bytes are its fill.
    const Bytes file = velmora::test::random_bytes(300, 5);
    Receiving run;
    // `next` lives in the closure and counts the go-aheads seen so far. For 300 bytes, the opening
    // C and the first two ACKs release blocks 1 to 3 (offsets 0, 128 and 256), the third ACK
    // releases EOT because 384 is below 428, and the ACK for EOT finds 512 and sends nothing.
    run.link.on_write = [&, next = size_t{0}](const Bytes& w) mutable {
        if (w != Bytes{CRC_REQUEST} && w != Bytes{ACK}) return;
        if (next * 128 < file.size()) {
            // The last part is bytes 256 to 299, 44 in all; make_block() adds the other 84.
            Bytes part(file.begin() + static_cast<std::ptrdiff_t>(next * 128),
                       file.begin() +
                           static_cast<std::ptrdiff_t>(std::min(file.size(), (next + 1) * 128)));
            run.link.deliver(make_block(static_cast<uint8_t>(next + 1), part), 5ms);
        } else if (next * 128 < file.size() + 128) {
            run.link.deliver({EOT}, 5ms);
        }
        ++next;
    };
    run.go();
    ASSERT_TRUE(run.result.ok());
    const Bytes& got = run.result.value();
    ASSERT_EQ(got.size(), 384u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 300), file);
    EXPECT_EQ(Bytes(got.begin() + 300, got.end()), Bytes(84, FILL));
    EXPECT_EQ(run.progress, (std::vector<uint64_t>{128, 256, 384}));
}

TEST(XmodemReceive, BlockNumbersWrapFrom255To0) {
    Receiving run;
    Bytes expected;
    // Blocks 1 to 255 carry their own number, the 256th carries 0, and the last two carry 1 and 2
    // again. Each payload is made separately, so mistaking the second block 1 for a repeat would
    // lose 128 bytes and fail the comparison.
    for (size_t i = 1; i <= 258; ++i) {
        Bytes d = velmora::test::random_bytes(128, static_cast<uint32_t>(i));
        run.link.deliver(make_block(static_cast<uint8_t>(i % 256), d));
        expected.insert(expected.end(), d.begin(), d.end());
    }
    run.link.deliver({EOT});
    run.go();
    ASSERT_TRUE(run.result.ok()) << run.result.error().text();
    EXPECT_EQ(run.result.value(), expected);
    // 258 blocks and EOT make 259 ACKs.
    EXPECT_EQ(run.link.written(), cat({{CRC_REQUEST}, Bytes(259, ACK)}));
}

// --- deadlines ------------------------------------------------------------------------

TEST(XmodemReceive, SixtySecondsForTheWholeTransfer) {
    struct Case {
        const char* name;
        std::vector<std::pair<Duration, Bytes>> script; // (delay from the start, bytes)
        std::optional<XmodemError::Kind> error;
        // CAN CAN is expected only when the deadline falls inside a block: in the last row 123 of
        // 133 bytes arrive by 59 s. Between blocks the receiver gives up without sending anything.
        bool can; // CAN CAN sent on the way out
    } cases[] = {
        {"silent sender", {}, XmodemError::Timeout, false},
        {"slow but steady",
         {{0s, make_block(1, d1)},
          {20s, make_block(2, d2)},
          {40s, make_block(3, d3)},
          {59s, {EOT}}},
         {},
         false},
        // Progress does not extend the deadline.
        {"fourth block after the deadline",
         {{0s, make_block(1, d1)},
          {20s, make_block(2, d2)},
          {40s, make_block(3, d3)},
          {61s, {EOT}}},
         XmodemError::Timeout,
         false},
        {"block cut off by the deadline",
         {{0s, make_block(1, d1)}, {59s, cut(make_block(2, d2), 10)}},
         XmodemError::Timeout,
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiving run;
        // The clock stands still until go(), so each delay counts from the start. Rows must be in
        // ascending order, because deliver() holds a later call back to the arrival time of the
        // one before.
        for (auto& [at, bytes] : c.script) run.link.deliver(bytes, at);
        run.go();
        if (c.error) {
            ASSERT_FALSE(run.result.ok());
            EXPECT_EQ(run.result.error(), *c.error);
            EXPECT_GE(run.link.elapsed(), 60s);
            // A read begun once the deadline has passed still moves the clock by up to one 20 ms
            // read time-out; 30 ms leaves room for one such read but not for two.
            EXPECT_LT(run.link.elapsed(), 60s + 30ms);
        } else {
            ASSERT_TRUE(run.result.ok());
            EXPECT_EQ(run.result.value(), cat({d1, d2, d3}));
        }
        const Bytes w = run.link.written();
        // The size comes first: a silent sender leaves a single C in `w`, and w.size() - 2 would
        // wrap.
        EXPECT_EQ(w.size() >= 2 && w[w.size() - 1] == CAN && w[w.size() - 2] == CAN, c.can);
    }
}

// --- cancel flag ----------------------------------------------------------------------

TEST(XmodemReceive, CancelFlag) {
    {
        // Seen after the first block: CAN CAN goes out, the rest of the stream is not read.
        Receiving run;
        run.link.deliver(cat({make_block(1, d1), make_block(2, d2), {EOT}}));
        run.link.on_write = [&](const Bytes& w) {
            // Setting the flag from inside the ACK's write makes the moment exact: it is up before
            // the receiver can start its next read.
            if (w == Bytes{ACK}) run.cancel = true;
        };
        run.go();
        EXPECT_EQ(run.result.error(), XmodemError::Cancelled);
        EXPECT_EQ(run.link.written(), (Bytes{CRC_REQUEST, ACK, CAN, CAN}));
        EXPECT_EQ(run.link.pending(), 133u + 1u);
        // The flag belongs to the caller; the receiver must not clear it.
        EXPECT_TRUE(run.cancel);
    }
    {
        // Set before the start: the C still goes out first.
        Receiving run;
        run.cancel = true;
        run.go();
        EXPECT_EQ(run.result.error(), XmodemError::Cancelled);
        EXPECT_EQ(run.link.written(), (Bytes{CRC_REQUEST, CAN, CAN}));
        EXPECT_EQ(run.link.elapsed(), Duration::zero());
    }
    {
        // Set while the sender is silent: the wait runs to the deadline, then Timeout.
        struct CancellingLink : ScriptedLink {
            std::atomic<bool> cancel{false};
            LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override {
                // Raised inside the read, so a check made before waiting has already seen it
                // false. The expected Timeout without CAN CAN shows that the wait itself does not
                // watch the flag.
                cancel = true;
                return ScriptedLink::read(buffer, size, deadline);
            }
        } link;
        auto r = xmodem_receive(link, link.cancel, {});
        EXPECT_EQ(r.error(), XmodemError::Timeout);
        EXPECT_GE(link.elapsed(), 60s);
        EXPECT_EQ(link.written(), Bytes{CRC_REQUEST});
    }
}

// --- port errors ----------------------------------------------------------------------

TEST(XmodemReceive, PortErrors) {
    {
        Receiving run;
        // Even the opening C fails here, and that failure does end the transfer, unlike those of
        // later answers in the last part of this test.
        run.link.write_error = "Broken pipe";
        run.go();
        EXPECT_EQ(run.result.error(), XmodemError::io("Broken pipe"));
    }
    {
        Receiving run;
        run.link.read_error = "Input/output error";
        run.go();
        EXPECT_EQ(run.result.error(), XmodemError::io("Input/output error"));
    }
    {
        // A read failing inside a block.
        struct FailingLink : ScriptedLink {
            // Two bytes get through, SOH and the number; the next read fails. Capping each read at
            // `left` keeps a larger request from running past that point.
            size_t left = 2;
            LinkStatus read(uint8_t* b, size_t n, TimePoint d) override {
                if (left == 0) return LinkStatus::failed("gone");
                auto s = ScriptedLink::read(b, std::min(n, left), d);
                left -= s.count;
                return s;
            }
        } link;
        link.deliver({SOH, 1, 254, 0x00});
        std::atomic<bool> cancel{false};
        auto r = xmodem_receive(link, cancel, {});
        EXPECT_EQ(r.error(), XmodemError::io("gone"));
        // No CAN CAN follows a port failure, though a time-out inside a block sends it.
        EXPECT_EQ(link.written(), Bytes{CRC_REQUEST});
    }
    {
        // Failing answers and flushes are ignored.
        struct MuteLink : ScriptedLink {
            LinkStatus write(const uint8_t* d, size_t n) override {
                // The base call records the write first, so the count includes this one: the
                // opening C succeeds and each write after it reports failure, although its bytes
                // are kept.
                auto s = ScriptedLink::write(d, n);
                return writes.size() > 1 ? LinkStatus::failed("write") : s;
            }
        } link;
        link.flush_error = "flush";
        link.deliver(cat({with_bad_crc(make_block(1, d1)), make_block(1, d1), {EOT}}));
        std::atomic<bool> cancel{false};
        auto r = xmodem_receive(link, cancel, {});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), d1);
    }
}

// --- reads with a deadline ------------------------------------------------------------

TEST(XmodemReads, ByteUntilDeadline) {
    // Every kind of empty read counts as nothing, whatever the link calls it.
    for (auto kind : {LinkStatus::Ok, LinkStatus::TimedOut, LinkStatus::WouldBlock}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScriptedLink link;
        link.no_data_kind = kind;
        // The byte comes at 250 ms, after the first deadline at 200 ms but before the second,
        // which is set from the clock at the second call and so falls at 400 ms or later.
        link.deliver({0x42}, 250ms);
        auto r = read_byte_until(link, link.now() + 200ms);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value().has_value());
        EXPECT_GE(link.elapsed(), 200ms);
        EXPECT_LT(link.elapsed(), 250ms);
        r = read_byte_until(link, link.now() + 200ms);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), std::optional<uint8_t>(0x42));
        EXPECT_EQ(link.elapsed(), 250ms);
    }
    {
        // A deadline already past still looks once.
        ScriptedLink link;
        link.deliver({7});
        auto r = read_byte_until(link, link.now() - 1s);
        EXPECT_EQ(r.value(), std::optional<uint8_t>(7));
    }
    {
        ScriptedLink link;
        link.read_error = "Input/output error";
        auto r = read_byte_until(link, link.now() + 1s);
        EXPECT_EQ(r.error(), XmodemError::io("Input/output error"));
    }
}

TEST(XmodemReads, ExactUntilDeadline) {
    {
        ScriptedLink link;
        // Filling four bytes takes three arrivals: two bytes at once, one at 100 ms and the first
        // of two at 200 ms.
        link.deliver({1, 2});
        link.deliver({3}, 100ms);
        link.deliver({4, 5}, 200ms);
        std::array<uint8_t, 4> buf{};
        auto r = read_exact_until(link, buf, link.now() + 1s);
        EXPECT_EQ(r.value(), ReadExact::Complete);
        EXPECT_EQ(buf, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(link.pending(), 1u); // never reads past the buffer
    }
    {
        ScriptedLink link;
        link.deliver({1, 2});
        link.deliver({3}, 2s);
        std::array<uint8_t, 3> buf{};
        auto r = read_exact_until(link, buf, link.now() + 1s);
        EXPECT_EQ(r.value(), ReadExact::Incomplete);
        EXPECT_GE(link.elapsed(), 1s);
        EXPECT_LT(link.elapsed(), 1s + 30ms);
    }
    {
        ScriptedLink link;
        link.read_error = "gone";
        std::array<uint8_t, 3> buf{};
        EXPECT_EQ(read_exact_until(link, buf, link.now() + 1s).error(), XmodemError::io("gone"));
    }
}

} // namespace
} // namespace velmora::xmodem::test
