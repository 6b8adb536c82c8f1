// Writing files whole and piece by piece, paths as text, and the system's words for errors,
// on the real file system.
#include "base/file_writer.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora::base {
namespace {

namespace fs = std::filesystem;

TEST(SystemText, TheSystemsWordsWithoutLineBreaks) {
    EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
    EXPECT_EQ(errno_text(EACCES), "Permission denied");
    for (unsigned long code : {1ul, 2ul, 5ul, 87ul, 99999ul}) {
        const std::string text = system_error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
        EXPECT_NE(text.back(), ' ') << code;
    }
}

TEST(PathText, PathsAsTextAndBack) {
    for (const char* text : {"", "received.bin", "日志/2024-串口.txt", "a b/c😀"}) {
        const fs::path p = path_from_utf8(text);
        EXPECT_EQ(path_text(p), text);
    }
    // A POSIX name need not be text: its stray bytes show as U+FFFD.
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        EXPECT_EQ(path_text(fs::path("log\xFF.txt")), "log\xEF\xBF\xBD.txt");
    }
}

TEST(WholeFile, CreatesOrReplacesTheWholeContent) {
    test::TempDir dir;
    const fs::path file = dir / "received.bin";
    ASSERT_EQ(write_whole_file(file, std::string_view("first content, long")), std::nullopt);
    EXPECT_EQ(test::read_file(file), "first content, long");
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x1A, '\n'};
    ASSERT_EQ(write_whole_file(file, std::span<const uint8_t>(bytes)), std::nullopt);
    EXPECT_EQ(test::read_file(file), std::string("\x00\xFF\x1A\n", 4)) << "replaced, not appended";
    ASSERT_EQ(write_whole_file(file, std::string_view()), std::nullopt);
    EXPECT_EQ(test::read_file(file), "");

    // A folder that is not there: the system's reason, and nothing made.
    const fs::path nowhere = dir / "missing" / "file.txt";
    EXPECT_EQ(write_whole_file(nowhere, std::string_view("x")), errno_text(ENOENT));
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST(FileWriter, WritesPieceByPieceAndReportsFailures) {
    test::TempDir dir;
    const fs::path file = dir / "record.txt";
    test::write_file(file, "old content that is replaced");
    FileWriter writer;
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer.append(std::string_view("x")), errno_text(EBADF)) << "nothing open";
    ASSERT_EQ(writer.open(file), std::nullopt);
    EXPECT_TRUE(writer.is_open());
    ASSERT_EQ(writer.append(std::string_view("one ")), std::nullopt);
    const std::vector<uint8_t> two = {'t', 'w', 'o', ' '};
    ASSERT_EQ(writer.append(std::span<const uint8_t>(two)), std::nullopt);
    ASSERT_EQ(writer.append(std::string_view("three")), std::nullopt);
    ASSERT_EQ(writer.close(), std::nullopt);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer.close(), std::nullopt) << "closing again does nothing";
    EXPECT_EQ(test::read_file(file), "one two three");

    // A writer that cannot open stays closed.
    EXPECT_EQ(writer.open(dir / "missing" / "x.txt"), errno_text(ENOENT));
    EXPECT_FALSE(writer.is_open());

    // Dropping an open writer still hands over what it was given.
    {
        FileWriter dropped;
        ASSERT_EQ(dropped.open(file), std::nullopt);
        ASSERT_EQ(dropped.append(std::string_view("kept")), std::nullopt);
    }
    EXPECT_EQ(test::read_file(file), "kept");
}

// A device that takes no data: the failure shows where the data is handed over, with the
// system's reason, and the writer is closed afterwards.
TEST(FileWriter, AFullDeviceIsAFailureOfTheWrite) {
    const fs::path full = "/dev/full";
    if (!fs::exists(full)) GTEST_SKIP() << "no /dev/full on this system";
    FileWriter writer;
    ASSERT_EQ(writer.open(full), std::nullopt);
    WriteFailure failure;
    // Small pieces stay in the stream's buffer; enough of them reach the device.
    for (int i = 0; i < 1000 && !failure; ++i) failure = writer.append(std::string(1024, 'x'));
    if (!failure) failure = writer.close();
    EXPECT_EQ(failure, errno_text(ENOSPC));
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(write_whole_file(full, std::string_view("x")), errno_text(ENOSPC));
}

} // namespace
} // namespace velmora::base
