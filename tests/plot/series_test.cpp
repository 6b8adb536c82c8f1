#include "plot/series.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::plot {
namespace {

std::vector<Point> points_of(const Channel& c) {
    return {c.points().begin(), c.points().end()};
}

TEST(SeriesStore, NumberKGoesToChannelK) {
    SeriesStore store;
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.add_line("25.5,60", 1.5), 2u);
    ASSERT_EQ(store.channels().size(), 2u);
    EXPECT_EQ(points_of(store.channels()[0]), (std::vector<Point>{{1.5, 25.5}}));
    EXPECT_EQ(points_of(store.channels()[1]), (std::vector<Point>{{1.5, 60}}));
    EXPECT_FALSE(store.empty());

    // A line without numbers changes nothing; a shorter line leaves channel 2 alone.
    EXPECT_EQ(store.add_line("ok", 2.0), 0u);
    EXPECT_EQ(store.add_line("", 2.0), 0u);
    EXPECT_EQ(store.add_line("temp=26", 2.5), 1u);
    EXPECT_EQ(points_of(store.channels()[0]), (std::vector<Point>{{1.5, 25.5}, {2.5, 26}}));
    EXPECT_EQ(points_of(store.channels()[1]), (std::vector<Point>{{1.5, 60}}));
}

TEST(SeriesStore, LaterLineWithMoreNumbersAddsChannel) {
    SeriesStore store;
    for (int i = 0; i < 50; ++i) store.add_line("1,2", i);
    store.add_line("1,2,3", 50);
    ASSERT_EQ(store.channels().size(), 3u);
    EXPECT_EQ(store.channels()[0].size(), 51u);
    EXPECT_EQ(points_of(store.channels()[2]), (std::vector<Point>{{50, 3}}));
}

TEST(SeriesStore, NoLineCreatesChannelWithoutPoint) {
    SeriesStore store;
    store.add_line("no numbers here", 1);
    EXPECT_TRUE(store.channels().empty());
    EXPECT_TRUE(store.empty());
}

TEST(SeriesStore, ChannelKeepsNewest2000Points) {
    SeriesStore store;
    for (int i = 0; i < 2001; ++i) store.add_line(std::to_string(i), i * 0.01);
    const Channel& c = store.channels()[0];
    ASSERT_EQ(c.size(), 2000u);
    EXPECT_EQ(c.points().front().v, 1); // the first line's point is gone
    EXPECT_EQ(c.points().back().v, 2000);

    // Far past the cap the channel still holds exactly the newest points, in order.
    for (int i = 2001; i < 12345; ++i) store.add_line(std::to_string(i), i * 0.01);
    ASSERT_EQ(c.size(), 2000u);
    const auto pts = c.points();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        ASSERT_EQ(pts[i].v, 12345.0 - 2000 + static_cast<double>(i)) << i;
        ASSERT_EQ(pts[i].t, pts[i].v * 0.01) << i;
    }
}

// A device that prints a line of thousands of numbers gets max_channels channels and no more;
// the store says that numbers were left out until it is reset.
TEST(SeriesStore, ChannelsAreBoundedWhateverTheLine) {
    SeriesStore store;
    std::string line;
    for (int k = 0; k < 10000; ++k) line += std::to_string(k) + ",";
    EXPECT_EQ(store.add_line(line, 1), 10000u);
    ASSERT_EQ(store.channels().size(), SeriesStore::max_channels);
    EXPECT_EQ(points_of(store.channels().back()), (std::vector<Point>{{1, 31}}));
    EXPECT_TRUE(store.overflowed());

    const std::vector<double> many(100, 2.5);
    EXPECT_EQ(store.add_numbers(many, 2), 100 - SeriesStore::max_channels);
    EXPECT_EQ(store.add_numbers(std::vector<double>{1, 2}, 3), 0u);
    EXPECT_EQ(store.channels().size(), SeriesStore::max_channels);

    store.reset();
    EXPECT_FALSE(store.overflowed());
    store.add_line("1,2", 4);
    EXPECT_FALSE(store.overflowed());
}

// Each point knows its line, so that the numbers of one line can be found again in every
// channel; a time earlier than the last line's is taken as the last line's.
TEST(SeriesStore, PointsCarryTheirLineAndTimesNeverGoBack) {
    SeriesStore store(3);
    store.add_line("1,10", 0.5);
    store.add_line("2", 1.0);
    store.add_line("3", 0.7); // earlier than the line before it
    store.add_line("4,40", 2.0);
    const Channel& a = store.channels()[0];
    const Channel& b = store.channels()[1];
    EXPECT_EQ(a.limit(), 3u);
    EXPECT_EQ(points_of(a), (std::vector<Point>{{1.0, 2}, {1.0, 3}, {2.0, 4}}));
    EXPECT_EQ(std::vector<uint64_t>(a.lines().begin(), a.lines().end()),
              (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(points_of(b), (std::vector<Point>{{0.5, 10}, {2.0, 40}}));
    EXPECT_EQ(std::vector<uint64_t>(b.lines().begin(), b.lines().end()),
              (std::vector<uint64_t>{0, 3}));
    // Far past a small limit the lines stay with their points.
    for (int i = 0; i < 100; ++i) store.add_line(std::to_string(i), 3 + i);
    ASSERT_EQ(a.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a.lines()[i], 4 + 97 + i) << i;
}

TEST(SeriesStore, ResetRemovesAllChannels) {
    SeriesStore store;
    store.add_line("1 2 3", 1);
    store.reset();
    EXPECT_TRUE(store.channels().empty());
    EXPECT_TRUE(store.empty());
    store.add_line("7", 0);
    ASSERT_EQ(store.channels().size(), 1u);
    EXPECT_EQ(points_of(store.channels()[0]), (std::vector<Point>{{0, 7}}));
}

} // namespace
} // namespace velmora::plot
