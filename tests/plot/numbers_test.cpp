#include "plot/numbers.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velmora::plot {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();

struct ExtractCase {
    std::string text;
    std::vector<double> numbers;
};

TEST(ExtractNumbers, FindsTheNumbersOfALine) {
    const std::vector<ExtractCase> cases = {
        {"25.5,60", {25.5, 60}},
        {"temp=25.5", {25.5}},
        {"temp=25.5 hum=60", {25.5, 60}},
        {"T1:-3.5C", {1, -3.5}},
        {"2024-01-05 12:30", {12, 30}},
        {"1,000", {1, 0}},
        {"a1,,2", {1, 2}},
        {"1e5", {100000}},
        {"5 -3 +2.5 .5 5. -.5", {5, -3, 2.5, 0.5, 5, -0.5}},
        {"+ - . 1.2.3 5-3 --5 +-1 ..5", {}},
        {"", {}},
        {"ok", {}},
        {"42", {42}},
        {"\t7\r", {7}},
        {"x=-12.75;y=+0.125", {-12.75, 0.125}},
        // Multi-byte characters separate tokens; only ASCII digits are digits.
        {"温度25.5度湿度60", {25.5, 60}},
        {"１２ ٣ 4", {4}},
        {"0.1", {0.1}},
        {"007", {7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_numbers(c.text), c.numbers) << c.text;
    }
}

// A decimal exponent belongs to its number and 0x starts one hexadecimal integer; what only
// looks like the start of either stays a letter.
TEST(ExtractNumbers, ExponentsAndHexadecimalAsAReaderMeansThem) {
    const std::vector<ExtractCase> cases = {
        {"CRC=0x1A2B v=-1.5e3 … 1,234.5", {6699, -1500, 1, 234.5}},
        {"1e-2", {0.01}},
        {"-1.5e3", {-1500}},
        {"1.5e+3", {1500}},
        {"1.5E3 2.5e0 +4e-1", {1500, 2.5, 0.4}},
        {"5.e2 .5e1 -.5E1", {500, 5, -5}},
        {"3E8m/s", {3e8}},
        // An e without digits after it is a letter.
        {"1e", {1}},
        {"2east", {2}},
        {"1e-", {1}},
        {"1e+x 7", {1, 7}},
        {"1ex5", {1, 5}},
        {"e5 -e5", {5, 5}},
        {"temp=25.5 hex", {25.5}},
        // One exponent per number; what is glued to it spoils the whole run.
        {"1e5e3", {100000, 3}},
        {"1e5.5 1e5-3 1e2e", {100}},
        {"5-e3", {3}},
        // Hexadecimal: one integer, either case, signed or not.
        {"0x1A2B", {6699}},
        {"0X1f 0xff,0x10", {31, 255, 16}},
        {"-0x10 +0x10", {-16, 16}},
        {"0x1e5", {485}},
        {"id=0x0000000000000000000001", {1}},
        {"0xFFFFFFFFFFFFFFFF", {18446744073709551615.0}},
        {"0x1FFFFFFFFFFFFFFFF", {std::ldexp(1.0, 65)}},
        {"0x" + std::string(20, 'F'), {std::ldexp(1.0, 80)}},
        // 0x without a hex digit is 0 and a letter; only a lone 0 can start hexadecimal.
        {"0x", {0}},
        {"0xZ 0x-1", {0, 0, -1}},
        {"0x1G", {1}},
        {"00x12 10x12", {0, 12, 10, 12}},
        {"0x1A.5 0x1A-5", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_numbers(c.text), c.numbers) << c.text;
    }
}

// Numbers beyond a double's range keep their place in the line: the largest double of their
// sign, or zero when too small. Nothing extracted is ever infinite or NaN.
TEST(ExtractNumbers, OutOfRangeNumbersAreClampedNeverInfinite) {
    const std::string nines(400, '9');
    const std::vector<ExtractCase> cases = {
        {nines, {largest}},
        {"-" + nines + ".5", {-largest}},
        {"a" + nines + ",3", {largest, 3}},
        {"1e400 -1e400", {largest, -largest}},
        {"1e99999999999999999999,2", {largest, 2}},
        {"1.8e308 1.7976931348623157e308 1e308", {largest, largest, 1e308}},
        {"0x" + std::string(300, 'f'), {largest}},
        {"1e-400 1e-99999999999999999999", {0, 0}},
        {"0e999 0.000e99999", {0, 0}},
        {"1e-310", {1e-310}},
        // Only a fraction too small for a double: it reads as zero, not as the largest.
        {"0." + std::string(400, '0') + "1", {0}},
        // A long fraction that an exponent brings back into range.
        {"0." + std::string(400, '0') + "1e400", {0.1}},
        // Long but representable strings are read exactly, also with many leading zeros.
        {std::string(500, '0') + "12.5", {12.5}},
        {"123456789012345678901234567890e-10", {12345678901234567890.1234567890}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_numbers(c.text), c.numbers) << c.text.substr(0, 60);
    }
    const auto negative_tiny = extract_numbers("-1e-400");
    ASSERT_EQ(negative_tiny.size(), 1u);
    EXPECT_EQ(negative_tiny[0], 0.0);

    // Whatever the characters, every number found is finite.
    std::mt19937_64 rng(2024);
    const std::string alphabet = "0123456789+-.eExXaAfF ,9999999999";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const std::size_t len = rng() % 400;
        for (std::size_t k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
        for (double v : extract_numbers(text)) ASSERT_TRUE(std::isfinite(v)) << text;
    }
}

TEST(ExtractNumbers, StopsAtTheLimit) {
    std::vector<double> out;
    extract_numbers("1,2,3,4", out, 2);
    EXPECT_EQ(out, (std::vector<double>{1, 2}));
    extract_numbers("x 1.2.3 5 0x10 7", out, 2); // a dropped run does not count
    EXPECT_EQ(out, (std::vector<double>{5, 16}));
    extract_numbers("1,2", out, 0);
    EXPECT_TRUE(out.empty());
}

TEST(ExtractNumbers, ReusedBufferIsCleared) {
    std::vector<double> out{1, 2, 3};
    extract_numbers("v=4", out);
    EXPECT_EQ(out, std::vector<double>{4});
    extract_numbers("none", out);
    EXPECT_TRUE(out.empty());
}

TEST(ExtractNumbers, ReadsDecimalsCorrectlyRounded) {
    // Short decimals, long ones, ones with many fraction digits and ones with exponents,
    // compared with the standard library's correctly rounded conversion.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        std::string digits;
        const std::size_t int_len = rng() % 20;
        const std::size_t frac_len = rng() % 30;
        for (std::size_t k = 0; k < int_len; ++k) digits += static_cast<char>('0' + rng() % 10);
        if (frac_len > 0 || int_len == 0) digits += '.';
        for (std::size_t k = 0; k < frac_len; ++k) digits += static_cast<char>('0' + rng() % 10);
        if (digits == ".") digits = "0";
        // Every other one with an exponent, mostly small, now and then far out.
        if (i % 2) {
            digits += rng() % 2 ? 'e' : 'E';
            if (rng() % 3 == 0) digits += rng() % 2 ? '-' : '+';
            const int exponent = static_cast<int>(rng() % (i % 10 == 1 ? 700 : 40));
            digits += std::to_string(exponent);
        }
        double expect = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), expect,
                                       std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) continue; // the clamping has its own test
        ASSERT_EQ(extract_numbers("x" + digits + "y"), std::vector<double>{expect}) << digits;
        ASSERT_EQ(extract_numbers("-" + digits), std::vector<double>{-expect}) << digits;
    }
    // Around the largest exactly held integer.
    EXPECT_EQ(extract_numbers("9007199254740993"), std::vector<double>{9007199254740992.0});
    EXPECT_EQ(extract_numbers("9007199254740995"), std::vector<double>{9007199254740996.0});
}

