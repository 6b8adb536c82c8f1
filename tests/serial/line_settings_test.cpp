/*
 * Checks the choice lists for the serial line settings and the step from list positions to a
 * LineSettings value. The first test pins the texts and their order, and the second feeds
 * positions to line_settings_for, so reordering a list breaks both. Positions past the end must
 * give the last entry.
 */
#include "serial/line_settings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::serial {
namespace {

TEST(LineSettings, ListsInTheirShownOrder) {
    std::vector<std::string_view> bits, parity, stop, flow;
    for (auto& c : data_bits_list) bits.push_back(c.text);
    for (auto& c : parity_list) parity.push_back(c.text);
    for (auto& c : stop_bits_list) stop.push_back(c.text);
    for (auto& c : flow_list) flow.push_back(c.text);
    EXPECT_EQ(bits, (std::vector<std::string_view>{"5", "6", "7", "8"}));
    EXPECT_EQ(parity, (std::vector<std::string_view>{"None", "Odd", "Even"}));
    EXPECT_EQ(stop, (std::vector<std::string_view>{"1", "2"}));
    EXPECT_EQ(flow, (std::vector<std::string_view>{"None", "Hardware", "Software"}));
    // Compared whole, so an added, missing or moved rate fails as well as a changed one.
    EXPECT_EQ(std::vector<uint32_t>(baud_presets.begin(), baud_presets.end()),
              (std::vector<uint32_t>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400,
                                     460800, 921600, 1000000}));
}

TEST(LineSettings, PositionsToSettings) {
    struct Case {
        uint64_t bits, parity, stop, flow;
        LineSettings want;
    };
    // The largest position there is: a clamp that added one to it before comparing would wrap to 0
    // and pick the first entry.
    const uint64_t huge = UINT64_MAX;
    const Case cases[] = {
        // The defaults of a new session.
        {3, 0, 0, 0, {8, Parity::None, StopBits::One, FlowControl::None}},
        {0, 1, 1, 1, {5, Parity::Odd, StopBits::Two, FlowControl::Hardware}},
        {1, 2, 0, 2, {6, Parity::Even, StopBits::One, FlowControl::Software}},
        {2, 0, 1, 0, {7, Parity::None, StopBits::Two, FlowControl::None}},
        // Past the end (hand-edited file): the last entry, as the combo boxes show it.
        {4, 3, 2, 3, {8, Parity::Even, StopBits::Two, FlowControl::Software}},
        {huge, huge, huge, huge, {8, Parity::Even, StopBits::Two, FlowControl::Software}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << " " << c.parity << " " << c.stop << " " << c.flow);
        EXPECT_EQ(line_settings_for(c.bits, c.parity, c.stop, c.flow), c.want);
    }
    // The flow list has 3 entries, so position 7 becomes 2, the last index, while 1 is in range
    // and stays as it is.
    EXPECT_EQ(clamp_position(7, flow_list.size()), 2u);
    EXPECT_EQ(clamp_position(1, flow_list.size()), 1u);
}

} // namespace
} // namespace velmora::serial
