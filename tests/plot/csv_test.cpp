/*
 * Checks the CSV export by feeding text lines into a SeriesStore and comparing its channels'
 * exported text in full. A row stands for one added line, matched across channels by line and not
 * by time. The streaming form, write_csv, is held to the same text as csv_text.
 */
#include "plot/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::plot {
namespace {

TEST(Csv, OneRowPerLineWithEmptyCellsWhereALineHadNoValue) {
    SeriesStore store;
    store.add_line("T=25.5,H=60", 0.5);
    // Stores no point, so 0.75 has no row below.
    store.add_line("no numbers", 0.75);
    store.add_line("26", 1.0);
    store.add_line("27,61,1013.25", 1.25);
    // Two lines of one read share its time and stay two rows.
    store.add_line("-3.5", 2);
    // The hexadecimal 0x10 is stored as a number and comes out as 16.
    store.add_line("0.1,0x10", 2);
    EXPECT_EQ(csv_text(store.channels()), "time_s,通道 1,通道 2,通道 3\n"
                                          "0.5,25.5,60,\n"
                                          "1,26,,\n"
                                          "1.25,27,61,1013.25\n"
                                          "2,-3.5,,\n"
                                          "2,0.1,16,\n");
    EXPECT_EQ(csv_text(std::vector<Channel>{}), "time_s\n");
}

// A channel that dropped its oldest points leaves empty cells where others still hold the
// line's value; rows are in the order the lines came.
TEST(Csv, ChannelsOfDifferentReachMergeByLine) {
    // With three points per channel, channel 1 drops its value at time 0, while channel 2 still
    // holds its single 10 from that line.
    SeriesStore store(3);
    store.add_line("1,10", 0);
    store.add_line("2", 1);
    store.add_line("3", 2);
    store.add_line("4", 3);
    EXPECT_EQ(csv_text(store.channels()), "time_s,通道 1,通道 2\n"
                                          "0,,10\n"
                                          "1,2,\n"
                                          "2,3,\n"
                                          "3,4,\n");
}

TEST(Csv, PiecesAreHandedOverInOrderAndAFailedWriteStops) {
    // The limit exceeds the 50000 lines, so no row is dropped.
    SeriesStore store(100000);
    for (int i = 0; i < 50000; ++i) store.add_line(std::to_string(i) + ",1.5", i * 0.001);
    std::string whole;
    int pieces = 0;
    const auto rows = write_csv(store.channels(), [&](std::string_view piece) {
        ++pieces;
        EXPECT_LE(piece.size(), 80u * 1024);
        whole += piece;
        return true;
    });
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, 50000u);
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(whole, csv_text(store.channels()));
    const std::string last_row = "\n49.999,49999,1.5\n";
    EXPECT_EQ(whole.substr(whole.size() - last_row.size()), last_row);

    int calls = 0;
    // Accepts the first piece and refuses the second; as the full export takes more than two,
    // exactly two calls show that it stopped.
    EXPECT_FALSE(write_csv(store.channels(), [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace velmora::plot