struct FormatCase {
    std::vector<double> numbers;
    std::string text;
};

TEST(FormatNumbers, ShortestFixedDecimal) {
    const std::vector<FormatCase> cases = {
        {{25.5, 60}, "   => [25.5, 60]"},
        {{}, ""},
        {{0.1}, "   => [0.1]"},
        {{-3.5, 0, 1}, "   => [-3.5, 0, 1]"},
        {{1e21}, "   => [1000000000000000000000]"},
        {{0.1 + 0.2}, "   => [0.30000000000000004]"},
        {{1.0 / 3}, "   => [0.3333333333333333]"},
        {{123456.789}, "   => [123456.789]"},
        {{0.000001}, "   => [0.000001]"},
        {{inf, -inf}, "   => [inf, -inf]"},
        // Large whole numbers: the shortest digits that read back, padded with zeros, not the
        // double's exact binary value.
        {{12345678901234567890.0}, "   => [12345678901234567000]"},
        {{1e41}, "   => [1" + std::string(41, '0') + "]"},
        {{-1e22, 1e10}, "   => [-10000000000000000000000, 10000000000]"},
        {{18446744073709551616.0}, "   => [18446744073709552000]"},
        {{9007199254740994.0}, "   => [9007199254740994]"},
        {{std::numeric_limits<double>::max()},
         "   => [17976931348623157" + std::string(292, '0') + "]"},
        // Fractions beyond the short path keep their fixed form.
        {{1234567890.5, -0.0}, "   => [1234567890.5, -0]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_numbers(c.numbers), c.text) << c.text;
    }
}

TEST(FormatNumbers, AnnotatesExtractedLine) {
    EXPECT_EQ("25.5,60" + format_numbers(extract_numbers("25.5,60")), "25.5,60   => [25.5, 60]");
    EXPECT_EQ("ok" + format_numbers(extract_numbers("ok")), "ok");
}

TEST(FormatNumbers, ReadsBackExactlyWithoutExponent) {
    std::mt19937_64 rng(12345);
    std::vector<double> values = {std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  -0.0,
                                  1e300,
                                  1e-300};
    std::uniform_real_distribution<double> exponent(-320, 308);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    for (int i = 0; i < 2000; ++i) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));

    for (double v : values) {
        const std::string text = format_number(v);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(ec, std::errc()) << text;
        ASSERT_EQ(ptr, text.data() + text.size()) << text;
        ASSERT_EQ(back, v) << text;
        if (v == std::trunc(v)) {
            ASSERT_EQ(text.find('.'), std::string::npos) << text;
        }
    }
}

