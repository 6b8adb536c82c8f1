// The sender against a scripted receiver, in virtual time.
#include "scripted_link.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace velmora::xmodem::test {
namespace {

// One call of the progress callback. `done` counts whole blocks, so it can end above `total`: 200
// bytes finish as {256, 200}. The defaulted comparison lets whole histories be checked with one
// EXPECT_EQ.
struct Progress {
    uint64_t done, total;
    bool operator==(const Progress&) const = default;
};

// A receiver that opens with `start` and answers every frame and EOT through `answer`
// (empty = silence). It keeps every frame and EOT it was sent.
struct Receiver {
    ScriptedLink link;
    // Handed to the sender by reference, as an atomic cannot be copied, so a callback can set it
    // in the middle of a send and the sender sees the change.
    std::atomic<bool> cancel{false};
    std::vector<Progress> progress;
    std::vector<Bytes> frames; // block transmissions, in order
    size_t eots = 0;
    // `transmission` is zero-based and counts repeats too, so it differs from the block number as
    // soon as one block is sent twice.
    std::function<Bytes(const Bytes& frame, size_t transmission)> on_frame = [](auto&, size_t) {
        return Bytes{ACK};
    };
    std::function<Bytes(size_t eot)> on_eot = [](size_t) { return Bytes{ACK}; };

    // The start bytes are queued before the send begins, so the handshake finds them at time zero.
    // The write hook captures `this`, so a Receiver has to stay where it was built. It looks up
    // `on_frame` and `on_eot` on every write, which is why tests can replace them after
    // construction.
    explicit Receiver(Bytes start = {CRC_REQUEST}) {
        link.deliver(start);
        link.on_write = [this](const Bytes& w) {
            // The whole write is compared, so an EOT byte inside a frame is not mistaken for the
            // end of the transfer. Any other write counts as a frame, whatever it holds.
            if (w == Bytes{EOT}) {
                link.deliver(on_eot(eots++));
            } else {
                // Stored before `on_frame` runs, so size() - 1 is the index of the frame being
                // answered: 0 for the first.
                frames.push_back(w);
                link.deliver(on_frame(w, frames.size() - 1));
            }
        };
    }

    XmodemResult<size_t> send(const Bytes& data) {
        return xmodem_send(link, data, cancel, [this](uint64_t d, uint64_t t) {
            progress.push_back({d, t});
        });
    }
};

// Gives make_block the same signature as checksum_frame, so a case table can hold either as a
// plain function pointer.
Bytes crc_frame(uint8_t number, const Bytes& data) {
    return make_block(number, data);
}

// Builds the expected checksum frame by hand: three header bytes, 128 bytes of body and one
// checksum byte, 132 in all.
Bytes checksum_frame(uint8_t number, const Bytes& data) {
    Bytes body = data;
    // Short data is padded before the sum is taken, so the checksum covers the fill bytes as well.
    // The header is not part of it.
    body.resize(BLOCK_SIZE, FILL);
    // Built by appending to a reserved vector: inserting into a three-byte one trips a false
    // -Warray-bounds in GCC 12 at -O3.
    Bytes frame;
    frame.reserve(3 + body.size() + 1);
    frame.push_back(SOH);
    frame.push_back(number);
    // 255 - number is the bitwise complement of a byte: block 1 is followed by 254.
    frame.push_back(static_cast<uint8_t>(255 - number));
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(checksum8(body));
    return frame;
}

// Only the end is clamped to the vector, so `from` must not lie past v.size(). With 200 bytes,
// slice(v, 128, 128) would give the last 72.
Bytes slice(const Bytes& v, size_t from, size_t n) {
    return Bytes(v.begin() + static_cast<std::ptrdiff_t>(from),
                 v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), from + n)));
}

// --- whole transfers ------------------------------------------------------------------

