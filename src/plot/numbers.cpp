#include "plot/numbers.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace velmora::plot {

namespace {

enum CharClass : unsigned char { Other, Digit, Sign, Point };

constexpr std::array<unsigned char, 256> char_classes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = Digit;
    t['+'] = Sign;
    t['-'] = Sign;
    t['.'] = Point;
    return t;
}();

unsigned char class_of(char c) {
    return char_classes[static_cast<unsigned char>(c)];
}

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> exact_powers = [] {
    std::array<double, 23> p{};
    double v = 1;
    for (double& x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

// Reads a whole token as a number; false when it is not one.
bool parse_token(std::string_view token, double& value) {
    bool negative = false;
    if (class_of(token.front()) == Sign) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    bool seen_digit = false;
    bool seen_point = false;
    bool integer_nonzero = false;
    constexpr uint64_t exact_limit = uint64_t(1) << 53;
    uint64_t mantissa = 0; // all digits, while it stays exact
    std::size_t fraction_digits = 0;
    for (char c : token) {
        const unsigned char cls = class_of(c);
        if (cls == Digit) {
            seen_digit = true;
            if (!seen_point && c != '0') integer_nonzero = true;
            if (mantissa <= exact_limit) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            if (seen_point) ++fraction_digits;
        } else if (cls == Point && !seen_point) {
            seen_point = true;
        } else {
            return false; // a second point or a sign inside
        }
    }
    if (!seen_digit) return false;

    double magnitude = 0;
    if (mantissa <= exact_limit && fraction_digits < exact_powers.size()) {
        // Both operands are exact, so the one rounding of the division gives the correctly
        // rounded result, the same as the general conversion below.
        magnitude = static_cast<double>(mantissa) / exact_powers[fraction_digits];
    } else {
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), magnitude,
                                         std::chars_format::fixed);
        if (ec == std::errc::result_out_of_range) {
            // Without an exponent only a non-zero integer part can overflow; anything else
            // that is out of range is a fraction too small to hold.
            magnitude = integer_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (ec != std::errc() || ptr != token.data() + token.size()) {
            return false;
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

void extract_numbers(std::string_view text, std::vector<double>& out) {
    out.clear();
    // Bytes of multi-byte UTF-8 characters are all >= 0x80, so walking bytes ends tokens at
    // exactly the same places as walking characters.
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && class_of(p[i]) == Other) ++i;
        const std::size_t start = i;
        while (i < n && class_of(p[i]) != Other) ++i;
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