// A whole number's text has no digit that could go: the same value rounded to one significant
// digit fewer reads back as another double.
TEST(FormatNumbers, LargeWholeNumbersHaveNoSpareDigit) {
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<int> shift(54, 1000);
    for (int i = 0; i < 5000; ++i) {
        const double v = std::ldexp(static_cast<double>(rng() >> 11), shift(rng) - 53);
        const std::string text = format_number(v);
        ASSERT_EQ(text.find('.'), std::string::npos) << text;
        const std::size_t significant = text.find_last_not_of('0') + 1;
        if (significant < 2) continue; // one digit cannot get shorter
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                                     static_cast<int>(significant) - 2);
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        ASSERT_NE(back, v) << text << " could be " << std::string(buf, r.ptr);
    }
}

} // namespace
} // namespace velmora::plot

// The short-decimal fast path must agree with the general shortest-form algorithm everywhere.
TEST(FormatNumber, AgreesWithGeneralShortestForm) {
    std::mt19937_64 rng(7);
    auto general = [](double v) {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        return std::string(buf, r.ptr);
    };
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 3) {
        case 0: { // decimals as devices print them
            int64_t m = static_cast<int64_t>(rng() % 2000000000) - 1000000000;
            v = static_cast<double>(m) / std::pow(10.0, static_cast<int>(rng() % 8));
            break;
        }
        case 1: // arbitrary doubles in the fast path's range
            v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
            break;
        default: // values around the path's limits
            v = (rng() % 2 ? 1 : -1) * (1e9 - static_cast<double>(rng() % 1000) / 1e6);
        }
        ASSERT_EQ(velmora::plot::format_number(v), general(v)) << std::hexfloat << v;
    }
    for (double v : {0.0, -0.0, 0.1, 0.7, 1e-7, 123456.789, 999999999.999999, 0.000001})
        EXPECT_EQ(velmora::plot::format_number(v), general(v)) << v;
}
