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

constexpr std::array<signed char, 256> hex_values = [] {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}();

bool is_hex(char c) {
    return hex_values[static_cast<unsigned char>(c)] >= 0;
}

bool is_exponent_mark(char c) {
    return c == 'e' || c == 'E';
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

constexpr double largest = std::numeric_limits<double>::max();

// The digits after "0x" (at least one, nothing else), as a double.
bool parse_hex(std::string_view digits, double& magnitude) {
    if (digits.empty()) return false;
    uint64_t v = 0;
    std::size_t significant = 0;
    for (char c : digits) {
        const int h = hex_values[static_cast<unsigned char>(c)];
        if (h < 0) return false;
        if (significant > 0 || h != 0) ++significant;
        v = v << 4 | static_cast<uint64_t>(h);
    }
    if (significant <= 16) {
        magnitude = static_cast<double>(v); // one rounding: correctly rounded
        return true;
    }
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                     std::chars_format::hex);
    if (ec == std::errc::result_out_of_range)
        magnitude = largest;
    else if (ec != std::errc() || ptr != digits.data() + digits.size())
        return false;
    return true;
}

// Reads a whole token (sign already removed) as a decimal number with an optional exponent;
// false when it is not one.
bool parse_decimal(std::string_view token, double& magnitude) {
    bool seen_digit = false;
    bool seen_point = false;
    bool nonzero = false;           // some digit of the mantissa is not 0
    std::size_t integer_digits = 0; // of the integer part, leading zeros not counted
    std::size_t leading_zeros = 0;  // of the fraction before its first non-zero digit
    constexpr uint64_t exact_limit = uint64_t(1) << 53;
    uint64_t mantissa = 0; // all digits, while it stays exact
    bool exact = true;
    std::size_t fraction_digits = 0;
    std::size_t i = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        const unsigned char cls = class_of(c);
        if (cls == Digit) {
            seen_digit = true;
            const bool zero = c == '0';
            if (!seen_point && (nonzero || !zero)) ++integer_digits;
            if (seen_point && !nonzero && zero) ++leading_zeros;
            nonzero = nonzero || !zero;
            if (mantissa <= exact_limit / 10)
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            else
                exact = false;
            if (seen_point) ++fraction_digits;
        } else if (cls == Point && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return false;

    // The exponent: e, an optional sign, digits, and nothing after them.
    long long exponent = 0;
    if (i < token.size()) {
        if (!is_exponent_mark(token[i])) return false; // a second point or a sign inside
        ++i;
        bool negative = false;
        if (i < token.size() && class_of(token[i]) == Sign) negative = token[i++] == '-';
        if (i == token.size()) return false;
        for (; i < token.size(); ++i) {
            if (class_of(token[i]) != Digit) return false;
            // Saturated far beyond any double's range; only the sign of the result's scale
            // matters past that.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
        }
        if (negative) exponent = -exponent;
    }

    if (!nonzero) {
        magnitude = 0;
        return true;
    }
    const long long scale = exponent - static_cast<long long>(fraction_digits);
    if (exact && mantissa <= exact_limit && scale >= -22 && scale <= 22) {
        // Both operands are exact, so the one rounding of the product or the quotient gives
        // the correctly rounded result, the same as the general conversion below.
        const double m = static_cast<double>(mantissa);
        magnitude = scale >= 0 ? m * exact_powers[static_cast<std::size_t>(scale)]
                               : m / exact_powers[static_cast<std::size_t>(-scale)];
        return true;
    }
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), magnitude,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Out of range one way or the other: the decimal place of the first significant digit
        // tells which.
        const long long place = (integer_digits > 0 ? static_cast<long long>(integer_digits)
                                                    : -static_cast<long long>(leading_zeros)) +
                                exponent;
        magnitude = place > 0 ? largest : 0.0;
    } else if (ec != std::errc() || ptr != token.data() + token.size()) {
        return false;
    }
    return true;
}

// Reads a whole token as a number; false when it is not one.
bool parse_token(std::string_view token, double& value) {
    bool negative = false;
    if (class_of(token.front()) == Sign) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return false;
    double magnitude = 0;
    const bool ok = token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')
                        ? parse_hex(token.substr(2), magnitude)
                        : parse_decimal(token, magnitude);
    if (!ok) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

// Where the token that starts at p[start] ends. The run of 0-9 + - . is the token, unless it
// is followed by what makes it a longer number: after a lone 0 (signed or not), x and a hex
// digit start hexadecimal digits; after a run with a digit that ends in a digit or a point,
// e and digits (or e, a sign and digits) an exponent. Characters of the run glued to those parts
// stay in the token, which then does not read as a number.
std::size_t token_end(const char* p, std::size_t start, std::size_t n) {
    std::size_t i = start;
    bool digit = false;
    for (; i < n && class_of(p[i]) != Other; ++i) digit = digit || class_of(p[i]) == Digit;
    if (i == n) return i;
    const std::size_t len = i - start;
    const bool lone_zero = (len == 1 && p[start] == '0') ||
                           (len == 2 && class_of(p[start]) == Sign && p[start + 1] == '0');
    if (lone_zero && (p[i] == 'x' || p[i] == 'X') && i + 1 < n && is_hex(p[i + 1])) {
        i += 2;
        while (i < n && is_hex(p[i])) ++i;
    } else if (digit && class_of(p[i - 1]) != Sign && is_exponent_mark(p[i])) {
        std::size_t d = i + 1;
        if (d < n && class_of(p[d]) == Sign) ++d;
        if (d == n || class_of(p[d]) != Digit) return i;
        i = d;
    } else {
        return i;
    }
    while (i < n && class_of(p[i]) != Other) ++i;
    return i;
}

} // namespace

void extract_numbers(std::string_view text, std::vector<double>& out, std::size_t limit) {
    out.clear();
    // Bytes of multi-byte UTF-8 characters are all >= 0x80, so walking bytes ends tokens at
    // exactly the same places as walking characters.
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && out.size() < limit) {
        while (i < n && class_of(p[i]) == Other) ++i;
        if (i == n) break;
        const std::size_t start = i;
        i = token_end(p, start, n);
        double value;
        if (parse_token(text.substr(start, i - start), value)) out.push_back(value);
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

} // namespace

void append_number(std::string& out, double value) {
    if (append_short_decimal(out, value)) return;
    if (append_shortest_whole(out, value)) return;
    // The longest fixed form of a double is the smallest subnormal: "0." and 323 more digits.
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec == std::errc()) out.append(buf, ptr);
}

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
