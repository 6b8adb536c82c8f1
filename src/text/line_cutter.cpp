#include "text/line_cutter.hpp"

#include <cstring>

namespace velmora::text {

namespace {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

constexpr uint64_t has_zero_byte(uint64_t v) {
    return (v - ones) & ~v & highs;
}

// Index of the first CR or LF byte in p[0, n), or n. Eight bytes at a time: received data is
// mostly long runs of printable bytes.
std::size_t find_cr_or_lf(const uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (has_zero_byte(w ^ (ones * '\n')) | has_zero_byte(w ^ (ones * '\r'))) break;
        i += 8;
    }
    while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
    return i;
}

bool is_end_unit(uint8_t high, uint8_t low) {
    return high == 0 && (low == '\n' || low == '\r');
}

} // namespace

std::size_t LineCutter::find_line_end(const uint8_t* p, std::size_t n) const {
    if (is_ascii_compatible(encoding())) return find_cr_or_lf(p, n);
    const bool big_endian = encoding() == Encoding::Utf16Be;
    const auto held = decoder_.pending();
    std::size_t i = 0;
    if (held.size() % 2 == 1) {
        // The first byte completes a unit begun in the last read.
        if (n == 0) return n;
        const uint8_t first = held.back(), second = p[0];
        if (big_endian ? is_end_unit(first, second) : is_end_unit(second, first)) return 0;
        i = 1;
    }
    // Jump from one CR or LF byte to the next; one in the low byte of a unit whose high byte is
    // zero is a line end.
    for (std::size_t j = i;;) {
        const std::size_t k = j + find_cr_or_lf(p + j, n - j);
        if (k >= n) return n;
        if ((k - i) % 2 == (big_endian ? 1u : 0u)) {
            if (big_endian && p[k - 1] == 0) return k;
            if (!big_endian) {
                if (k + 1 >= n) return n; // the unit ends in the next read
                if (p[k + 1] == 0) return k + 1;
            }
        }
        j = k + 1;
    }
}

void LineCutter::take(const uint8_t* p, std::size_t n) {
    bytes_.insert(bytes_.end(), p, p + n);
    decoder_.decode(std::span<const uint8_t>(p, n), text_);
}

void LineCutter::clear() {
    drop_line();
    decoder_.reset();
    after_cr_ = false;
}

} // namespace velmora::text
