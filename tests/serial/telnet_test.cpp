// Telnet framing: data and commands out of a received stream however it is cut, escaping on
// the way out, and garbled input that never holds data back.
#include "serial/telnet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::serial::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

// Feeds `in` cut into pieces of `step` bytes.
Decoded decode(const Bytes& in, std::size_t step) {
    Decoder d;
    Decoded out;
    for (std::size_t i = 0; i < in.size(); i += step) {
        const std::size_t n = std::min(step, in.size() - i);
        d.feed(std::span<const uint8_t>(in.data() + i, n), out.data, out.commands);
    }
    return out;
}

struct Case {
    const char* what;
    Bytes in;
    Bytes data;
    std::vector<Command> commands;
};

TEST(Telnet, DecoderTable) {
    const Case cases[] = {
        {"plain data", {'a', 'b', 0, 13, 10}, {'a', 'b', 0, 13, 10}, {}},
        {"a doubled IAC is one 255", {1, IAC, IAC, 2}, {1, 255, 2}, {}},
        {"negotiations",
         {IAC, WILL, 3, 'x', IAC, DONT, 1},
         {'x'},
         {Negotiation{WILL, 3}, Negotiation{DONT, 1}}},
        {"a COM-PORT answer",
         {IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE, 'y'},
         {'y'},
         {Subnegotiation{44, {101, 0, 0, 0x25, 0x80}}}},
        {"255 inside a subnegotiation",
         {IAC, SB, 44, 107, IAC, IAC, IAC, SE},
         {},
         {Subnegotiation{44, {107, 255}}}},
        {"NOP and GA are dropped", {'a', IAC, 241, 'b', IAC, 249}, {'a', 'b'}, {}},
        {"an unfinished subnegotiation ends at the next command",
         {IAC, SB, 44, 1, 2, IAC, WILL, 0, 'z'},
         {'z'},
         {Negotiation{WILL, 0}}},
        {"a stray SE is nothing", {IAC, SE, 'q'}, {'q'}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.in.size()}) {
            auto got = decode(c.in, step);
            EXPECT_EQ(got.data, c.data) << "cut every " << step;
            EXPECT_EQ(got.commands, c.commands) << "cut every " << step;
        }
    }
}

TEST(Telnet, OverlongSubnegotiationIsDroppedWholeAndDataGoesOn) {
    Bytes in{IAC, SB, 44};
    in.insert(in.end(), 10000, 7);
    in.insert(in.end(), {IAC, SE, 'o', 'k'});
    auto got = decode(in, 100);
    EXPECT_EQ(got.data, (Bytes{'o', 'k'}));
    EXPECT_TRUE(got.commands.empty());
}

TEST(Telnet, EscapingRoundTripsEveryByte) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    Bytes escaped;
    append_escaped(escaped, all);
    EXPECT_EQ(escaped.size(), 257u);
    EXPECT_EQ(decode(escaped, 5).data, all);
    // How much of the caller's data a partly sent escaped buffer carried: half of a doubled
    // 255 is not the byte yet.
    EXPECT_EQ(data_bytes_in(escaped, 255), 255u);
    EXPECT_EQ(data_bytes_in(escaped, 256), 255u);
    EXPECT_EQ(data_bytes_in(escaped, 257), 256u);
}

TEST(Telnet, ComPortCommandsAreFramedAndEscaped) {
    EXPECT_EQ(com_port_u32(SetBaudRate, 9600), (Bytes{IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE}));
    EXPECT_EQ(com_port(SetControl, DtrOn), (Bytes{IAC, SB, 44, 5, 8, IAC, SE}));
    // A rate whose bytes hold 255 doubles them inside the subnegotiation.
    EXPECT_EQ(com_port_u32(SetBaudRate, 0x0000FFFF),
              (Bytes{IAC, SB, 44, 1, 0, 0, IAC, IAC, IAC, IAC, IAC, SE}));
    EXPECT_EQ(negotiation(WILL, option_com_port), (Bytes{IAC, WILL, 44}));
}

} // namespace
} // namespace velmora::serial::telnet