TEST(XmodemSend, TwoHundredBytesInEitherVariant) {
    const Bytes data = velmora::test::random_bytes(200, 1);
    struct Case {
        uint8_t start;
        size_t frame_size;
        Bytes (*frame)(uint8_t, const Bytes&);
    } cases[] = {{CRC_REQUEST, 133, crc_frame}, {NAK, 132, checksum_frame}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.start);
        Receiver rx({c.start});
        auto r = rx.send(data);
        ASSERT_TRUE(r.ok()) << r.error().text();
        // The result counts the caller's bytes without the fill, unlike the progress values below,
        // which grow by 128 per block.
        EXPECT_EQ(r.value(), 200u);
        ASSERT_EQ(rx.frames.size(), 2u);
        EXPECT_EQ(rx.frames[0].size(), c.frame_size);
        EXPECT_EQ(rx.frames[0], c.frame(1, slice(data, 0, 128)));
        // The second block: 72 data bytes, then 56 bytes of fill.
        EXPECT_EQ(rx.frames[1], c.frame(2, slice(data, 128, 72)));
        // The data starts after the three header bytes, so the fill occupies offsets 75 to 130.
        // Checking it directly keeps the test from relying on the frame helpers alone.
        EXPECT_EQ(Bytes(rx.frames[1].begin() + 3 + 72, rx.frames[1].begin() + 3 + 128),
                  Bytes(56, FILL));
        EXPECT_EQ(rx.eots, 1u);
        EXPECT_EQ(rx.progress, (std::vector<Progress>{{128, 200}, {256, 200}}));
        // Two frames and one EOT byte: 267 bytes with CRC, 265 with checksum. A stray byte from
        // the sender would break the sum.
        EXPECT_EQ(rx.link.written().size(), 2 * c.frame_size + 1);
    }
}

TEST(XmodemSend, EmptyInputGoesStraightToEot) {
    Receiver rx;
    // The default receiver still sends its C, so the handshake is completed before the lone EOT.
    // No block means no progress call either.
    auto r = rx.send({});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 0u);
    EXPECT_TRUE(rx.frames.empty());
    EXPECT_EQ(rx.link.written(), Bytes{EOT});
    EXPECT_TRUE(rx.progress.empty());
}

TEST(XmodemSend, BlockNumbersWrapFrom255To0) {
    // 257 blocks are the fewest that show both the step from 255 to 0 and the one from 0 to 1.
    const Bytes data = velmora::test::random_bytes(257 * 128, 2);
    Receiver rx;
    auto r = rx.send(data);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(rx.frames.size(), 257u);
    for (size_t i = 0; i < rx.frames.size(); ++i) {
        const uint8_t number = static_cast<uint8_t>((i + 1) % 256);
        ASSERT_EQ(rx.frames[i][1], number) << i;
        // The cast matters because ~ promotes to int: ~1 is -2 there, and only as a byte does it
        // become 254.
        ASSERT_EQ(rx.frames[i][2], static_cast<uint8_t>(~number)) << i;
        ASSERT_EQ(slice(rx.frames[i], 3, 128), slice(data, i * 128, 128)) << i;
    }
    // Literal values for the blocks around the wrap, independent of the modulo formula in the
    // loop.
    EXPECT_EQ(rx.frames[254][1], 255);
    EXPECT_EQ(rx.frames[255][1], 0);
    EXPECT_EQ(rx.frames[256][1], 1);
    EXPECT_EQ(rx.progress.back(), (Progress{257 * 128, 257 * 128}));
}

// --- answers to a block ---------------------------------------------------------------

TEST(XmodemSend, GivesUpAfterElevenTransmissions) {
    // Eleven transmissions are the first one plus ten repeats. A NAK or a C triggers the next at
    // once, while silence costs 10 s each time, hence 11 * 10 s = 110 s.
    struct Case {
        const char* name;
        Bytes answer;
        Duration elapsed; // virtual time spent, at least
    } cases[] = {
        {"NAK", {NAK}, 0s},
        {"C", {CRC_REQUEST}, 0s},
        {"silence", {}, 110s},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.on_frame = [&](auto&, size_t) { return c.answer; };
        auto r = rx.send(Bytes(300, 0x55));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), XmodemError::RetriesExceeded);
        ASSERT_EQ(rx.frames.size(), 11u);
        // 300 bytes would fill three blocks, so identical frames show that the sender never moved
        // past block 1.
        for (auto& f : rx.frames) EXPECT_EQ(f, rx.frames[0]);
        EXPECT_EQ(rx.eots, 0u);
        EXPECT_TRUE(rx.progress.empty());
        EXPECT_GE(rx.link.elapsed(), c.elapsed);
        EXPECT_LT(rx.link.elapsed(), c.elapsed + 1s);
    }
}

TEST(XmodemSend, SilenceWaitsTenSecondsPerTransmission) {
    Receiver rx;
    rx.on_frame = [](auto&, size_t n) { return n < 3 ? Bytes{} : Bytes{ACK}; };
    auto r = rx.send(Bytes(10, 1));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(rx.link.writes.size(), 5u); // four transmissions and the EOT
    // Covers the gaps between the four transmissions only. The fifth write is the EOT, which
    // follows the ACK and not a timeout.
    for (size_t i = 1; i < 4; ++i) {
        auto gap = rx.link.writes[i].at - rx.link.writes[i - 1].at;
        EXPECT_GE(gap, 10s);
        EXPECT_LT(gap, 10s + 100ms);
    }
}

