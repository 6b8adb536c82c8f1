/*
 * Checks and repairs UTF-8 in two stages. skip_plain() runs over common well-formed characters and
 * stops at the first byte it does not settle; step_at() then judges the sequence there, and the
 * loop resumes after it. Both is_valid_utf8() and append_utf8_lossy() are built on this pair, one
 * stopping at the first ill-formed sequence, the other replacing it and going on. No state is kept
 * between calls.
 */
#include "base/utf8.hpp"

#include <cstring>

namespace velmora::base {

namespace {

constexpr uint64_t high_bits = 0x8080808080808080ull;
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Index of the first byte at or after `i` that may start an ill-formed sequence, or `n`.
// Covers ASCII eight bytes at a time and the common two- and three-byte characters (CJK text)
// inline; the rarer forms are left to step_at().
std::size_t skip_plain(const unsigned char* p, std::size_t i, std::size_t n) {
    for (;;) {
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            // A set top bit in any of the eight bytes means non-ASCII. The mask is the same for
            // each byte, so byte order does not matter.
            if (word & high_bits) break;
            i += 8;
        }
        if (i >= n) return n;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n && is_continuation(p[i + 1])) {
            i += 2;
        } else if (b > 0xE0 && b < 0xF0 && b != 0xED && i + 2 < n && is_continuation(p[i + 1]) &&
                   is_continuation(p[i + 2])) {
            i += 3;
        } else {
            // Not a verdict: E0, ED and four-byte leads stop here even when well formed, so the
            // caller must ask step_at().
            return i;
        }
    }
}

// Reads p[0] unchecked, so n must be at least 1.
Utf8Step step_at(const unsigned char* p, std::size_t n) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    // The narrowed bounds apply to the second byte only; the loop widens them again after it.
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 < 0xC2) {
        return {0xFFFD, 1, false}; // continuation byte, or the start of an overlong pair
    } else if (b0 < 0xE0) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0; // overlong
        if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 < 0xF5) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90; // overlong
        if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    std::size_t j = 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        // The offending byte is not counted, as it may start a character: E2 82 41 gives length 2,
        // and 41 is then read as "A". ED A0 80 fails at once with length 1.
        if (j >= n || p[j] < lo || p[j] > hi) return {0xFFFD, j, false};
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (p[j] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, j, true};
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string_view view_of(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

} // namespace

Utf8Step utf8_step(std::string_view bytes) {
    // Length 0 here, so a loop advancing by length must test for the end itself.
    if (bytes.empty()) return {};
    return step_at(bytes_of(bytes), bytes.size());
}

bool is_valid_utf8(std::string_view bytes) {
    const unsigned char* p = bytes_of(bytes);
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while ((i = skip_plain(p, i, n)) < n) {
        const Utf8Step s = step_at(p + i, n - i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

bool is_valid_utf8(std::span<const uint8_t> bytes) {
    return is_valid_utf8(view_of(bytes));
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    const unsigned char* p = bytes_of(bytes);
    const std::size_t n = bytes.size();
    std::size_t run = 0; // start of the well-formed bytes not yet copied
    std::size_t i = 0;
    while ((i = skip_plain(p, i, n)) < n) {
        const Utf8Step s = step_at(p + i, n - i);
        if (!s.valid) {
            // Done at the first bad sequence only, since run is above 0 afterwards. The 2 is what
            // one bad byte adds by becoming three. `bytes` must not point into `out`, whose buffer
            // may move here.
            if (run == 0 && out.capacity() < out.size() + n + 2) out.reserve(out.size() + n + 2);
            out.append(bytes.data() + run, i - run);
            out += replacement;
            // For "a", FF, "b": "a" and the replacement are appended, run becomes 2, and the final
            // append adds "b".
            run = i + s.length;
        }
        i += s.length;
    }
    out.append(bytes.data() + run, n - run);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    append_utf8_lossy(out, bytes);
    return out;
}

std::string decode_utf8_lossy(std::span<const uint8_t> bytes) {
    return decode_utf8_lossy(view_of(bytes));
}

bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_blank(std::string_view text) {
    while (!text.empty()) {
        const Utf8Step s = utf8_step(text);
        if (!s.valid || !is_white_space(s.code_point)) return false;
        text.remove_prefix(s.length);
    }
    return true;
}

} // namespace velmora::base
