#include "serial/port_list.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::serial {
namespace {

namespace fs = std::filesystem;

TEST(PortList, NaturalOrder) {
    const std::vector<std::string> sorted = {
        "",
        "/dev/ttyACM0",
        "/dev/ttyACM1",
        "/dev/ttyS",
        "/dev/ttyS0",
        "/dev/ttyS2",
        "/dev/ttyS02",
        "/dev/ttyS10",
        "/dev/ttyS10a",
        "/dev/ttyS10b",
        "/dev/ttyS11",
        "/dev/ttyUSB9",
        "/dev/ttyUSB00010",
        "/dev/ttyUSB99999999999999999999999",
        "COM1",
        "COM2",
        "COM10",
    };
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_FALSE(natural_less(sorted[i], sorted[i])) << sorted[i];
        for (size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(natural_less(sorted[i], sorted[j])) << sorted[i] << " < " << sorted[j];
            EXPECT_FALSE(natural_less(sorted[j], sorted[i])) << sorted[j] << " < " << sorted[i];
        }
    }
}

// A /sys tree with what the kernel shows for a few kinds of terminal.
class FakeSysfs : public testing::Test {
  protected:
    void tty(const std::string& name, const std::string& driver, const std::string& type = "") {
        fs::path dir = root_.path() / "class" / "tty" / name;
        fs::create_directories(dir);
        if (!driver.empty()) {
            fs::path target = root_.path() / "bus" / "x" / "drivers" / driver;
            fs::create_directories(target);
            fs::create_directories(dir / "device");
            fs::create_symlink(target, dir / "device" / "driver");
        }
        if (!type.empty()) test::write_file(dir / "type", type + "\n");
    }
    test::TempDir root_;
};

TEST_F(FakeSysfs, KeepsTerminalsWithADriverAndAKnownUart) {
    tty("console", "");
    tty("ptmx", "");
    tty("tty0", "");
    tty("tty12", "");
    tty("ttyS0", "port", "4"); // serial core, a 16550A behind it
    tty("ttyS1", "port", "0"); // serial core, no UART
    tty("ttyS12", "port", "4");
    tty("ttyS2", "serial8250", "4"); // older kernels link to the 8250 driver itself
    tty("ttyS3", "serial8250", "0");
    tty("ttyS4", "serial8250"); // 8250 entry without a type: nothing known behind it
    tty("ttyUSB0", "ftdi_sio");
    tty("ttyUSB10", "cp210x");
    tty("ttyUSB2", "pl2303");
    tty("ttyACM0", "cdc_acm");
    tty("ttyAMA0", "uart-pl011", "103");
    fs::create_directories(root_.path() / "class" / "tty" / "ttyS5" / "device"); // no driver

    auto ports = list_tty_ports(root_.path(), "/dev");
    ASSERT_TRUE(ports) << ports.error().text;
    EXPECT_EQ(ports.value(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0",
                                                       "/dev/ttyS2", "/dev/ttyS12", "/dev/ttyUSB0",
                                                       "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST_F(FakeSysfs, EmptyMachineAndMissingTree) {
    fs::create_directories(root_.path() / "class" / "tty");
    auto none = list_tty_ports(root_.path(), "/dev");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());

    auto missing = list_tty_ports(root_.path() / "nothing", "/dev");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text.empty());
}

TEST(PortList, ThisMachineListsDevicePaths) {
    auto ports = list_ports();
    ASSERT_TRUE(ports) << ports.error().text;
    for (const auto& name : ports.value()) {
        EXPECT_EQ(name.rfind("/dev/tty", 0), 0u) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
    }
    EXPECT_TRUE(std::is_sorted(ports.value().begin(), ports.value().end(),
                               [](auto& a, auto& b) { return natural_less(a, b); }));
}

} // namespace
} // namespace velmora::serial