TEST(XmodemSend, StrayAnswerResendsAtOnceWithoutCounting) {
    // Ten NAKs use up all repeats but the last; stray bytes after them must not count,
    // so the block still gets through.
    Receiver rx;
    // Transmissions 0 to 9 get a NAK, 10 to 29 a stray byte, and 30 the ACK, which makes 31. If a
    // stray byte counted as a repeat, the send would fail with RetriesExceeded right after the
    // tenth NAK.
    rx.on_frame = [](auto&, size_t n) {
        if (n < 10) return Bytes{NAK};
        if (n < 30) return Bytes{'x'};
        return Bytes{ACK};
    };
    auto r = rx.send(Bytes(128, 7));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(rx.frames.size(), 31u);
    EXPECT_EQ(rx.link.elapsed(), Duration::zero()); // nothing waited
    EXPECT_EQ(rx.progress, (std::vector<Progress>{{128, 128}}));
}

TEST(XmodemSend, BadAnswerThenAckMovesOn) {
    Receiver rx;
    rx.on_frame = [](const Bytes& f, size_t n) {
        // Block 1 rejected twice, block 2 once.
        if (f[1] == 1 && n < 2) return Bytes{NAK};
        if (f[1] == 2 && n == 3) return Bytes{NAK};
        return Bytes{ACK};
    };
    const Bytes data = velmora::test::random_bytes(256, 3);
    auto r = rx.send(data);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(rx.frames.size(), 5u);
    EXPECT_EQ(rx.frames[0], rx.frames[2]);
    EXPECT_EQ(rx.frames[3], rx.frames[4]);
    EXPECT_EQ(rx.frames[4], crc_frame(2, slice(data, 128, 128)));
    // Progress is reported once per acknowledged block, so the three rejected transmissions leave
    // no entry.
    EXPECT_EQ(rx.progress, (std::vector<Progress>{{128, 256}, {256, 256}}));
}

// --- cancel ---------------------------------------------------------------------------

TEST(XmodemSend, ReceiverCanEndsTheSend) {
    // One CAN is enough to cancel, but after it the sender waits up to 100 ms for a second. A
    // second CAN ends that wait at once, and a third stays unread in the link.
    struct Case {
        const char* name;
        Bytes answer;
        Duration drain; // time spent after the CAN
        size_t left;    // bytes still unread afterwards
    } cases[] = {
        {"CAN CAN", {CAN, CAN}, 0s, 0},
        {"lone CAN", {CAN}, 100ms, 0},
        {"CAN CAN CAN", {CAN, CAN, CAN}, 0s, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.on_frame = [&](auto&, size_t) { return c.answer; };
        auto r = rx.send(Bytes(500, 9));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), XmodemError::Cancelled);
        EXPECT_EQ(rx.frames.size(), 1u);
        EXPECT_EQ(rx.link.writes.size(), 1u); // the sender never sends CAN or EOT
        EXPECT_GE(rx.link.elapsed(), c.drain);
        EXPECT_LT(rx.link.elapsed(), c.drain + 30ms);
        EXPECT_EQ(rx.link.pending(), c.left);
    }
}

TEST(XmodemSend, CancelFlagIsSeenBeforeEachBlock) {
    {
        // The start byte is already queued, yet a flag set beforehand keeps even the first block
        // from being written.
        Receiver rx;
        rx.cancel = true;
        auto r = rx.send(Bytes(10, 1));
        EXPECT_EQ(r.error(), XmodemError::Cancelled);
        EXPECT_TRUE(rx.link.writes.empty());
    }
    {
        // Set while block 1 is on the way: block 1 is acknowledged, block 2 never sent.
        Receiver rx;
        rx.on_frame = [&](auto&, size_t) {
            rx.cancel = true;
            return Bytes{ACK};
        };
        auto r = rx.send(Bytes(300, 1));
        EXPECT_EQ(r.error(), XmodemError::Cancelled);
        EXPECT_EQ(rx.frames.size(), 1u);
        EXPECT_EQ(rx.link.writes.size(), 1u);
        EXPECT_EQ(rx.progress, (std::vector<Progress>{{128, 300}}));
        EXPECT_TRUE(rx.cancel); // only read, never cleared
    }
    {
        // Set while a rejected block waits to be repeated.
        Receiver rx;
        // The NAK alone would allow ten more transmissions. The flag is checked before a repeat
        // too, so the first frame remains the only one.
        rx.on_frame = [&](auto&, size_t) {
            rx.cancel = true;
            return Bytes{NAK};
        };
        EXPECT_EQ(rx.send(Bytes(300, 1)).error(), XmodemError::Cancelled);
        EXPECT_EQ(rx.frames.size(), 1u);
    }
}

