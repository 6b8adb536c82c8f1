#include "text/decoder.hpp"

#include <algorithm>
#include <cstring>

#include "text/code_tables.hpp"

namespace velmora::text {

namespace {

constexpr uint64_t high_bits = 0x8080808080808080ull;
constexpr char replacement[] = "\xEF\xBF\xBD";

inline char* put(char* w, char32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | cp >> 6);
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | cp >> 12);
        *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | cp >> 18);
        *w++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

inline char* put_replacement(char* w) {
    std::memcpy(w, replacement, 3);
    return w + 3;
}

// Copies the ASCII bytes from p[i] on, eight at a time while it can; returns the new i.
inline std::size_t copy_ascii(const uint8_t* p, std::size_t i, std::size_t n, char*& w) {
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & high_bits) break;
        std::memcpy(w, &word, 8);
        w += 8;
        i += 8;
    }
    while (i < n && p[i] < 0x80) *w++ = static_cast<char>(p[i++]);
    return i;
}

// Output room for decoding n bytes: no encoding makes more than 3 bytes of text of one byte,
// and an unfinished character at the end gives one U+FFFD.
inline char* grow(std::string& out, std::size_t n, std::size_t& base) {
    base = out.size();
    out.resize(base + 3 * n + 4);
    return out.data() + base;
}

inline void shrink(std::string& out, const char* w) {
    out.resize(static_cast<std::size_t>(w - out.data()));
}

// [SECTION] UTF-8

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Index of the first byte at or after `i` that may not be part of well-formed text, or `n`.
// ASCII eight bytes at a time, the common two- and three-byte characters inline.
std::size_t skip_plain_utf8(const uint8_t* p, std::size_t i, std::size_t n) {
    for (;;) {
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & high_bits) break;
            i += 8;
        }
        if (i >= n) return n;
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n && is_continuation(p[i + 1])) {
            i += 2;
        } else if (b > 0xE0 && b < 0xF0 && b != 0xED && i + 2 < n && is_continuation(p[i + 1]) &&
                   is_continuation(p[i + 2])) {
            i += 3;
        } else {
            return i;
        }
    }
}

struct Utf8Step {
    std::size_t length; // of the character, or of the maximal subpart when not valid
    bool valid;
    bool cut; // a valid beginning that the end of the bytes cut short
};

Utf8Step utf8_step(const uint8_t* p, std::size_t n) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {1, true, false};
    std::size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 < 0xC2) {
        return {1, false, false}; // continuation byte, or the start of an overlong pair
    } else if (b0 < 0xE0) {
        need = 1;
    } else if (b0 < 0xF0) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0; // overlong
        if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 < 0xF5) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90; // overlong
        if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
    } else {
        return {1, false, false};
    }
    std::size_t j = 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= n) return {j, false, true};
        if (p[j] < lo || p[j] > hi) return {j, false, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {j, true, false};
}

// Well-formed runs are copied whole; no output room is set aside for them.
std::size_t decode_utf8(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const char* s = reinterpret_cast<const char*>(p);
    std::size_t run = 0; // start of the well-formed bytes not yet copied
    std::size_t i = 0;
    while ((i = skip_plain_utf8(p, i, n)) < n) {
        const Utf8Step step = utf8_step(p + i, n - i);
        if (step.cut && !final) {
            out.append(s + run, i - run);
            return i;
        }
        if (!step.valid) {
            if (run == 0 && out.capacity() < out.size() + n + 3) out.reserve(out.size() + n + 3);
            out.append(s + run, i - run);
            out.append(replacement, 3);
            run = i + step.length;
        }
        i += step.length;
    }
    out.append(s + run, n - run);
    return n;
}

// [SECTION] GB18030

inline bool is_digit(uint8_t b) {
    return b >= 0x30 && b <= 0x39;
}

inline bool is_lead(uint8_t b) {
    return b >= 0x81 && b <= 0xFE;
}

std::size_t decode_gb18030(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const auto& two_byte = detail::code_tables().gb18030_two_byte;
    std::size_t base;
    char* w = grow(out, n, base);
    std::size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            i = copy_ascii(p, i, n, w);
            continue;
        }
        if (b == 0x80) { // GBK's euro sign
            w = put(w, 0x20AC);
            ++i;
            continue;
        }
        if (b == 0xFF) {
            w = put_replacement(w);
            ++i;
            continue;
        }
        // A lead byte: what follows decides, and a byte that does not fit is read again.
        if (i + 1 >= n) {
            if (!final) break;
            w = put_replacement(w);
            ++i;
            continue;
        }
        const uint8_t b2 = p[i + 1];
        if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) {
            w = put(w, two_byte[detail::gb18030_index(b, b2)]);
            i += 2;
            continue;
        }
        if (!is_digit(b2)) {
            w = put_replacement(w);
            ++i;
            continue;
        }
        // Four bytes: lead, digit, lead, digit.
        if (i + 2 >= n) {
            if (!final) break;
            w = put_replacement(w); // the unfinished character at the end
            i = n;
            continue;
        }
        const uint8_t b3 = p[i + 2];
        if (!is_lead(b3)) {
            w = put_replacement(w);
            ++i;
            continue;
        }
        if (i + 3 >= n) {
            if (!final) break;
            w = put_replacement(w);
            i = n;
            continue;
        }
        const uint8_t b4 = p[i + 3];
        const char32_t cp =
            is_digit(b4)
                ? detail::gb18030_four_byte_code_point(((b - 0x81) * 10 + (b2 - 0x30)) * 1260 +
                                                       (b3 - 0x81) * 10 + (b4 - 0x30))
                : 0;
        if (cp == 0) { // not a character: the digit after the lead is read again
            w = put_replacement(w);
            ++i;
            continue;
        }
        w = put(w, cp);
        i += 4;
    }
    shrink(out, w);
    return i;
}

