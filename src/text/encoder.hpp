// Encoding of the user's text (UTF-8) into the bytes a session sends in its encoding.
//
// A text is sent whole or not at all: when a character has no form in the encoding, nothing
// is encoded and the first such character is reported, with its place, so the caller can say
// which one (unencodable_message()) and keep the text as typed. UTF-8 text is passed on as it
// is; in the other encodings a byte sequence of the input that is no UTF-8 counts as a
// character that cannot be encoded (reported as U+FFFD). Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.hpp"

namespace velmora::text {

struct Unencodable {
    char32_t code_point = 0; // U+FFFD for a byte sequence of the input that is no UTF-8
    std::size_t offset = 0;  // of its first byte in the input
    std::size_t index = 0;   // characters before it in the input
    bool operator==(const Unencodable&) const = default;
};

struct EncodeResult {
    std::vector<uint8_t> bytes;             // empty when a character could not be encoded
    std::optional<Unencodable> unencodable; // the first character that could not be encoded
    std::size_t unencodable_count = 0;      // how many characters could not be encoded
    bool ok() const { return !unencodable; }
};

EncodeResult encode(Encoding encoding, std::string_view text);

// Appends the bytes of `text` to `out` and returns true; when a character cannot be encoded,
// leaves `out` as it was, stores the first one in `failure` (when given) and returns false.
bool encode_append(Encoding encoding, std::string_view text, std::vector<uint8_t>& out,
                   Unencodable* failure = nullptr);

// The bytes of one character in `encoding`, appended to `out`; false when it has none.
bool encode_code_point(Encoding encoding, char32_t code_point, std::vector<uint8_t>& out);

// "无法用 GB18030 编码的字符: “…”" with the encoding's name and the character.
std::string unencodable_message(Encoding encoding, char32_t code_point);

} // namespace velmora::text