// --- handshake ------------------------------------------------------------------------

TEST(XmodemSend, Handshake) {
    // During the handshake only C, NAK and CAN have a meaning; other bytes, ACK and EOT among
    // them, are skipped. The 30 s limit runs from the start of the send, so bytes at 10 s and 29 s
    // do not extend it.
    struct Case {
        const char* name;
        std::vector<std::pair<Duration, Bytes>> script; // (delay, bytes) from the start
        std::optional<XmodemError::Kind> error;
        size_t frame_size; // when it succeeds
        size_t frames;     // transmissions of the one block
        Duration elapsed;  // at least, at the end of the handshake
    } cases[] = {
        {"noise, then C", {{0s, {'+', 0x00, ACK, EOT}}, {5s, {CRC_REQUEST}}}, {}, 133, 1, 5s},
        // The first of C and NAK picks the variant; the second one is then taken as the
        // answer to block 1, which is sent again.
        {"NAK, then C", {{0s, {NAK, CRC_REQUEST}}}, {}, 132, 2, 0s},
        {"CAN", {{1s, {'z', CAN}}}, XmodemError::Cancelled, 0, 0, 1s},
        {"silence", {}, XmodemError::Timeout, 0, 0, 30s},
        // Noise does not push the deadline back.
        {"noise only", {{10s, {'a'}}, {29s, {'b'}}}, XmodemError::Timeout, 0, 0, 30s},
        {"C too late", {{30s + 50ms, {CRC_REQUEST}}}, XmodemError::Timeout, 0, 0, 30s},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No start byte of its own, so the script alone decides what arrives and when. All of it
        // is queued before the send, which makes the delays count from time zero.
        Receiver rx(Bytes{});
        for (auto& [at, bytes] : c.script) rx.link.deliver(bytes, at);
        rx.on_frame = [](auto&, size_t) { return Bytes{ACK}; };
        auto r = rx.send(Bytes(1, 0x42));
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.error);
            // A failed handshake leaves the line untouched: no frame, no EOT and no CAN goes out.
            EXPECT_TRUE(rx.link.writes.empty());
            EXPECT_GE(rx.link.elapsed(), c.elapsed);
            // The tolerance has to stay under 50 ms, or the case whose C arrives at 30 s + 50 ms
            // could no longer show that the sender had stopped waiting by then.
            EXPECT_LT(rx.link.elapsed(), c.elapsed + 30ms);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().text();
            ASSERT_EQ(rx.frames.size(), c.frames);
            EXPECT_EQ(rx.frames[0].size(), c.frame_size);
            // Taken at the first write, the moment the handshake is over, so later exchanges do
            // not blur the measurement.
            EXPECT_GE(rx.link.writes[0].at, c.elapsed);
            EXPECT_LT(rx.link.writes[0].at, c.elapsed + 30ms);
        }
    }
}

TEST(XmodemSend, CancelFlagIsSeenBetweenHandshakeBytes) {
    // The flag is set while the first (noise) byte is read; the C behind it is never read.
    struct CancellingLink : ScriptedLink {
        std::atomic<bool> cancel{false};
        LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override {
            auto s = ScriptedLink::read(buffer, size, deadline);
            // Set after the base class has read, so the first read still returns its byte and the
            // sender must look at the flag before reading again.
            cancel = true;
            return s;
        }
    } link;
    link.deliver({'?', CRC_REQUEST});
    EXPECT_EQ(xmodem_send(link, Bytes(1, 0), link.cancel, {}).error(), XmodemError::Cancelled);
    // One byte left proves that the handshake reads byte by byte; a read that took both would
    // leave nothing pending.
    EXPECT_EQ(link.pending(), 1u);
    EXPECT_TRUE(link.writes.empty());
}

// --- end of transfer ------------------------------------------------------------------