// [SECTION] Big5

std::size_t decode_big5(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const auto& table = detail::code_tables().big5_decode;
    std::size_t base;
    char* w = grow(out, n, base);
    std::size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            i = copy_ascii(p, i, n, w);
            continue;
        }
        if (!is_lead(b)) {
            w = put_replacement(w);
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (!final) break;
            w = put_replacement(w);
            ++i;
            continue;
        }
        const uint8_t b2 = p[i + 1];
        uint16_t cp = 0;
        if ((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0xA1 && b2 <= 0xFE))
            cp = table[detail::big5_index(b, b2)];
        if (cp == 0) {
            w = put_replacement(w); // the next byte is read again
            ++i;
            continue;
        }
        w = put(w, cp);
        i += 2;
    }
    shrink(out, w);
    return i;
}

// [SECTION] UTF-16

template <bool big_endian> inline unsigned unit_at(const uint8_t* p) {
    return big_endian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

template <bool big_endian>
std::size_t decode_utf16(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    std::size_t base;
    char* w = grow(out, n, base);
    std::size_t i = 0;
    while (i + 1 < n) {
        const unsigned u = unit_at<big_endian>(p + i);
        if (u < 0xD800 || u > 0xDFFF) {
            w = put(w, u);
            i += 2;
        } else if (u >= 0xDC00) { // a low surrogate without its high one
            w = put_replacement(w);
            i += 2;
        } else if (i + 3 < n) {
            const unsigned u2 = unit_at<big_endian>(p + i + 2);
            if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
                w = put(w, 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
                i += 4;
            } else {
                w = put_replacement(w); // the next unit is read again
                i += 2;
            }
        } else {
            break; // a high surrogate at the end, perhaps with one byte of its partner
        }
    }
    if (i < n && final) {
        w = put_replacement(w); // one U+FFFD for what is left, as for any unfinished character
        i = n;
    }
    shrink(out, w);
    return i;
}

// [SECTION] ISO-8859-1

std::size_t decode_latin1(const uint8_t* p, std::size_t n, std::string& out) {
    std::size_t base;
    char* w = grow(out, n, base);
    std::size_t i = 0;
    while (i < n) {
        i = copy_ascii(p, i, n, w);
        while (i < n && p[i] >= 0x80) w = put(w, p[i++]);
    }
    shrink(out, w);
    return n;
}

} // namespace

std::size_t decode_some(Encoding encoding, const uint8_t* p, std::size_t n, std::string& out,
                        bool final) {
    switch (encoding) {
    case Encoding::Utf8:
        return decode_utf8(p, n, out, final);
    case Encoding::Gb18030:
        return decode_gb18030(p, n, out, final);
    case Encoding::Big5:
        return decode_big5(p, n, out, final);
    case Encoding::Utf16Le:
        return decode_utf16<false>(p, n, out, final);
    case Encoding::Utf16Be:
        return decode_utf16<true>(p, n, out, final);
    case Encoding::Latin1:
        return decode_latin1(p, n, out);
    }
    return n;
}

void Decoder::decode(std::span<const uint8_t> bytes, std::string& out) {
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // Finish the held character first, from the held bytes and the first new ones. Four bytes
    // after the start of a character always decide it, so each round uses at least one byte.
    while (pending_size_ > 0 && n > 0) {
        uint8_t joined[7];
        const std::size_t held = pending_size_;
        const std::size_t take = std::min<std::size_t>(n, 4);
        std::memcpy(joined, pending_, held);
        std::memcpy(joined + held, p, take);
        const std::size_t used = decode_some(encoding_, joined, held + take, out, false);
        if (used >= held) {
            p += used - held;
            n -= used - held;
            pending_size_ = 0;
            break;
        }
        if (used == 0 && take == n) { // still unfinished, with every new byte
            std::memcpy(pending_, joined, held + take);
            pending_size_ = static_cast<uint8_t>(held + take);
            return;
        }
        std::memmove(pending_, pending_ + used, held - used);
        pending_size_ = static_cast<uint8_t>(held - used);
    }
    if (n == 0) return;
    const std::size_t used = decode_some(encoding_, p, n, out, false);
    std::memcpy(pending_, p + used, n - used);
    pending_size_ = static_cast<uint8_t>(n - used);
}

void Decoder::flush(std::string& out) {
    if (pending_size_ > 0) decode_some(encoding_, pending_, pending_size_, out, true);
    pending_size_ = 0;
}

std::string decode(Encoding encoding, std::span<const uint8_t> bytes) {
    std::string out;
    decode_some(encoding, bytes.data(), bytes.size(), out, true);
    return out;
}

std::string decode(Encoding encoding, std::string_view bytes) {
    return decode(encoding, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     bytes.size()));
}

} // namespace velmora::text
