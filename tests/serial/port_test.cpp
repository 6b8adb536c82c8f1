// The POSIX port on real pseudo-terminals: settings as the terminal sees them, the system's
// reasons for a failed open, hang-up, line control. What every kind of port does (exclusive
// use, reads with a time-out and a wake, discards, clones) is in the port contract
// (port_contract.cpp), which runs on pseudo-terminals too.
#include "serial/port.hpp"
#include "serial/port_list.hpp"
#include "serial/termios_settings.hpp"

#include "termios2_probe.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <termios.h>

#include <array>
#include <filesystem>
#include <thread>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Port open_ok(const std::string& name, const PortSettings& settings = {}) {
    auto r = Port::open(name, settings, 20ms);
    if (!r) ADD_FAILURE() << "open " << name << ": " << r.error().text;
    return std::move(r.value());
}

struct SettingsCase {
    PortSettings settings;
    tcflag_t csize;
};

const SettingsCase settings_cases[] = {
    {{115200, 8, Parity::None, StopBits::One, FlowControl::None}, CS8},
    {{9600, 7, Parity::Even, StopBits::One, FlowControl::None}, CS7},
    {{1200, 6, Parity::Odd, StopBits::Two, FlowControl::Hardware}, CS6},
    {{57600, 5, Parity::None, StopBits::Two, FlowControl::Software}, CS5},
    {{921600, 8, Parity::Odd, StopBits::One, FlowControl::Hardware}, CS8},
    {{1000000, 8, Parity::Even, StopBits::Two, FlowControl::Software}, CS8},
    {{250000, 8, Parity::None, StopBits::One, FlowControl::None}, CS8},
    {{31250, 7, Parity::Odd, StopBits::Two, FlowControl::Hardware}, CS7},
};

// The flags a real UART gets. Starts from a cooked terminal so raw mode must undo it.
TEST(SerialPort, LineSettingsBecomeTermiosFlags) {
    for (const auto& c : settings_cases) {
        SCOPED_TRACE(c.settings.baud);
        struct termios t {};
        t.c_iflag = ICRNL | IXON | IXANY | ISTRIP | INPCK;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        t.c_cc[VMIN] = 1;
        detail::apply_line_settings(t, c.settings);
        EXPECT_EQ(t.c_cflag & CSIZE, c.csize);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.settings.parity != Parity::None);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.settings.parity == Parity::Odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.settings.stop_bits == StopBits::Two);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.settings.flow == FlowControl::Hardware);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.settings.flow == FlowControl::Software);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.settings.flow == FlowControl::Software);
        EXPECT_EQ(t.c_iflag & (IXANY | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), tcflag_t(CREAD | CLOCAL | HUPCL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
}

// What reaches the driver. A pseudo-terminal keeps everything but the character size and
// the parity enable, which it forces to 8 bits without parity.
TEST(SerialPort, AppliesEveryLineSettingAPseudoTerminalKeeps) {
    for (const auto& c : settings_cases) {
        SCOPED_TRACE(c.settings.baud);
        PtyPair pty;
        Port port = open_ok(pty.port_path(), c.settings);
        struct termios t {};
        ASSERT_EQ(tcgetattr(pty.slave_fd(), &t), 0);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.settings.parity == Parity::Odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.settings.stop_bits == StopBits::Two);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.settings.flow == FlowControl::Hardware);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.settings.flow == FlowControl::Software);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.settings.flow == FlowControl::Software);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        auto speeds = test::read_speeds(pty.slave_fd());
        ASSERT_TRUE(speeds);
        EXPECT_EQ(speeds->output, c.settings.baud);
        EXPECT_EQ(speeds->input, c.settings.baud);
    }
}

TEST(SerialPort, OpenFailuresCarryTheSystemReason) {
    test::TempDir dir;
    auto missing = Port::open((dir / "ttyMissing").string(), {}, 20ms);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PortErrorKind::Other);
    EXPECT_EQ(missing.error().text, "No such file or directory");

    // Not a terminal at all.
    test::write_file(dir / "plain", "x");
    auto plain = Port::open((dir / "plain").string(), {}, 20ms);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().text, "Inappropriate ioctl for device");
}

