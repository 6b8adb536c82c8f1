// UTF-8 checks and the lossy decoding of received bytes, file names and whatever else comes
// from outside as bytes that should be text.
//
// Nothing received is ever rejected: each ill-formed sequence becomes one U+FFFD, using the
// "maximal subpart" rule (Unicode, WHATWG Encoding), so the count of replacements matches
// other decoders: a truncated sequence gives one U+FFFD, each byte that cannot start or
// continue a sequence (C0, C1, F5..FF, stray continuation bytes) one each, and overlong
// forms, surrogates and code points past U+10FFFF one per byte that cannot belong.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::base {

bool is_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::span<const uint8_t> bytes);

// `bytes` as UTF-8 text; valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);
std::string decode_utf8_lossy(std::span<const uint8_t> bytes);

// Same, appended to `out` (saves a copy when building an entry text).
void append_utf8_lossy(std::string& out, std::string_view bytes);

// One step through possibly ill-formed UTF-8: the character at the start of `bytes`.
// `length` is at least 1 for non-empty input: the sequence when `valid`, otherwise the
// maximal subpart that one U+FFFD stands for.
struct Utf8Step {
    char32_t code_point = 0; // 0xFFFD when not valid
    std::size_t length = 0;
    bool valid = false;
};
Utf8Step utf8_step(std::string_view bytes);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// True when `text` is empty or holds only white space; ill-formed UTF-8 is not blank.
bool is_blank(std::string_view text);

} // namespace velmora::base
