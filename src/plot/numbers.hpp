// Numbers printed by a device inside its text lines, and their rendering for the Debug log.
//
// A number is what a reader of the line takes for one:
//   - decimal: an optional sign, digits with at most one decimal point (5, -3, +2.5, .5, 5.,
//     -.5), and optionally an exponent that belongs to it: e or E, an optional sign and
//     digits (-1.5e3 is -1500, 1e-2 is 0.01, 1.5E+3 is 1500). An e not followed by digits
//     is a letter like any other: "1e" holds 1, "2east" holds 2.
//   - hexadecimal: 0x or 0X and hex digits, one integer (0x1A2B is 6699, -0x10 is -16).
//     "0x" without a hex digit after it is the number 0 followed by a letter.
// Everything else separates numbers; only ASCII digits count. A run of the characters
// 0-9 + - . (with its exponent or hex digits) that does not read as one number as a whole
// ("1.2.3", "5-3", "2024-01-05", "1e5.5", "0x1A.5") is dropped whole, so "1,234.5" holds 1
// and 234.5.
//
// A number beyond the range of a double counts as the largest double of its sign, one too
// small as zero: the result never holds infinity or NaN, and the position of every number
// in the line stays what it is.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plot {

// The numbers found in `text`, in order of appearance.
std::vector<double> extract_numbers(std::string_view text);

// Same, into `out` (cleared first), so a caller in a loop can keep one buffer. Stops after
// `limit` numbers: a caller that only needs the first few does not pay for the rest.
void extract_numbers(std::string_view text, std::vector<double>& out,
                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// The shortest decimal text that reads back as `value`, never in exponent form and without a
// fractional part for whole numbers: 60, 0.1, -3.5, 1e21 as 22 digits. A large whole number
// keeps only the digits that read back and is padded with zeros to its place:
// 12345678901234567890 as 12345678901234567000, not as the double's exact value
// 12345678901234567168. Infinity (never extracted, but a double can hold it) is "inf".
std::string format_number(double value);

// Same, appended to `out`.
void append_number(std::string& out, double value);

// The annotation the Debug log appends to a line: three blanks, "=> ", then the numbers
// joined by ", " in square brackets ("   => [25.5, 60]"). Empty when there are no numbers:
// a line without numbers is left as it is.
std::string format_numbers(std::span<const double> numbers);

// Same, appended to `out`.
void append_numbers(std::string& out, std::span<const double> numbers);

} // namespace velmora::plot
