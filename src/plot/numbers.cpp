#include "plot/numbers.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace velmora::plot {

namespace {

bool is_token_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Reads a whole token as a number; false when it is not one.
bool parse_token(std::string_view token, double& value) {
    bool negative = false;
    if (token.front() == '+' || token.front() == '-') {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    bool seen_digit = false;
    bool seen_point = false;
    bool integer_nonzero = false;
    for (char c : token) {
        if (c == '.') {
            if (seen_point) return false;
            seen_point = true;
        } else if (c >= '0' && c <= '9') {
            seen_digit = true;
            if (!seen_point && c != '0') integer_nonzero = true;
        } else {
            return false; // a second sign
        }
    }
    if (!seen_digit) return false;

    double magnitude = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), magnitude,
                                     std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Without an exponent only a non-zero integer part can overflow; anything else that
        // is out of range is a fraction too small to hold.
        magnitude = integer_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != token.data() + token.size()) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

void extract_numbers(std::string_view text, std::vector<double>& out) {
    out.clear();
    // Bytes of multi-byte UTF-8 characters are all >= 0x80, so walking bytes ends tokens at
    // exactly the same places as walking characters.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && !is_token_char(text[i])) ++i;
        const std::size_t start = i;
        while (i < n && is_token_char(text[i])) ++i;
        if (i > start) {
            double value;
            if (parse_token(text.substr(start, i - start), value)) out.push_back(value);
        }
    }
}

std::vector<double> extract_numbers(std::string_view text) {
    std::vector<double> out;
    extract_numbers(text, out);
    return out;
}

namespace {

void append_number(std::string& out, double value) {
    // The longest fixed form of a double is the smallest subnormal: "0." and 323 more digits.
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec == std::errc()) out.append(buf, ptr);
}

} // namespace

std::string format_number(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

std::string format_numbers(std::span<const double> numbers) {
    std::string out;
    if (numbers.empty()) return out;
    out += "   => [";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ", ";
        append_number(out, numbers[i]);
    }
    out += ']';
    return out;
}

} // namespace velmora::plot
