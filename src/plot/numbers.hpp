// Numbers printed by a device inside its text lines, and their rendering for the Debug log.
//
// A number is a run of the ASCII characters 0-9 + - . that reads as an optional sign and
// digits with at most one decimal point (5, -3, +2.5, .5, 5., -.5). Everything else,
// letters included, separates numbers, so there is no exponent form: "1e5" holds 1 and 5.
// A run that does not read as a number ("1.2.3", "5-3", "2024-01-05") is dropped whole.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plot {

// The numbers found in `text`, in order of appearance. A digit string too large for a double
// gives infinity (with its sign); one too small gives zero.
std::vector<double> extract_numbers(std::string_view text);

// Same, into `out` (cleared first), so a caller in a loop can keep one buffer.
void extract_numbers(std::string_view text, std::vector<double>& out);

// The shortest decimal text that reads back as `value`, never in exponent form and without a
// fractional part for whole numbers: 60, 0.1, -3.5, 1e21 as 22 digits. A large whole number
// keeps only the digits that read back and is padded with zeros to its place:
// 12345678901234567890 as 12345678901234567000, not as the double's exact value
// 12345678901234567168. Infinity is "inf".
std::string format_number(double value);

// The annotation the Debug log appends to a line: three blanks, "=> ", then the numbers
// joined by ", " in square brackets ("   => [25.5, 60]"). Empty when there are no numbers:
// a line without numbers is left as it is.
std::string format_numbers(std::span<const double> numbers);

// Same, appended to `out`.
void append_numbers(std::string& out, std::span<const double> numbers);

} // namespace velmora::plot
