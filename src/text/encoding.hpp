// The text encodings a session can read from and write to its device.
//
// Each encoding has one stored name, the text kept in the configuration and shown in the
// encoding combo. Names are compared exactly: an unknown name is reported as such, so the
// caller can fall back to its default (UTF-8) and write the default back.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora::text {

enum class Encoding : unsigned char {
    Utf8,    // "UTF-8", the default
    Gb18030, // "GB18030": also reads GBK and GB2312 text (GBK's euro sign 0x80 included)
    Big5,    // "Big5": the Big5 of Windows (code page 950)
    Utf16Le, // "UTF-16LE": two bytes per unit, low byte first
    Utf16Be, // "UTF-16BE": two bytes per unit, high byte first
    Latin1,  // "ISO-8859-1": every byte is the character with its value
};

// Every encoding, in the order the encoding combo lists them.
inline constexpr std::array<Encoding, 6> all_encodings = {
    Encoding::Utf8,    Encoding::Gb18030, Encoding::Big5,
    Encoding::Utf16Le, Encoding::Utf16Be, Encoding::Latin1,
};

// The stored name: "UTF-8", "GB18030", "Big5", "UTF-16LE", "UTF-16BE", "ISO-8859-1".
std::string_view encoding_name(Encoding encoding);

// The encoding whose stored name is exactly `name`; nullopt for any other text.
std::optional<Encoding> encoding_from_name(std::string_view name);

// True for the encodings in which every byte below 0x80 is that ASCII character and never
// part of a longer sequence, so a CR or LF byte is always a line end (all but UTF-16).
constexpr bool is_ascii_compatible(Encoding encoding) {
    return encoding != Encoding::Utf16Le && encoding != Encoding::Utf16Be;
}

} // namespace velmora::text
