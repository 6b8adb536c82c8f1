#include "base/utf16.hpp"

#include "base/utf8.hpp"

namespace velmora::base {

namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::string narrow_as(std::wstring_view wide, bool keep_surrogates) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (is_high_surrogate(c) && i + 1 < wide.size()) {
                const char32_t lo = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
                if (is_low_surrogate(lo)) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        if (c > 0x10FFFF || ((is_high_surrogate(c) || is_low_surrogate(c)) && !keep_surrogates))
            c = replacement;
        append_utf8(out, c);
    }
    return out;
}

} // namespace

std::wstring widen(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Step step = utf8_step(utf8);
        const char32_t c = step.valid ? step.code_point : replacement;
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        utf8.remove_prefix(step.length);
    }
    return out;
}

std::string narrow(std::wstring_view wide) {
    return narrow_as(wide, false);
}

std::string narrow_keeping_surrogates(std::wstring_view wide) {
    return narrow_as(wide, true);
}

} // namespace velmora::base
