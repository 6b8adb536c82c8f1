// XMODEM sender and receiver.
//
// Sections:
//   [SECTION] Error texts
//   [SECTION] Reads with a deadline
//   [SECTION] Sender
//   [SECTION] Receiver
#include "xmodem/xmodem.hpp"

#include "texts/texts.hpp"

#include <algorithm>

namespace velmora::xmodem {

using namespace std::chrono_literals;

namespace {

// A read that found nothing to read is not a fault of the port.
bool is_no_data(const LinkStatus& s) {
    // Only Failed makes this false. Ok is included because a read may succeed with zero bytes, so
    // callers must still look at the count before they use the buffer.
    return s.kind == LinkStatus::Ok || s.kind == LinkStatus::TimedOut ||
           s.kind == LinkStatus::WouldBlock;
}

// Relaxed order is enough because the flag guards no other data; it is only polled, and seeing it
// one check later just delays the stop.
bool cancelled(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_relaxed);
}

// Calling an empty std::function throws std::bad_function_call, hence the test before the call.
void report(const ProgressFn& progress, uint64_t done, uint64_t total) {
    if (progress) progress(done, total);
}

// The list's bytes live only until the caller's full expression ends, which suffices because
// ByteLink::write blocks until the port has taken them.
LinkStatus write_bytes(ByteLink& link, std::initializer_list<uint8_t> bytes) {
    return link.write(bytes.begin(), bytes.size());
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Error texts
//-----------------------------------------------------------------------------

std::string XmodemError::text() const {
    using texts::Msg;
    switch (kind_) {
    case Kind::Cancelled:
        return std::string(texts::text(Msg::XmodemCancelled));
    case Kind::Timeout:
        return std::string(texts::text(Msg::XmodemTimeout));
    case Kind::RetriesExceeded:
        return std::string(texts::text(Msg::XmodemRetriesExceeded));
    case Kind::Io:
        return texts::format(texts::Msg1::XmodemPortError, port_error_);
    }
    // Reached only if kind_ holds none of the enumerators, since each case above returns.
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Reads with a deadline
//-----------------------------------------------------------------------------

XmodemResult<std::optional<uint8_t>> read_byte_until(ByteLink& link, TimePoint deadline) {
    // The clock is tested after the read, so a byte already waiting is delivered even when the
    // deadline has passed. An Ok read with a count of zero falls through to that test and is tried
    // again.
    while (true) {
        uint8_t byte = 0;
        LinkStatus s = link.read(&byte, 1, deadline);
        if (!is_no_data(s)) return XmodemError::io(std::move(s.error));
        if (s.kind == LinkStatus::Ok && s.count >= 1) return std::optional<uint8_t>(byte);
        if (link.now() >= deadline) return std::optional<uint8_t>();
    }
}

// An empty buffer gives Complete without touching the link.
XmodemResult<ReadExact> read_exact_until(ByteLink& link, std::span<uint8_t> buffer,
                                         TimePoint deadline) {
    size_t filled = 0;
    while (true) {
        if (filled < buffer.size()) {
            LinkStatus s = link.read(buffer.data() + filled, buffer.size() - filled, deadline);
            if (!is_no_data(s)) return XmodemError::io(std::move(s.error));
            // A link that claims more than it was given room for is not believed.
            if (s.kind == LinkStatus::Ok) filled += std::min(s.count, buffer.size() - filled);
        }
        // Tested before the clock, so a buffer whose last byte arrives right at the deadline still
        // counts as Complete.
        if (filled == buffer.size()) return ReadExact::Complete;
        if (link.now() >= deadline) return ReadExact::Incomplete;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Sender
//-----------------------------------------------------------------------------

namespace {

constexpr auto HANDSHAKE_TIME = 30s;
constexpr auto BLOCK_ANSWER_TIME = 10s;
constexpr int MAX_REPEATS = 10; // so 11 transmissions of one block in all
constexpr auto EOT_ANSWER_TIME = 3s;
constexpr int MAX_EOTS = 10;
constexpr auto CAN_DRAIN_TIME = 100ms;

enum class Check { Crc16, Checksum };

// Builds the frame of block `number` from up to 128 bytes of `chunk`. Returns its length.
size_t build_frame(std::array<uint8_t, 3 + BLOCK_SIZE + 2>& frame, uint8_t number,
                   std::span<const uint8_t> chunk, Check check) {
    frame[0] = SOH;
    frame[1] = number;
    // The number and its complement add up to 255, as block_valid demands: 1 travels with 254, and
    // 0 with 255.
    frame[2] = static_cast<uint8_t>(255 - number);
    // A view into the frame itself, so the copy and the fill write the frame in place, and the
    // check below covers the padding as well as the data.
    std::span<uint8_t> body(frame.data() + 3, BLOCK_SIZE);
    std::copy(chunk.begin(), chunk.end(), body.begin());
    std::fill(body.begin() + static_cast<std::ptrdiff_t>(chunk.size()), body.end(), FILL);
    if (check == Check::Crc16) {
        uint16_t crc = crc16_xmodem(body);
        // High byte first, the order in which block_valid puts the two bytes together again.
        frame[3 + BLOCK_SIZE] = static_cast<uint8_t>(crc >> 8);
        frame[3 + BLOCK_SIZE + 1] = static_cast<uint8_t>(crc & 0xFF);
        return 3 + BLOCK_SIZE + 2;
    }
    // One check byte makes a frame of 132 bytes against 133 with a CRC. The last array element
    // then stays unused, so callers must write only the returned length.
    frame[3 + BLOCK_SIZE] = checksum8(body);
    return 3 + BLOCK_SIZE + 1;
}

} // namespace

XmodemResult<size_t> xmodem_send(ByteLink& link, std::span<const uint8_t> data,
                                 const std::atomic<bool>& cancel, const ProgressFn& progress) {
    // Handshake: the receiver's first C or NAK picks the check; other bytes are line noise.
    Check check = Check::Crc16;
    // One deadline for the whole handshake: noise bytes are skipped but do not extend it.
    const TimePoint handshake_deadline = link.now() + HANDSHAKE_TIME;
    while (true) {
        if (cancelled(cancel)) return XmodemError::Cancelled;
        auto r = read_byte_until(link, handshake_deadline);
        if (!r) return r.error();
        if (!r.value()) return XmodemError::Timeout;
        uint8_t b = *r.value();
        if (b == NAK) {
            check = Check::Checksum;
            break;
        }
        if (b == CRC_REQUEST) {
            check = Check::Crc16;
            break;
        }
        if (b == CAN) return XmodemError::Cancelled;
    }

    // Blocks.
    const size_t blocks = (data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE;
    // Only the frame carries this number; offsets come from index, so a wrap does not disturb
    // them. With empty data there are no blocks, and the handshake is followed directly by EOT.
    uint8_t number = 1;
    std::array<uint8_t, 3 + BLOCK_SIZE + 2> frame{};
    for (size_t index = 0; index < blocks; ++index) {
        if (cancelled(cancel)) return XmodemError::Cancelled;
        const size_t offset = index * BLOCK_SIZE;
        // For 300 bytes there are (300 + 127) / 128 = 3 blocks; the last starts at offset 256, has
        // 44 bytes and gets 84 bytes of fill.
        const size_t length = std::min(BLOCK_SIZE, data.size() - offset);
        // Built once per block, outside the retry loop, so each retransmission sends identical
        // bytes under the same number.
        const size_t frame_size = build_frame(frame, number, data.subspan(offset, length), check);

        int attempts = 0;
        bool acknowledged = false;
        while (!acknowledged) {
            if (cancelled(cancel)) return XmodemError::Cancelled;
            LinkStatus w = link.write(frame.data(), frame_size);
            if (w.kind != LinkStatus::Ok) return XmodemError::io(std::move(w.error));
            link.flush(); // a failed flush shows up as a missing answer

            // The wait is measured afresh from each transmission, not from the first one of the
            // block.
            auto r = read_byte_until(link, link.now() + BLOCK_ANSWER_TIME);
            if (!r) return r.error();
            // Silence, NAK and C share one counter. A C here means the receiver is still asking
            // for a start, so the block counts as not received.
            if (!r.value() || *r.value() == NAK || *r.value() == CRC_REQUEST) {
                // The 11th such answer raises attempts to 11, which is over 10, and ends the
                // transfer; the count starts at zero again for the next block.
                if (++attempts > MAX_REPEATS) return XmodemError::RetriesExceeded;
                continue;
            }
            const uint8_t b = *r.value();
            if (b == ACK) {
                // Counts whole blocks, so the last report can exceed the total: 384 of 300 for a
                // 300-byte transfer.
                report(progress, (index + 1) * BLOCK_SIZE, data.size());
                ++number; // wraps from 255 to 0
                acknowledged = true;
            } else if (b == CAN) {
                // The receiver's CAN usually comes in a pair: take the second one off the line.
                (void)read_byte_until(link, link.now() + CAN_DRAIN_TIME);
                return XmodemError::Cancelled;
            }
            // Any other byte: the answer was garbled; transmit again without counting it.
        }
    }

    // End of transfer.
    for (int i = 0; i < MAX_EOTS; ++i) {
        LinkStatus w = write_bytes(link, {EOT});
        if (w.kind != LinkStatus::Ok) return XmodemError::io(std::move(w.error));
        link.flush();
        auto r = read_byte_until(link, link.now() + EOT_ANSWER_TIME);
        if (!r) return r.error();
        // Only ACK completes the transfer. NAK, silence or a stray byte leads to the next EOT
        // until the tries run out.
        if (r.value() && *r.value() == ACK) return data.size();
        if (r.value() && *r.value() == CAN) return XmodemError::Cancelled;
    }
    return XmodemError::Timeout;
}

//-----------------------------------------------------------------------------
// [SECTION] Receiver
//-----------------------------------------------------------------------------

namespace {

constexpr auto RECEIVE_TIME = 60s;

// The result is dropped because the callers are already returning an error of their own.
void send_cancel(ByteLink& link) {
    (void)write_bytes(link, {CAN, CAN});
}

void answer(ByteLink& link, uint8_t byte) {
    (void)write_bytes(link, {byte});
    (void)link.flush();
}

bool block_valid(uint8_t number, uint8_t complement, std::span<const uint8_t> body,
                 const std::array<uint8_t, 2>& trailer) {
    // Checked before the body, so a damaged number is rejected here and never compared with the
    // expected one.
    if (static_cast<uint8_t>(number + complement) != 255) return false;
    // Trailer bytes 0x31 and 0xC3 give 0x31C3. For a checksum block only the first trailer byte
    // matters.
    const uint16_t crc = static_cast<uint16_t>((trailer[0] << 8) | trailer[1]);
    return crc16_xmodem(body) == crc || checksum8(body) == trailer[0];
}

} // namespace

XmodemResult<std::vector<uint8_t>> xmodem_receive(ByteLink& link, const std::atomic<bool>& cancel,
                                                  const ProgressFn& progress) {
    LinkStatus w = write_bytes(link, {CRC_REQUEST});
    if (w.kind != LinkStatus::Ok) return XmodemError::io(std::move(w.error));
    (void)link.flush();
    // Shared by every read below, both between blocks and inside them.
    const TimePoint deadline = link.now() + RECEIVE_TIME;

    uint8_t expected = 1;
    std::vector<uint8_t> received;
    std::array<uint8_t, 2> header{};
    // Sized for the larger block and reused; only the first `size` bytes belong to the current
    // one.
    std::vector<uint8_t> body(BLOCK_SIZE_1K);
    std::array<uint8_t, 2> trailer{};

    while (true) {
        if (cancelled(cancel)) {
            send_cancel(link);
            return XmodemError::Cancelled;
        }
        auto r = read_byte_until(link, deadline);
        if (!r) return r.error();
        if (!r.value()) return XmodemError::Timeout;

        size_t size = 0;
        switch (*r.value()) {
        case SOH:
            size = BLOCK_SIZE;
            break;
        case STX:
            size = BLOCK_SIZE_1K;
            break;
        case EOT:
            answer(link, ACK);
            return received;
        case CAN:
            return XmodemError::Cancelled;
        default:
            // Inside a switch, continue still acts on the while loop, so nothing below runs with a
            // size of zero.
            continue; // noise between blocks
        }

        // Views of the three buffers in wire order; filling a part fills header, body or trailer
        // directly.
        const std::span<uint8_t> parts[] = {header, std::span(body.data(), size), trailer};
        for (std::span<uint8_t> part : parts) {
            auto got = read_exact_until(link, part, deadline);
            if (!got) return got.error();
            if (got.value() == ReadExact::Incomplete) {
                send_cancel(link);
                return XmodemError::Timeout;
            }
        }

        const std::span<const uint8_t> data(body.data(), size);
        // Validity comes before the order check. A NAK leaves `expected` as it is, so the repeated
        // block is taken as new.
        if (!block_valid(header[0], header[1], data, trailer)) {
            answer(link, NAK);
        } else if (header[0] == expected) {
            // The data is stored before the ACK goes out, because the sender moves on once it sees
            // that byte.
            received.insert(received.end(), data.begin(), data.end());
            // The total is 0 because nothing received so far tells the length.
            report(progress, received.size(), 0);
            (void)write_bytes(link, {ACK});
            ++expected; // wraps from 255 to 0
            (void)link.flush();
        } else if (static_cast<uint8_t>(header[0] + 1) == expected) {
            // The cast in the condition matters at the wrap: with 0 expected, a repeated block 255
            // gives 256, which becomes 0 and matches.
            answer(link, ACK); // our ACK was lost: the sender repeated the block
        } else {
            // A NAK would only bring the same block again, so a gap, such as block 7 when 5 is
            // expected, ends the transfer.
            send_cancel(link);
            return XmodemError::RetriesExceeded;
        }
    }
}

} // namespace velmora::xmodem
