// Helpers for drawing decoded text with a toolkit whose characters are 16 bits wide (Dear ImGui
// 1.86 here): a character beyond U+FFFF cannot be drawn, and must show as one mark, not as two
// halves or nothing. Pure functions on UTF-8 text, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// The number of characters beyond U+FFFF in `text` (their 4-byte sequences).
std::size_t count_beyond_bmp(std::string_view text);

// Appends `text` to `out` with each character beyond U+FFFF replaced by `mark` (U+FFFD unless
// said otherwise; it must be a BMP character). Returns how many were replaced. Works on any
// slice of a text that begins and ends on character boundaries, such as one style run.
std::size_t append_bmp_only(std::string& out, std::string_view text, char32_t mark = 0xFFFD);

// The number of characters of well-formed UTF-8 text.
std::size_t count_characters(std::string_view text);

} // namespace velmora::text
