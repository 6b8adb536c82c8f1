#include "plot/view_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::plot {
namespace {

SeriesStore ten_seconds() {
    SeriesStore store;
    for (int i = 0; i <= 100; ++i)
        store.add_line(std::to_string(i) + "," + std::to_string(-i), i * 0.1);
    return store;
}

TEST(ViewState, LegendClicksHideAndShowChannels) {
    ViewState v;
    EXPECT_FALSE(v.hidden(1));
    v.toggle(1);
    EXPECT_TRUE(v.hidden(1));
    EXPECT_TRUE(v.options().hidden[1]);
    EXPECT_FALSE(v.options().hidden[0]);
    v.toggle(1);
    EXPECT_FALSE(v.hidden(1));
    v.toggle(SeriesStore::max_channels + 5); // past the channels: nothing
    EXPECT_FALSE(v.hidden(SeriesStore::max_channels + 5));
    v.separate_scales = true;
    EXPECT_TRUE(v.options().separate_scales);
}

// Paused, the chart keeps the points it showed while the store goes on; resumed, it follows.
TEST(ViewState, PauseFreezesACopyAndResumeFollowsAgain) {
    SeriesStore store = ten_seconds();
    ViewState v;
    EXPECT_FALSE(v.options().window.has_value());
    v.pause(store.channels(), {0, 10});
    EXPECT_TRUE(v.paused());
    for (int i = 101; i < 3000; ++i) store.add_line("5,5", i * 0.1);
    ASSERT_EQ(v.frozen().size(), 2u);
    EXPECT_EQ(v.frozen()[0].size(), 101u);
    EXPECT_EQ(v.frozen()[0].points().back(), (Point{10, 100}));
    EXPECT_EQ(store.channels()[0].size(), Channel::capacity);
    EXPECT_EQ(v.options().window, (TimeWindow{0, 10}));
    v.toggle(0);
    v.resume();
    EXPECT_FALSE(v.paused());
    EXPECT_TRUE(v.frozen().empty());
    EXPECT_FALSE(v.options().window.has_value());
    EXPECT_TRUE(v.hidden(0)) << "hidden channels outlive a pause";
    v.pause(store.channels(), {1, 2});
    v.clear();
    EXPECT_FALSE(v.paused());
}

// The wheel zooms around the time under the pointer: that time stays where it is on the axis.
// Zooming and panning stay within sensible bounds and do nothing while following.
TEST(ViewState, ZoomKeepsThePointerTimeAndPanMoves) {
    const SeriesStore store = ten_seconds();
    ViewState v;
    v.zoom(1, 5);
    v.pan(1);
    EXPECT_FALSE(v.options().window.has_value()) << "following: no window to move";

    v.pause(store.channels(), {0, 10});
    v.zoom(1, 2.5); // a quarter into the window
    EXPECT_NEAR(v.window().span(), 8, 1e-9);
    EXPECT_NEAR((2.5 - v.window().t0) / v.window().span(), 0.25, 1e-9);
    v.zoom(-1, 2.5);
    EXPECT_NEAR(v.window().t0, 0, 1e-9);
    EXPECT_NEAR(v.window().t1, 10, 1e-9);

    v.zoom(200, 5); // as far in as it goes: a millisecond
    EXPECT_NEAR(v.window().span(), 1e-3, 1e-12);
    EXPECT_NEAR(v.window().t0 + v.window().span() / 2, 5, 1e-6);
    v.zoom(-400, 5); // and out: a few times what is held
    EXPECT_LE(v.window().span(), 40 + 1e-9);
    EXPECT_GE(v.window().span(), 10);

    v.pause(store.channels(), {2, 4});
    v.pan(1.5);
    EXPECT_NEAR(v.window().t0, 3.5, 1e-9);
    EXPECT_NEAR(v.window().t1, 5.5, 1e-9);
    v.pan(-1000); // the middle stops at the oldest point
    EXPECT_NEAR(v.window().t0 + 1, 0, 1e-9);
    v.pan(1000);
    EXPECT_NEAR(v.window().t0 + 1, 10, 1e-9);
}

} // namespace
} // namespace velmora::plot
