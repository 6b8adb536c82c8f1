/*
 * Maps each encoding to its stored name and back, with the switch as the one place where the names
 * are written.
 */
#include "text/encoding.hpp"

namespace velmora::text {

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::Gb18030:
        return "GB18030";
    case Encoding::Big5:
        return "Big5";
    case Encoding::Utf16Le:
        return "UTF-16LE";
    case Encoding::Utf16Be:
        return "UTF-16BE";
    case Encoding::Latin1:
        return "ISO-8859-1";
    }
    // Reached only by a value that is none of the enumerators.
    return "UTF-8";
}

std::optional<Encoding> encoding_from_name(std::string_view name) {
    // Searches through encoding_name(), so both directions agree; an encoding left out of
    // all_encodings would not be found.
    for (Encoding e : all_encodings)
        if (encoding_name(e) == name) return e;
    return std::nullopt;
}

} // namespace velmora::text
