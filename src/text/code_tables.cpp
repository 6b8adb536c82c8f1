/*
 * Expands the hexadecimal table text into arrays for decoding and encoding, once, on the first
 * call of code_tables. The decode arrays are filled first, and the encode and UTF-8 arrays are
 * then derived from them. Four-byte GB18030 codes have no array: they are computed from runs of
 * consecutive code points, found by binary search in pointer order for decoding and in code point
 * order for encoding.
 */
#include "text/code_tables.hpp"

#include <algorithm>
#include <string_view>

#include "text/code_tables_data.hpp"

namespace velmora::text::detail {

namespace {

constexpr unsigned hex_digit(char c) {
    // Accepts only 0-9 and upper-case A-F; other characters are not detected.
    return c <= '9' ? unsigned(c - '0') : unsigned(c - 'A' + 10);
}

template <std::size_t N> void parse_hex(std::string_view hex, std::array<uint16_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i) {
        unsigned v = 0;
        // Four digits make one entry, highest first, so "4E00" becomes 0x4E00. The text must hold
        // N * 4 digits, which the assertions below check at compile time.
        for (std::size_t k = 0; k < 4; ++k) v = v << 4 | hex_digit(hex[i * 4 + k]);
        out[i] = static_cast<uint16_t>(v);
    }
}

static_assert(gb18030_two_byte_hex.size() == gb18030_two_byte_count * 4);
static_assert(big5_hex.size() == big5_count * 4);

// UTF-8 of a BMP code point, with its length in the last byte; all zero for no character.
std::array<char, 4> packed_utf8(char32_t cp) {
    std::array<char, 4> out{};
    if (cp == 0) return out;
    if (cp < 0x80) {
        out = {static_cast<char>(cp), 0, 0, 1};
    } else if (cp < 0x800) {
        out = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F)), 0, 2};
    } else {
        // U+20AC, for example, becomes E2 82 AC followed by the length 3. Entries are 16 bits
        // wide, so three bytes are enough.
        out = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
               static_cast<char>(0x80 | (cp & 0x3F)), 3};
    }
    return out;
}

CodeTables make_tables() {
    // Starts all zero, which matters: the encode arrays use 0 for "no code yet".
    CodeTables t{};
    parse_hex(gb18030_two_byte_hex, t.gb18030_two_byte);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            // 7F is no trail byte, and gb18030_index would give it the same index as 7E.
            if (trail == 0x7F) continue;
            uint16_t& slot =
                t.gb18030_encode_two_byte[t.gb18030_two_byte[gb18030_index(lead, trail)]];
            // When several codes stand for one character, the lowest is kept for encoding.
            if (slot == 0) slot = static_cast<uint16_t>(lead << 8 | trail);
        }
    // Must come after the loop, so that these choices replace what it filled in.
    for (const EncodeChoice& c : gb18030_encode_only)
        t.gb18030_encode_two_byte[c.code_point] = c.code;

    parse_hex(big5_hex, t.big5_decode);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail >= 0x7F && trail < 0xA1) continue;
            const uint16_t cp = t.big5_decode[big5_index(lead, trail)];
            // Unassigned codes decode to 0 and are skipped, so U+0000 gets no Big5 code from them.
            if (cp != 0 && t.big5_encode[cp] == 0)
                t.big5_encode[cp] = static_cast<uint16_t>(lead << 8 | trail);
        }
    for (const EncodeChoice& c : big5_encode_choice) t.big5_encode[c.code_point] = c.code;

    // Needs the finished decode arrays.
    for (std::size_t i = 0; i < gb18030_two_byte_count; ++i)
        t.gb18030_two_byte_utf8[i] = packed_utf8(t.gb18030_two_byte[i]);
    for (std::size_t i = 0; i < big5_count; ++i)
        t.big5_decode_utf8[i] = packed_utf8(t.big5_decode[i]);
    return t;
}

constexpr std::size_t run_count = std::size(gb18030_four_byte_runs);

// The four-byte runs again, ordered by code point, with their lengths, for the encoder.
struct RunByCodePoint {
    uint16_t code_point;
    uint16_t length;
    uint32_t pointer;
};

constexpr std::array<RunByCodePoint, run_count> make_runs_by_code_point() {
    std::array<RunByCodePoint, run_count> out{};
    for (std::size_t i = 0; i < run_count; ++i) {
        // A run lasts until the next one's pointer, so the runs must be in pointer order:
        // neighbours starting at 0 and 36 would give a length of 36. The last run ends at
        // gb18030_bmp_pointers.
        const uint32_t end =
            i + 1 < run_count ? gb18030_four_byte_runs[i + 1].pointer : gb18030_bmp_pointers;
        out[i] = {gb18030_four_byte_runs[i].code_point,
                  static_cast<uint16_t>(end - gb18030_four_byte_runs[i].pointer),
                  gb18030_four_byte_runs[i].pointer};
    }
    // Pointer order need not be code point order, and the encoder's binary search relies on the
    // latter.
    std::sort(out.begin(), out.end(), [](const RunByCodePoint& a, const RunByCodePoint& b) {
        return a.code_point < b.code_point;
    });
    return out;
}

constexpr auto runs_by_code_point = make_runs_by_code_point();

// Supplementary planes: 90308130 (pointer 189000) is U+10000, linear up to U+10FFFF.
constexpr uint32_t supplementary_pointer = 189000;

} // namespace

const CodeTables& code_tables() {
    static const CodeTables tables = make_tables();
    return tables;
}

char32_t gb18030_four_byte_code_point(uint32_t pointer) {
    if (pointer >= supplementary_pointer) {
        const uint32_t cp = 0x10000 + (pointer - supplementary_pointer);
        // Pointer 1237575 gives U+10FFFF, the last code point; anything above is unassigned.
        return cp <= 0x10FFFF ? cp : 0;
    }
    // The pointers between the BMP part and 189000 are unassigned.
    if (pointer >= gb18030_bmp_pointers) return 0;
    // Finds the first run that starts after the pointer; the one before it contains the pointer.
    const auto* run =
        std::upper_bound(std::begin(gb18030_four_byte_runs), std::end(gb18030_four_byte_runs),
                         pointer, [](uint32_t p, const FourByteRun& r) { return p < r.pointer; });
    --run; // the first run starts at pointer 0
    const char32_t cp = run->code_point + (pointer - run->pointer);
    // Surrogates are no characters: their codes are not assigned.
    return cp >= 0xD800 && cp <= 0xDFFF ? 0 : cp;
}

uint32_t gb18030_four_byte_pointer(char32_t code_point) {
    // The caller must not pass more than 0x10FFFF, since the result is not checked here.
    if (code_point >= 0x10000) return supplementary_pointer + (code_point - 0x10000);
    const auto* run =
        std::upper_bound(runs_by_code_point.begin(), runs_by_code_point.end(), code_point,
                         [](char32_t cp, const RunByCodePoint& r) { return cp < r.code_point; });
    // Below the first run there is nothing to step back to.
    if (run == runs_by_code_point.begin()) return no_pointer;
    --run;
    const uint32_t offset = code_point - run->code_point;
    // The length check catches gaps between runs: a run at U+0080 of length 36 would end at
    // U+00A3, so U+00A4 has offset 36 and gets no_pointer.
    return offset < run->length ? run->pointer + offset : no_pointer;
}

} // namespace velmora::text::detail