TEST(XmodemSend, EndOfTransfer) {
    // An EOT is sent at most ten times. Each silent one costs 3 s, so an ACK to the fourth comes
    // after 9 s and giving up takes 30 s. Noise uses up an attempt without the wait, unlike a
    // stray answer to a block, which is not counted.
    struct Case {
        const char* name;
        std::function<Bytes(size_t)> answer;
        std::optional<XmodemError::Kind> error;
        size_t eots;
        Duration elapsed; // at least
    } cases[] = {
        {"ACK at once", [](size_t) { return Bytes{ACK}; }, {}, 1, 0s},
        {"NAK then ACK", [](size_t n) { return n == 0 ? Bytes{NAK} : Bytes{ACK}; }, {}, 2, 0s},
        {"silence, then ACK to the 4th",
         [](size_t n) { return n < 3 ? Bytes{} : Bytes{ACK}; },
         {},
         4,
         9s},
        {"never acknowledged", [](size_t) { return Bytes{}; }, XmodemError::Timeout, 10, 30s},
        {"noise to all ten", [](size_t) { return Bytes{'!'}; }, XmodemError::Timeout, 10, 0s},
        {"CAN", [](size_t) { return Bytes{CAN}; }, XmodemError::Cancelled, 1, 0s},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.on_eot = c.answer;
        auto r = rx.send(Bytes(128, 1));
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), 128u);
        }
        EXPECT_EQ(rx.eots, c.eots);
        EXPECT_GE(rx.link.elapsed(), c.elapsed);
        // Wider than the 30 ms used for a single wait, because a case here can add up ten of them.
        EXPECT_LT(rx.link.elapsed(), c.elapsed + 300ms);
    }
}

TEST(XmodemSend, UnansweredEotsAreThreeSecondsApart) {
    Receiver rx;
    rx.on_eot = [](size_t) { return Bytes{}; };
    // Empty input skips the blocks, so every write in the log is an EOT and the gaps can be read
    // off directly.
    EXPECT_EQ(rx.send({}).error(), XmodemError::Timeout);
    ASSERT_EQ(rx.link.writes.size(), 10u);
    for (size_t i = 1; i < 10; ++i) {
        EXPECT_EQ(rx.link.writes[i].bytes, Bytes{EOT});
        auto gap = rx.link.writes[i].at - rx.link.writes[i - 1].at;
        EXPECT_GE(gap, 3s);
        EXPECT_LT(gap, 3s + 30ms);
    }
}

// --- port errors ----------------------------------------------------------------------

TEST(XmodemSend, PortErrorsEndTheSend) {
    {
        Receiver rx;
        // Set before the send, so it strikes in the handshake, even though a C is already queued.
        rx.link.read_error = "Input/output error";
        auto r = rx.send(Bytes(10, 1));
        EXPECT_EQ(r.error(), XmodemError::io("Input/output error"));
        EXPECT_EQ(r.error().text(), "串口错误: Input/output error");
    }
    {
        Receiver rx;
        // Reading still works, so the handshake succeeds and the error comes from writing the
        // first block.
        rx.link.write_error = "Broken pipe";
        EXPECT_EQ(rx.send(Bytes(10, 1)).error(), XmodemError::io("Broken pipe"));
    }
    {
        // Failing on the EOT.
        Receiver rx;
        rx.on_frame = [&](auto&, size_t) {
            // Ten bytes fit in one block, so after this ACK the next write is the EOT, and that is
            // the one to fail.
            rx.link.write_error = "gone";
            return Bytes{ACK};
        };
        EXPECT_EQ(rx.send(Bytes(10, 1)).error(), XmodemError::io("gone"));
    }
    {
        // A read failing while the answer to a block is awaited.
        Receiver rx;
        rx.on_frame = [&](auto&, size_t) {
            // The empty answer leaves nothing to read, so the sender has to report the read error
            // rather than treat it as silence and repeat the block.
            rx.link.read_error = "device disconnected";
            return Bytes{};
        };
        EXPECT_EQ(rx.send(Bytes(10, 1)).error(), XmodemError::io("device disconnected"));
    }
    {
        // Flush errors are not failures.
        Receiver rx;
        rx.link.flush_error = "not supported";
        auto r = rx.send(Bytes(300, 1));
        ASSERT_TRUE(r.ok());
        // 300 bytes make three blocks, and the EOT is flushed too: 3 + 1 = 4. The full count also
        // shows that the sender goes on flushing after the first error.
        EXPECT_EQ(rx.link.flushes, 4u);
    }
}

} // namespace
} // namespace velmora::xmodem::test
