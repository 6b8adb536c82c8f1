#include "session/hex_text.hpp"

#include "base/utf8.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_separator(char32_t c) {
    return c == ',' || c == '-' || base::is_white_space(c);
}

} // namespace

HexParseResult parse_hex_text(std::string_view text) {
    HexParseResult result;

    std::string digits;
    digits.reserve(text.size());
    while (!text.empty()) {
        const base::Utf8Step s = base::utf8_step(text);
        if (!(s.valid && is_separator(s.code_point))) digits.append(text.data(), s.length);
        text.remove_prefix(s.length);
    }

    if (digits.size() % 2 != 0) {
        result.error = texts::text(texts::Msg::HexOddDigits);
        return result;
    }

    result.bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string_view piece(digits.data() + i, 2);
        if (!base::is_valid_utf8(piece)) {
            result.bytes.clear();
            result.error = texts::text(texts::Msg::HexSplitCharacter);
            return result;
        }
        const int hi = hex_digit(piece[0]);
        const int lo = hex_digit(piece[1]);
        if (lo >= 0 && (hi >= 0 || piece[0] == '+')) {
            result.bytes.push_back(static_cast<uint8_t>((hi < 0 ? 0 : hi) * 16 + lo));
            continue;
        }
        result.bytes.clear();
        result.error = texts::format(texts::Msg2::HexBadByte, std::to_string(i / 2 + 1), piece);
        return result;
    }
    return result;
}

void append_hex_dump(std::string& out, std::string_view bytes) {
    if (bytes.empty()) return;
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 3 - 1);
    char* p = out.data() + start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0) *p++ = ' ';
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0x0F];
    }
}

std::string hex_dump(std::string_view bytes) {
    std::string out;
    append_hex_dump(out, bytes);
    return out;
}

std::string hex_dump(std::span<const uint8_t> bytes) {
    return hex_dump(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace velmora::session
