// The Win32 port backend on real COM ports: line settings, the system's reasons for a failed
// open, line control, and the port listing. What every kind of port does (exclusive use,
// reads with a time-out and a wake, discards, clones, every byte value carried) is in the port
// contract (port_contract_win32_test.cpp).
#include "base/system_text.hpp"
#include "serial/port.hpp"
#include "serial/port_list.hpp"

#include "com_ports.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::echo_port;
using test::stty_port;

constexpr auto read_timeout = 20ms;

std::optional<Port> open_port(const std::string& name, const PortSettings& settings = {}) {
    auto opened = Port::open(name, settings, read_timeout);
    if (!opened) {
        ADD_FAILURE() << "cannot open " << name << ": " << opened.error().text;
        return std::nullopt;
    }
    return std::move(opened.value());
}

Result<> write_text(Port& port, const std::string& text) {
    return port.write_all(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Reads until `want` bytes came or `limit` passed; stops at the first failure that is not a
// time-out.
std::string read_bytes(Port& port, size_t want, std::chrono::milliseconds limit = 5000ms) {
    std::string got;
    std::array<uint8_t, 4096> buffer{};
    auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        auto n = port.read(std::span(buffer).first(std::min(buffer.size(), want - got.size())));
        if (n) {
            got.append(buffer.begin(), buffer.begin() + n.value());
            continue;
        }
        EXPECT_EQ(n.error().kind, PortErrorKind::TimedOut) << n.error().text;
        if (n.error().kind == PortErrorKind::Other) break;
    }
    return got;
}

// Reads one line (up to and including '\n').
std::string read_line(Port& port, std::chrono::milliseconds limit = 5000ms) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
        line += read_bytes(port, 1, 100ms);
    return line;
}

// Reports what the device sees: the terminal settings of the line, one `stty -a` line.
std::string line_settings_seen_by_device(const PortSettings& settings) {
    auto name = stty_port();
    if (name.empty()) return {};
    auto port = open_port(name, settings);
    if (!port) return {};
    EXPECT_TRUE(write_text(*port, "?\n"));
    return read_line(*port);
}

bool has_word(const std::string& text, const std::string& word) {
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        while (!w.empty() && w.back() == ';') w.pop_back();
        if (w == word) return true;
    }
    return false;
}

// A pseudo-terminal keeps only part of the line settings: Linux forces 8 data bits and
// clears the parity-enable bit on every change, so the data bits cannot be seen from the
// device side. Parity shows as input parity checking (on for odd and even) and the odd flag.
TEST(PortWin32, LineSettingsReachTheLine) {
    struct Case {
        PortSettings settings;
        std::vector<std::string> words; // as `stty -a` prints them
    };
    const Case cases[] = {
        {{9600, 8, Parity::None, StopBits::One, FlowControl::None},
         {"9600", "-inpck", "-parodd", "-cstopb", "-crtscts", "-ixon", "-ixoff"}},
        {{19200, 7, Parity::Even, StopBits::Two, FlowControl::Hardware},
         {"19200", "inpck", "-parodd", "cstopb", "crtscts", "-ixon", "-ixoff"}},
        {{57600, 5, Parity::Odd, StopBits::One, FlowControl::Software},
         {"57600", "inpck", "parodd", "-cstopb", "-crtscts", "ixon", "ixoff"}},
        {{1000000, 6, Parity::None, StopBits::Two, FlowControl::None},
         {"1000000", "-inpck", "-parodd", "cstopb", "-crtscts", "-ixon", "-ixoff"}},
    };
    for (const auto& c : cases) {
        std::string seen = line_settings_seen_by_device(c.settings);
        ASSERT_FALSE(seen.empty()) << "no answer from the device at " << c.settings.baud;
        for (const auto& word : c.words)
            EXPECT_TRUE(has_word(seen, word))
                << word << " missing at " << c.settings.baud << " baud; the device saw: " << seen;
        // Raw mode: no line editing, no echo, no translation of received CR.
        for (const auto& word : {"-icanon", "-echo", "-icrnl"})
            EXPECT_TRUE(has_word(seen, word)) << word << "; the device saw: " << seen;
    }
}

TEST(PortWin32, OpeningAMissingPortFailsWithTheSystemsReason) {
    for (const char* name : {"COM97", "\\\\.\\COM98", "NOPORT"}) {
        auto opened = Port::open(name, {}, read_timeout);
        ASSERT_FALSE(opened) << name;
        EXPECT_EQ(opened.error().kind, PortErrorKind::Other) << name;
        EXPECT_FALSE(opened.error().text.empty()) << name;
    }
}

// Wine's serial driver refuses EscapeCommFunction and GetCommModemStatus on a pseudo-terminal
// ("Request not supported": the modem-control ioctls behind them fail there), and carries out
// SetCommBreak and ClearCommBreak. On Windows, a real port (or a virtual pair) takes them
// all. Either way the output lines read back as the open's DCB left them, a refusal changes
// nothing, and the port goes on carrying data.
TEST(PortWin32, LineControlAsTheDriverAllowsIt) {
    auto port = open_port(echo_port());
    ASSERT_TRUE(port);
    OutputLines at_open = port->output_lines();
    EXPECT_EQ(at_open.rts, true) << "RTS_CONTROL_ENABLE without hardware flow control";
    ASSERT_TRUE(at_open.dtr.has_value()) << "the driver's DTR control is enable or disable";

    const Result<> sets[] = {port->set_dtr(false), port->set_rts(false)};
    auto lines = port->modem_lines();
    if (test::under_wine()) {
        const std::string refusal = base::system_error_text(ERROR_NOT_SUPPORTED);
        for (const Result<>& set : sets) {
            ASSERT_FALSE(set);
            EXPECT_EQ(set.error().text, refusal);
        }
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().text, refusal);
        OutputLines after = port->output_lines();
        EXPECT_EQ(after.dtr, at_open.dtr) << "a refused change is not recorded";
        EXPECT_EQ(after.rts, at_open.rts);
    } else {
        for (const Result<>& set : sets) EXPECT_TRUE(set) << set.error().text;
        EXPECT_TRUE(lines) << lines.error().text;
        EXPECT_EQ(port->output_lines().dtr, false);
        EXPECT_EQ(port->output_lines().rts, false);
        EXPECT_TRUE(port->set_dtr(true));
        EXPECT_TRUE(port->set_rts(true));
    }

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->send_break(250ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    ASSERT_TRUE(write_text(*port, "after break"));
    EXPECT_EQ(read_bytes(*port, 11), "after break");
}

TEST(PortListWin32, ListsTheComPortsOfTheMachine) {
    auto echo = echo_port(), stty = stty_port();
    if (echo.empty() || stty.empty()) return;
    auto listed = list_ports();
    ASSERT_TRUE(listed) << listed.error().text;
    const auto& names = listed.value();
    for (const auto& want : {echo, stty})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end())
            << want << " not listed";
    // A listed name is what the port opens by.
    auto opened = Port::open(echo, {}, read_timeout);
    EXPECT_TRUE(opened) << opened.error().text;
}

} // namespace
} // namespace velmora::serial
