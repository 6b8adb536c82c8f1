/*
 * Works on the byte patterns of UTF-8 without decoding it: a byte F0..F7 stands for one character
 * beyond U+FFFF, and a byte 10xxxxxx only continues a character. Counting adds up the bytes that
 * match; replacing copies the runs between the 4-byte sequences and puts the mark where each
 * sequence was.
 */
#include "text/display.hpp"

#include <cstdint>
#include <cstring>

namespace velmora::text {

namespace {

// Index of the first byte F0..F7 (the lead of a 4-byte sequence) at or after `i`, or `n`.
// ASCII is skipped eight bytes at a time.
std::size_t next_four_byte_lead(const unsigned char* p, std::size_t i, std::size_t n) {
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A high bit in one of the eight bytes ends the skip, whatever the machine's byte
            // order; the byte at i is then tested alone.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] >= 0xF0 && p[i] <= 0xF7) return i;
        ++i;
    }
    return n;
}

} // namespace

std::size_t count_beyond_bmp(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += c >= 0xF0 && c <= 0xF7;
    return count;
}

std::size_t append_bmp_only(std::string& out, std::string_view text, char32_t mark) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // The 3-byte form, so U+FFFD gives EF BF BD; a mark below U+0800 overwrites the front of it.
    char m[3] = {static_cast<char>(0xE0 | mark >> 12), static_cast<char>(0x80 | (mark >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (mark & 0x3F))};
    std::size_t mark_size = 3;
    if (mark < 0x80) {
        m[0] = static_cast<char>(mark);
        mark_size = 1;
    } else if (mark < 0x800) {
        m[0] = static_cast<char>(0xC0 | mark >> 6);
        m[1] = static_cast<char>(0x80 | (mark & 0x3F));
        mark_size = 2;
    }
    std::size_t replaced = 0, start = 0;
    for (std::size_t i = next_four_byte_lead(p, 0, n); i < n; i = next_four_byte_lead(p, i, n)) {
        // start is the first byte not yet copied; the run may be empty when two sequences touch.
        out.append(text.data() + start, i - start);
        out.append(m, mark_size);
        ++replaced;
        // Skip the lead and its continuation bytes.
        ++i;
        while (i < n && (p[i] & 0xC0) == 0x80) ++i;
        start = i;
    }
    out.append(text.data() + start, n - start);
    return replaced;
}

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace velmora::text
