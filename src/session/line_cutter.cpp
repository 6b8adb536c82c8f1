#include "session/line_cutter.hpp"

#include <cstring>

namespace velmora::session {

namespace {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

// Non-zero when some byte of `v` is zero.
constexpr uint64_t has_zero_byte(uint64_t v) {
    return (v - ones) & ~v & highs;
}

} // namespace

// Received data is mostly long runs of printable bytes; testing eight at a time keeps the
// cutter from dominating the handling of a busy port.
std::size_t find_line_end(const uint8_t* p, std::size_t n) {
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

} // namespace velmora::session
