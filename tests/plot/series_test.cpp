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
