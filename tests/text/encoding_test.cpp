#include "text/encoding.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora::text {
namespace {

TEST(EncodingNames, StoredNamesRoundTrip) {
    const std::vector<std::pair<Encoding, std::string>> names = {
        {Encoding::Utf8, "UTF-8"},       {Encoding::Gb18030, "GB18030"},
        {Encoding::Big5, "Big5"},        {Encoding::Utf16Le, "UTF-16LE"},
        {Encoding::Utf16Be, "UTF-16BE"}, {Encoding::Latin1, "ISO-8859-1"},
    };
    ASSERT_EQ(names.size(), all_encodings.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(all_encodings[i], names[i].first) << "combo order";
        EXPECT_EQ(encoding_name(names[i].first), names[i].second);
        EXPECT_EQ(encoding_from_name(names[i].second), names[i].first) << names[i].second;
    }
}

TEST(EncodingNames, UnknownNamesAreReported) {
    // Only the stored spelling is taken: a file from elsewhere that says "gbk" or "utf8" gets
    // the default from the caller, and the default is written back.
    for (const char* name : {"", "utf-8", "UTF8", "GBK", "gb18030", "BIG5", "big5", "UTF-16",
                             "UTF-16 LE", "Latin-1", "ISO-8859-1 "}) {
        EXPECT_FALSE(encoding_from_name(name).has_value()) << '"' << name << '"';
    }
    EXPECT_FALSE(encoding_from_name(std::string_view("UTF-8\0", 6)).has_value());
}

TEST(EncodingNames, OnlyUtf16IsNotAsciiCompatible) {
    for (Encoding e : all_encodings)
        EXPECT_EQ(is_ascii_compatible(e), e != Encoding::Utf16Le && e != Encoding::Utf16Be)
            << encoding_name(e);
}

} // namespace
} // namespace velmora::text
