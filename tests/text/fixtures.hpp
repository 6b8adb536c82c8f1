// Reading the expected decodings in tests/text/fixtures/, written by
// scripts/gen-text-fixtures.py with Python's codecs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::text::test {

// An unset VELMORA_SOURCE_DIR falls back to the current directory. That, like an unreadable file,
// is recorded as a failure but does not stop the caller, who gets an empty list if the file did
// not open. Blank lines and lines starting with # are left out.
inline std::vector<std::string> fixture_lines(const std::string& name) {
    const char* src = std::getenv("VELMORA_SOURCE_DIR");
    EXPECT_NE(src, nullptr) << "run through ctest";
    const std::filesystem::path path =
        std::filesystem::path(src ? src : ".") / "tests/text/fixtures" / name;
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// Empty parts are dropped, so repeated separators count as one and an empty string gives no parts.
inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

// Does not check its input: a surrogate would come out as three bytes. U+4E2D takes the third
// branch: E0 | 4, 80 | 38, 80 | 2D, which is E4 B8 AD.
inline void append_utf8(std::string& out, char32_t cp) {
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

inline std::string utf8_of(char32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return s;
}

// "4E2D+0041" -> the UTF-8 text of those code points.
inline std::string text_of_entry(const std::string& entry) {
    std::string out;
    for (const std::string& cp : split(entry, '+')) append_utf8(out, std::stoul(cp, nullptr, 16));
    return out;
}

// "CEC2B6C8" -> those bytes.
inline std::string bytes_of_hex(const std::string& hex) {
    std::string out;
    // An odd last digit has no partner and is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string hex_of(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned here: a negative char shifted right would index before the
    // digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Code points of UTF-8 text as "4E2D+0041", for readable failures.
inline std::string entry_of_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The length is taken from the lead byte alone, so the text is expected to be valid UTF-8.
        // The mask on the next line keeps the lead's payload: for three bytes 3F >> 2 is 0F, and
        // E4 gives 4.
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
        // The bound on i + k keeps a character cut off at the end of the text from being read past
        // it.
        for (int k = 1; k < len && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
        char buf[12];
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : "+", unsigned(cp));
        out += buf;
        i += len;
    }
    return out;
}

// One line per lead byte: "81: e e e ...", each cell for one trail byte in order.
struct LeadRow {
    unsigned lead = 0;
    std::vector<std::string> cells;
};

// Lines without a colon in third place are skipped, so a fixture file can hold other kinds of
// line, such as the "encode" ones in big5.txt, beside its rows.
inline std::vector<LeadRow> lead_rows(const std::string& name) {
    std::vector<LeadRow> rows;
    for (const std::string& line : fixture_lines(name)) {
        if (line.size() < 3 || line[2] != ':') continue;
        LeadRow row;
        row.lead = std::stoul(line.substr(0, 2), nullptr, 16);
        row.cells = split(line.substr(3), ' ');
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace velmora::text::test
