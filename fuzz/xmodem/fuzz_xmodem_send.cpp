// The sender against a fuzzed receiver: the first two input bytes choose the length of the
// data, the rest is everything the receiver puts on the line.
#include "fuzz_link.hpp"

using namespace velmora::xmodem;
using velmora::xmodem::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t length = (size_t{data[0]} << 8 | data[1]) % 4096;
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);

    fuzz::FuzzLink link(data + 2, size - 2);
    std::atomic<bool> cancel{false};
    uint64_t last = 0;
    auto r = xmodem_send(link, payload, cancel, [&](uint64_t done, uint64_t total) {
        check(total == length);
        check(done == last + 128);
        last = done;
    });

    // Every write is a well-formed frame of the next or the same block, or an EOT.
    size_t expected_block = 0;
    for (const auto& w : link.writes) {
        if (w == std::vector<uint8_t>{EOT}) {
            check(expected_block * 128 >= length);
            continue;
        }
        check(w.size() == 133 || w.size() == 132);
        check(w[0] == SOH && static_cast<uint8_t>(w[1] + w[2]) == 255);
        if (w[1] != static_cast<uint8_t>(expected_block)) {
            check(w[1] == static_cast<uint8_t>(expected_block + 1));
            ++expected_block;
        }
        const size_t offset = (expected_block - 1) * 128;
        for (size_t i = 0; i < 128; ++i) {
            const uint8_t want = offset + i < length ? payload[offset + i] : FILL;
            check(w[3 + i] == want);
        }
        std::span<const uint8_t> body(w.data() + 3, 128);
        if (w.size() == 133) {
            const uint16_t crc = crc16_xmodem(body);
            check(w[131] == crc >> 8 && w[132] == (crc & 0xFF));
        } else {
            check(w[131] == checksum8(body));
        }
    }
    if (r.ok()) {
        check(r.value() == length);
        check(last == (length + 127) / 128 * 128);
    } else {
        check(r.error().kind() != XmodemError::Io);
    }
    return 0;
}
