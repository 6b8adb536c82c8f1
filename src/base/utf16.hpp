// UTF-8, the program's text everywhere, to and from the wide strings of the Windows API
// (UTF-16 in wchar_t there; the same functions give UTF-32 where wchar_t has 32 bits, so they
// run and are tested anywhere). Invalid input never fails: each ill-formed UTF-8 sequence
// (the maximal-subpart rule of utf8.hpp) and each lone surrogate becomes U+FFFD, as the
// system's own converters do. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::base {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The same as narrow(), except that a lone surrogate keeps its three-byte form, which is not
// valid UTF-8: text that held one (an environment variable that is not Unicode) can then be
// recognised with is_valid_utf8() and refused, instead of being taken with U+FFFD in it.
std::string narrow_keeping_surrogates(std::wstring_view wide);

} // namespace velmora::base
