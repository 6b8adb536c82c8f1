// Hexadecimal text as typed for sending ("01 03 00 00 00 02", "0103-0000,0002", "AA55"), and
// the hex dump that logs show for bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::session {

// The bytes a hex text denotes, or the reason it denotes none.
struct HexParseResult {
    std::vector<uint8_t> bytes;
    std::string error; // empty on success
    bool ok() const { return error.empty(); }
};

// Separators (Unicode white space, "," and "-") may stand anywhere, also inside a pair; what
// remains is read two bytes at a time. Errors: "十六进制字符数量应为偶数" when an odd number of
// bytes remains, "包含非法字符" when a pair cuts a multi-byte character, and
// "第 {k} 个字节 \"{pair}\" 无效" (k from 1) for a pair that is not a hexadecimal byte.
// A pair of "+" and one digit counts as that digit. Empty or separator-only text gives no
// bytes and no error.
HexParseResult parse_hex_text(std::string_view text);

// Upper-case two-digit pairs separated by single blanks ("41 54 0D 0A"); "" for no bytes.
std::string hex_dump(std::span<const uint8_t> bytes);
std::string hex_dump(std::string_view bytes);

// Same, appended to `out`.
void append_hex_dump(std::string& out, std::string_view bytes);

} // namespace velmora::session
