/*
 * Turns UTF-8 text into a session's bytes one character at a time. encode_append() reads a
 * character and encode_code_point() finds its form by table, arithmetic or plain value; the first
 * character without a form undoes the whole append. encode() starts with the same step and, after
 * a failure, walks on from the failing place only to count.
 */
#include "text/encoder.hpp"

#include "base/utf8.hpp"
#include "text/code_tables.hpp"
#include "texts/texts.hpp"

namespace velmora::text {

namespace {

// Picks the length from the size of the code point and spreads its bits, six to each continuation
// byte: U+20AC gives E2 82 AC.
void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Expects a value of at most 0xFFFF, as higher bits would be cut off; encode_code_point() splits
// larger code points first.
void put_unit(std::vector<uint8_t>& out, unsigned u, bool big_endian) {
    const auto hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
}

} // namespace

bool encode_code_point(Encoding encoding, char32_t cp, std::vector<uint8_t>& out) {
    // Surrogates are halves of a UTF-16 pair and no characters, so they are refused for every
    // encoding, before a byte is appended.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    switch (encoding) {
    case Encoding::Utf8: {
        std::string s;
        put_utf8(s, cp);
        out.insert(out.end(), s.begin(), s.end());
        return true;
    }
    case Encoding::Gb18030: {
        if (cp < 0x80) {
            out.push_back(static_cast<uint8_t>(cp));
            return true;
        }
        if (cp < 0x10000) {
            // Code 0 marks a character without a two-byte form; it goes on to the four-byte form
            // below.
            if (const uint16_t code = detail::code_tables().gb18030_encode_two_byte[cp];
                code != 0) {
                out.push_back(static_cast<uint8_t>(code >> 8));
                out.push_back(static_cast<uint8_t>(code));
                return true;
            }
        }
        // The pointer is a number with mixed digits, taken from the last byte to the first: 10
        // values for b4, 126 for b3, 10 for b2 and the rest for b1. Pointer 12345 gives b4 35, b3
        // E5 (digit 100), b2 39 and b1 81, so the bytes are 81 39 E5 35.
        uint32_t pointer = detail::gb18030_four_byte_pointer(cp);
        if (pointer == detail::no_pointer) return false;
        const uint8_t b4 = static_cast<uint8_t>(0x30 + pointer % 10);
        pointer /= 10;
        const uint8_t b3 = static_cast<uint8_t>(0x81 + pointer % 126);
        pointer /= 126;
        const uint8_t b2 = static_cast<uint8_t>(0x30 + pointer % 10);
        const uint8_t b1 = static_cast<uint8_t>(0x81 + pointer / 10);
        out.insert(out.end(), {b1, b2, b3, b4});
        return true;
    }
    case Encoding::Big5: {
        if (cp < 0x80) {
            out.push_back(static_cast<uint8_t>(cp));
            return true;
        }
        // Keeps the table index below 0x10000.
        if (cp >= 0x10000) return false;
        const uint16_t code = detail::code_tables().big5_encode[cp];
        if (code == 0) return false;
        out.push_back(static_cast<uint8_t>(code >> 8));
        out.push_back(static_cast<uint8_t>(code));
        return true;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        const bool be = encoding == Encoding::Utf16Be;
        if (cp < 0x10000) {
            put_unit(out, cp, be);
        } else {
            // The 20 bits left after subtracting 0x10000 are shared by two units, the upper ten
            // first: U+1F600 leaves 0xF600 and gives D83D DE00. The high surrogate comes first in
            // both byte orders.
            put_unit(out, 0xD800 + ((cp - 0x10000) >> 10), be);
            put_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), be);
        }
        return true;
    }
    case Encoding::Latin1:
        if (cp > 0xFF) return false;
        out.push_back(static_cast<uint8_t>(cp));
        return true;
    }
    return false;
}

bool encode_append(Encoding encoding, std::string_view text, std::vector<uint8_t>& out,
                   Unencodable* failure) {
    if (encoding == Encoding::Utf8) { // the text is sent as it is, as before encodings
        out.insert(out.end(), text.begin(), text.end());
        return true;
    }
    const std::size_t start = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Enough for UTF-16, where no character takes more than twice its UTF-8 bytes. For the others
    // it is an estimate, and the vector grows when a character needs more.
    out.reserve(start +
                n * (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1));
    std::size_t index = 0;
    for (std::size_t i = 0; i < n; ++index) {
        // ASCII is its own byte here and needs no decoding; in UTF-16 it still has to become a
        // two-byte unit.
        if (p[i] < 0x80 && encoding != Encoding::Utf16Le && encoding != Encoding::Utf16Be) {
            out.push_back(p[i++]);
            continue;
        }
        const base::Utf8Step s = base::utf8_step(text.substr(i));
        if (!s.valid || !encode_code_point(encoding, s.code_point, out)) {
            // Removes the characters already appended but keeps what the caller had in the vector
            // before the call.
            out.resize(start);
            if (failure) *failure = {s.valid ? s.code_point : 0xFFFD, i, index};
            return false;
        }
        i += s.length;
    }
    return true;
}

EncodeResult encode(Encoding encoding, std::string_view text) {
    EncodeResult r;
    Unencodable first;
    // On failure r.bytes is empty again, since encode_append() restores the size it started from.
    if (encode_append(encoding, text, r.bytes, &first)) return r;
    r.unencodable = first;
    // Count every character that cannot be encoded, for a message that says "and n more".
    std::vector<uint8_t> scratch;
    // Everything before the first failure is known to encode, so counting starts there and
    // includes it. The scratch bytes are thrown away; only success or failure matters.
    for (std::size_t i = first.offset; i < text.size();) {
        const base::Utf8Step s = base::utf8_step(text.substr(i));
        scratch.clear();
        if (!s.valid || !encode_code_point(encoding, s.code_point, scratch)) ++r.unencodable_count;
        i += s.length;
    }
    return r;
}

std::string unencodable_message(Encoding encoding, char32_t code_point) {
    std::string character;
    put_utf8(character, code_point);
    return texts::format(texts::Msg2::Unencodable, encoding_name(encoding), character);
}

} // namespace velmora::text
