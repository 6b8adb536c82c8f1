/*
 * Checks how ports are found and named for the user: the order of names, the scan of a /sys tree,
 * the by-id links and the clean-up of a typed name. The scan and the links are tested twice, first
 * on trees built in a temporary folder, where the exact result is known, then on the running
 * machine, where only properties that hold for any set of devices can be asserted. Both kinds of
 * list are expected in natural order, so the ordering test underlies the others.
 */
#include "serial/port_list.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::serial {
namespace {

namespace fs = std::filesystem;

TEST(PortList, NaturalOrder) {
    // The table must stay strictly ascending, without duplicates. Digit runs compare by value, so
    // ttyUSB9 comes before ttyUSB00010 (9 < 10); at equal value the shorter run goes first, so
    // ttyS2, ttyS02, ttyS10. The long run of nines exceeds a 64-bit integer and must still sort
    // last among the ttyUSB names.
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
    // Compares every pair, not just neighbours, in both directions: sorting needs a strict order,
    // in which no name is less than itself and no two names are each less than the other.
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
    // An empty driver leaves the entry without a device folder, and an empty type leaves out the
    // type file, which differs from a type of 0.
    void tty(const std::string& name, const std::string& driver, const std::string& type = "") {
        fs::path dir = root_.path() / "class" / "tty" / name;
        fs::create_directories(dir);
        if (!driver.empty()) {
            fs::path target = root_.path() / "bus" / "x" / "drivers" / driver;
            fs::create_directories(target);
            fs::create_directories(dir / "device");
            fs::create_symlink(target, dir / "device" / "driver");
        }
        // The newline imitates a sysfs attribute, so the code that reads the type has to cope with
        // it.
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

    // The second argument only supplies the prefix of the results: the made-up terminals are
    // listed without having a node in /dev.
    auto ports = list_tty_ports(root_.path(), "/dev");
    ASSERT_TRUE(ports) << ports.error().text;
    // ttyS12 was created before ttyS2 but is expected after it. The USB and ACM entries have no
    // type file and are still kept, unlike ttyS4.
    EXPECT_EQ(ports.value(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0",
                                                       "/dev/ttyS2", "/dev/ttyS12", "/dev/ttyUSB0",
                                                       "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST_F(FakeSysfs, EmptyMachineAndMissingTree) {
    fs::create_directories(root_.path() / "class" / "tty");
    auto none = list_tty_ports(root_.path(), "/dev");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());

    // A missing tree is an error with a text, while an existing but empty one is a success with no
    // ports.
    auto missing = list_tty_ports(root_.path() / "nothing", "/dev");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text.empty());
}

TEST(PortList, ThisMachineListsDevicePaths) {
    auto ports = list_ports();
    ASSERT_TRUE(ports) << ports.error().text;
    // With no ports the loop does nothing and the test still passes.
    for (const auto& name : ports.value()) {
        EXPECT_EQ(name.rfind("/dev/tty", 0), 0u) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
    }
    EXPECT_TRUE(std::is_sorted(ports.value().begin(), ports.value().end(),
                               [](auto& a, auto& b) { return natural_less(a, b); }));
}

// udev's /dev/serial/by-id: links named after the adapter, pointing at its device node.
TEST(PortAliases, ByIdLinksThatReachADeviceInNaturalOrder) {
    test::TempDir dir;
    const fs::path by_id = dir / "by-id";
    fs::create_directories(by_id);
    // /dev/null stands in for the tty: a character device that every machine has.
    fs::create_symlink("/dev/null", by_id / "usb-FTDI_FT232R_A10-if10-port0");
    // Made after if10 but expected before it, since 2 < 10.
    fs::create_symlink("/dev/null", by_id / "usb-FTDI_FT232R_A10-if2-port0");
    fs::create_symlink("/dev/null", by_id / "usb-Arduino_Uno_75830-if00");
    fs::create_symlink(dir / "gone", by_id / "usb-Pulled_Adapter-if00"); // dangling
    test::write_file(by_id / "notes.txt", "not a port");
    fs::create_directories(by_id / "folder");

    // The links' own paths are expected, not their targets, which here are all /dev/null.
    EXPECT_EQ(list_by_id_links(by_id),
              (std::vector<std::string>{(by_id / "usb-Arduino_Uno_75830-if00").string(),
                                        (by_id / "usb-FTDI_FT232R_A10-if2-port0").string(),
                                        (by_id / "usb-FTDI_FT232R_A10-if10-port0").string()}));
    // A machine without USB serial adapters has no folder at all.
    EXPECT_TRUE(list_by_id_links(dir / "missing").empty());
}

TEST(PortAliases, ThisMachineListsLinksThatReachDevices) {
    for (const std::string& name : list_port_aliases()) {
        EXPECT_EQ(name.rfind("/dev/serial/by-id/", 0), 0u) << name;
        // Follows the link, so this checks the device it points to.
        EXPECT_TRUE(fs::is_character_file(name)) << name;
    }
}

TEST(TypedPortName, TrimsBlanksAndReadsTheHomeFolderLikeAShell) {
    const struct {
        const char* typed;
        const char* home;
        const char* name;
    } cases[] = {
        {"/dev/pts/3", "/home/u", "/dev/pts/3"},
        {"  /dev/ttyUSB0\t ", "/home/u", "/dev/ttyUSB0"},
        {"~/ttyV0", "/home/u", "/home/u/ttyV0"},
        {" ~/ttyV0 ", "/home/u/", "/home/u/ttyV0"},
        {"~", "/home/u", "/home/u"},
        {"~/ttyV0", "", "~/ttyV0"},                // no home folder known: taken as typed
        {"~user/ttyV0", "/home/u", "~user/ttyV0"}, // another user's folder is not guessed
        {"/tmp/~/x", "/home/u", "/tmp/~/x"},
        {"COM12", "", "COM12"},
        {"\\\\.\\CNCA0", "", "\\\\.\\CNCA0"},
        {"   ", "/home/u", ""},
        {"", "/home/u", ""},
    };
    // The home folder is passed in, so the results don't depend on who runs the test. Blanks go
    // before the tilde is looked at, and a home ending in a slash gets no second one.
    for (const auto& c : cases)
        EXPECT_EQ(typed_port_name(c.typed, c.home), c.name) << "typed: \"" << c.typed << "\"";
}

} // namespace
} // namespace velmora::serial
