// The scrollback ring: order, the bound, taking lines back, emptying, reuse of its slots.
#include <gtest/gtest.h>

#include "term/scrollback.hpp"

using velmora::term::SavedLine;
using velmora::term::Scrollback;

namespace {

// Fills the slot through the reference push() returns, with `mark` in the first of three cells to
// identify the line later. The slot must arrive without cells even when the ring reuses it, or an
// old line's text would show up in a new one.
void push_marked(Scrollback& s, uint32_t mark, bool* dropped = nullptr) {
    bool d = false;
    SavedLine& l = s.push(&d);
    EXPECT_TRUE(l.cells.empty());
    l.cells.resize(3);
    l.cells[0].ch = mark;
    l.cols = 80;
    if (dropped) *dropped = d;
}

uint32_t mark(const Scrollback& s, size_t back) {
    return s.from_newest(back).cells.at(0).ch;
}

} // namespace

TEST(Scrollback, KeepsTheNewestLinesInOrderUpToItsCapacity) {
    Scrollback s(4);
    bool dropped = true;
    for (uint32_t i = 1; i <= 4; ++i) {
        push_marked(s, i, &dropped);
        EXPECT_FALSE(dropped);
    }
    push_marked(s, 5, &dropped);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(mark(s, 0), 5u);
    EXPECT_EQ(mark(s, 3), 2u);
    // Six more pushes go round the four slots more than once; 11, 10, 9 and 8 must remain, newest
    // first.
    for (uint32_t i = 6; i <= 11; ++i) push_marked(s, i);
    for (size_t back = 0; back < 4; ++back) EXPECT_EQ(mark(s, back), 11 - back);
    // A lower bound only, as vectors may reserve more than the three cells used per line.
    EXPECT_GE(s.bytes_held(), 4 * 3 * sizeof(velmora::term::SavedCell));
}

TEST(Scrollback, PopTakesTheNewestBackAndPushesGoOnAfterIt) {
    Scrollback s(5);
    for (uint32_t i = 1; i <= 7; ++i) push_marked(s, i); // holds 3..7
    SavedLine out;
    ASSERT_TRUE(s.pop(out));
    EXPECT_EQ(out.cells.at(0).ch, 7u);
    EXPECT_EQ(out.cols, 80);
    ASSERT_TRUE(s.pop(out));
    EXPECT_EQ(out.cells.at(0).ch, 6u);
    EXPECT_EQ(s.size(), 3u);
    push_marked(s, 8);
    push_marked(s, 9);
    push_marked(s, 10); // full again: 4, 5, 8, 9, 10 after dropping 3
    EXPECT_EQ(s.size(), 5u);
    const uint32_t want[] = {10, 9, 8, 5, 4};
    for (size_t back = 0; back < 5; ++back) EXPECT_EQ(mark(s, back), want[back]);
    while (s.pop(out)) {
    }
    // The pop that ended the loop failed and left `out` alone, so it still holds the oldest line.
    EXPECT_EQ(out.cells.at(0).ch, 4u);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_FALSE(s.pop(out));
}

TEST(Scrollback, ClearEmptiesAndAZeroCapacityKeepsNothing) {
    Scrollback s(3);
    for (uint32_t i = 1; i <= 5; ++i) push_marked(s, i);
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    // clear() must give up the cell storage as well as the count.
    EXPECT_EQ(s.bytes_held(), 0u);
    for (uint32_t i = 1; i <= 2; ++i) push_marked(s, 10 + i);
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(mark(s, 0), 12u);
    EXPECT_EQ(mark(s, 1), 11u);

    Scrollback none(0);
    bool dropped = true;
    // With no capacity, push() must still return a line the caller can write to; it is not kept
    // and doesn't count as a drop.
    push_marked(none, 1, &dropped);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(none.size(), 0u);
    SavedLine out;
    EXPECT_FALSE(none.pop(out));
}