// What a lost port is watched by: whether its name resolves now, and whether an open port's
// device has gone (asked after a write failed).
TEST(SerialPort, PresenceOfANameAndADeviceThatHasGone) {
    test::TempDir dir;
    PtyPair pty;
    const auto link = dir / "ttyLink";
    std::filesystem::create_symlink(pty.port_path(), link);
    const auto dangling = dir / "ttyDangling";
    std::filesystem::create_symlink(dir / "nothing-here", dangling);
    struct Case {
        std::string name;
        bool present;
    } cases[] = {
        {pty.port_path(), true},         {link.string(), true},
        {dangling.string(), false},      {(dir / "ttyMissing").string(), false},
        {"/dev/ttyVELMORA-none", false},
    };
    for (const auto& c : cases) EXPECT_EQ(system_port_present(c.name), c.present) << c.name;
    EXPECT_TRUE(system_port_kind()->present(pty.port_path()));

    auto missing = Port::open((dir / "ttyMissing").string(), {}, 20ms);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing) << "nothing by that name";
    test::write_file(dir / "plain", "x");
    auto plain = Port::open((dir / "plain").string(), {}, 20ms);
    ASSERT_FALSE(plain);
    EXPECT_FALSE(plain.error().missing) << "there, but no terminal";

    Port port = open_ok(pty.port_path());
    EXPECT_FALSE(port.gone());
    pty.close_device();
    EXPECT_TRUE(port.gone());
}

TEST(SerialPort, HangUpIsARealReadFailure) {
    PtyPair pty;
    Port port = open_ok(pty.port_path());
    pty.close_device();
    std::array<uint8_t, 64> buf{};
    // The hung-up terminal stays readable and reads end-of-file, again and again: each read
    // is a real failure, never a time-out.
    for (int i = 0; i < 3; ++i) {
        auto r = port.read(buf);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, PortErrorKind::Other);
        EXPECT_EQ(r.error().text, "设备已断开");
    }
    EXPECT_FALSE(port.write_all(as_bytes("x")));
}

// A pseudo-terminal has no modem-control lines: Linux refuses TIOCMBIS, TIOCMBIC and TIOCMGET
// on it (ENOTTY), and takes a break without effect. The port passes the refusals on as
// failures with the system's text, marked as a function the port lacks (so the session can say
// so and stop offering it), and still works for data afterwards.
TEST(SerialPort, LineControlOnAPseudoTerminalIsRefusedWithTheSystemsReason) {
    PtyPair pty;
    Port port = open_ok(pty.port_path());
    const std::string refusal = std::system_category().message(ENOTTY);
    const struct {
        const char* what;
        Result<> result;
    } cases[] = {
        {"DTR on", port.set_dtr(true)},
        {"DTR off", port.set_dtr(false)},
        {"RTS on", port.set_rts(true)},
        {"RTS off", port.set_rts(false)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().kind, PortErrorKind::Unsupported) << c.what;
        EXPECT_EQ(c.result.error().text, refusal) << c.what;
    }
    auto lines = port.modem_lines();
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().text, refusal);
    OutputLines out = port.output_lines();
    EXPECT_FALSE(out.dtr.has_value());
    EXPECT_FALSE(out.rts.has_value());

    // The break is held for the time asked for (a lower bound only), then released.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.send_break(250ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    pty.device_write("after");
    std::array<uint8_t, 16> buf{};
    ASSERT_TRUE(test::wait_until([&] {
        auto got = port.read(buf);
        return got && std::string(buf.begin(), buf.begin() + got.value()) == "after";
    }));
    ASSERT_TRUE(port.write_all(as_bytes("ok")));
    EXPECT_EQ(pty.device_read(2), "ok");
}

} // namespace
} // namespace velmora::serial
