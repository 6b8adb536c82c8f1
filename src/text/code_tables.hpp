// The GB18030 and Big5 tables, expanded from code_tables_data.hpp (written by
// scripts/gen-text-tables.py). Used by the decoder and the encoder only; read-only once made,
// and made safely when several threads ask first at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::text::detail {

inline constexpr std::size_t gb18030_two_byte_count = 126 * 190;
inline constexpr std::size_t big5_count = 126 * 157;

// Index of a GB18030 two-byte code (lead 81..FE, trail 40..7E or 80..FE).
constexpr std::size_t gb18030_index(unsigned lead, unsigned trail) {
    return (lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41);
}

// Index of a Big5 code (lead 81..FE, trail 40..7E or A1..FE).
constexpr std::size_t big5_index(unsigned lead, unsigned trail) {
    return (lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62);
}

// The expanded tables. Filled from code_tables_data.hpp the first time they are asked for
// (well under a millisecond); static storage, no heap.
struct CodeTables {
    // Code point of each GB18030 two-byte code (every one is assigned).
    std::array<uint16_t, gb18030_two_byte_count> gb18030_two_byte;
    // For each BMP code point from U+0080: its GB18030 two-byte code (lead << 8 | trail), or 0
    // when it is sent as a four-byte code.
    std::array<uint16_t, 0x10000> gb18030_encode_two_byte;
    // Code point of each Big5 code, 0 where the code is not assigned.
    std::array<uint16_t, big5_count> big5_decode;
    // The same characters as UTF-8 for the decoders: the bytes, then their count in the last
    // of the four (0 where no character is assigned).
    std::array<std::array<char, 4>, gb18030_two_byte_count> gb18030_two_byte_utf8;
    std::array<std::array<char, 4>, big5_count> big5_decode_utf8;
    // For each BMP code point: its Big5 code (lead << 8 | trail), or 0 when Big5 has none.
    std::array<uint16_t, 0x10000> big5_encode;
};
const CodeTables& code_tables();

// Code point of a GB18030 four-byte code by its pointer (see code_tables_data.hpp), or 0 when
// the code is not assigned.
char32_t gb18030_four_byte_code_point(uint32_t pointer);

// Pointer of the four-byte code of a code point from U+0080 that has no two-byte code, or
// no_pointer when it has none (a surrogate).
inline constexpr uint32_t no_pointer = 0xFFFFFFFF;
uint32_t gb18030_four_byte_pointer(char32_t code_point);

} // namespace velmora::text::detail
