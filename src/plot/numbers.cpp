#include "plot/numbers.hpp"

#include <cmath>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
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

// Device readings are mostly short decimals (25.5, -3.14, 60). For those the shortest form is
// found without the general algorithm: the first k (0..6) for which m = round(v * 10^k) gives
// back v as m / 10^k is the shortest decimal of v, as long as m stays within 15 digits (two
// decimals of at most 15 significant digits never share a double, so no shorter text can read
// back as v). Anything else, and negative zero, goes to std::to_chars.
bool append_short_decimal(std::string& out, double value) {
    static constexpr double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (!(value > -1e9 && value < 1e9) || value == 0) {
        if (value == 0 && !std::signbit(value)) {
            out += '0';
            return true;
        }
        return false;
    }
    for (int k = 0; k <= 6; ++k) {
        double scaled = value * pow10[k];
        // Rounded to the nearest whole number; the check below decides, so ties do not matter.
        double m = static_cast<double>(static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5)));
        if (m / pow10[k] != value) continue;
        if (std::fabs(m) >= 1e15) return false;
        // m is a whole number below 10^15: print it with k decimals, back to front.
        char buf[32];
        char* end = buf + sizeof buf;
        char* q = end;
        uint64_t u = static_cast<uint64_t>(std::fabs(m));
        for (int i = 0; i < k; ++i) {
            *--q = static_cast<char>('0' + u % 10);
            u /= 10;
        }
        if (k > 0) *--q = '.';
        do {
            *--q = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (m < 0) *--q = '-';
        out.append(q, end);
        return true;
    }
    return false;
}

// A whole number written in fixed form shows the exact binary value of the double, digits
// that no reader needs to get it back (1e41 as 100000000000000000620008645040778319495168).
// Its shortest round-trip digits are those of the scientific form; written out with zeros
// up to their place they read back the same. False when `value` is not a whole number in
// that form (it has digits after the decimal point), or not finite.
bool append_shortest_whole(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    char buf[64]; // "-d.dddddddddddddddde-308" at most
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return false;
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return false;
    int exponent = 0;
    if (std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent).ec !=
        std::errc())
        return false;
    std::string_view mantissa = text.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    const std::size_t digits = mantissa.size() > 1 ? mantissa.size() - 1 : 1; // minus the point
    if (exponent < 0 || static_cast<std::size_t>(exponent) + 1 < digits) return false;
    if (negative) out += '-';
    out += mantissa.front();
    if (mantissa.size() > 2) out.append(mantissa.substr(2));
    out.append(static_cast<std::size_t>(exponent) + 1 - digits, '0');
    return true;
}

void append_number(std::string& out, double value) {
    if (append_short_decimal(out, value)) return;
    if (append_shortest_whole(out, value)) return;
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
    append_numbers(out, numbers);
    return out;
}

void append_numbers(std::string& out, std::span<const double> numbers) {
    if (numbers.empty()) return;
    out += "   => [";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ", ";
        append_number(out, numbers[i]);
    }
    out += ']';
}

} // namespace velmora::plot
