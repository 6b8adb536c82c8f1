// Choosing a port that the listing does not offer: a path or name typed into the port combo,
// and the stable /dev/serial/by-id names as a second group, through the real frame function
// and, for the typed path, a real socat pseudo-terminal pair with the session's real worker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "app/main_panels.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The window on a machine whose listing reports `ports`, with `aliases` as its by-id names.
struct PortChoice : ::testing::Test, AppWindow {
    std::vector<std::string> combo_items() const {
        std::vector<std::string> out;
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::ComboItem) out.push_back(w.text);
        return out;
    }
    const WidgetInfo* entry() const { return ui.find_id("port_entry"); }
    // Opens the port combo and types `text` into its field, confirmed with Enter.
    bool choose_typed(std::string_view text) {
        if (!ui.click_id("port_cb") || !entry()) return false;
        return ui.type_into_id("port_entry", text);
    }
};

TEST_F(PortChoice, ATypedSocatLinkUnderTheHomeFolderIsChosenOpenedAndKept) {
    if (!test::have_program("socat")) GTEST_SKIP() << "socat is not installed";
    test::TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    test::SocatPair pair(home.path()); // links ttyA and ttyB in the home folder
    ports = {"/dev/ttyS0"};
    start();
    ASSERT_EQ(s().settings.port, "/dev/ttyS0");

    // The field sits after the listed ports, with its hint.
    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->hint, port_entry_hint);
    EXPECT_GT(entry()->min.y, ui.find("/dev/ttyS0")->min.y);
    // Typed the way a user writes a socat link, blanks included.
    ASSERT_TRUE(ui.type_into_id("port_entry", " ~/ttyB "));
    EXPECT_EQ(s().settings.port, pair.b());
    EXPECT_EQ(ui.find_id("port_cb")->value, pair.b());
    EXPECT_EQ(entry(), nullptr) << "Enter closes the popup";
    EXPECT_EQ(s().title(), pair.b()) << "the title follows the port chosen";
    // Stored like any other port name, so a restart opens it again.
    EXPECT_EQ(s().to_config().port, pair.b());

    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return s().is_open();
    })) << s().status();
    EXPECT_NE(ui.find("关闭串口"), nullptr);
    // The other end of the pair is the device: what it sends arrives in the session.
    int device = ::open(pair.a().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(device, 0);
    ASSERT_EQ(::write(device, "hello\n", 6), 6);
    EXPECT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return s().rx_bytes() == 6;
    }));
    ::close(device);
    ASSERT_TRUE(ui.click("关闭串口"));
    EXPECT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return !s().is_open();
    }));
}

TEST_F(PortChoice, ATypedNameThatCannotBeOpenedGivesTheUsualMessage) {
    start();
    test::TempDir dir;
    const std::string missing = (dir / "ttyNothing").string();
    ASSERT_TRUE(choose_typed(missing));
    EXPECT_EQ(s().settings.port, missing);
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return s().status_error();
    }));
    EXPECT_EQ(s().status().rfind("无法打开 " + missing + ": ", 0), 0u) << s().status();
    EXPECT_EQ(status_label()->color, status_error_color);
    EXPECT_FALSE(s().is_open());
}

TEST_F(PortChoice, BlanksAloneChooseNothingAndKeepThePopupOpen) {
    ports = {"/dev/ttyS0"};
    start();
    ASSERT_TRUE(choose_typed("   "));
    EXPECT_EQ(s().settings.port, "/dev/ttyS0");
    EXPECT_NE(entry(), nullptr) << "the popup stays open for another try";
}

TEST_F(PortChoice, ByIdNamesFollowTheListedPortsAsASecondGroup) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    aliases = {"/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0",
               "/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0"};
    start();
    // A new session still takes its port and title from the listed ports only.
    EXPECT_EQ(s().settings.port, "/dev/ttyUSB0");
    EXPECT_EQ(s().title(), "/dev/ttyUSB0");
    EXPECT_EQ(s().port_aliases(), aliases);

    ASSERT_TRUE(ui.click_id("port_cb"));
    // The simulated device closes the list.
    EXPECT_EQ(combo_items(), (std::vector<std::string>{ports[0], ports[1], aliases[0], aliases[1],
                                                       std::string(sim_port_label())}));
    ASSERT_TRUE(ui.click(aliases[1]));
    EXPECT_EQ(s().settings.port, aliases[1]);
    ASSERT_TRUE(ui.click_id("port_cb"));
    EXPECT_TRUE(ui.find(aliases[1])->selected);
    EXPECT_FALSE(ui.find(ports[0])->selected);

    // "刷新" lists both groups afresh and leaves the choice alone.
    ports = {"/dev/ttyUSB1"};
    ASSERT_TRUE(ui.click(aliases[1])); // picked again: closes the popup
    aliases = {};
    ASSERT_TRUE(ui.click("刷新"));
    EXPECT_TRUE(s().port_aliases().empty());
    EXPECT_EQ(ui.find_id("port_cb")->value,
              "/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0");
    ASSERT_TRUE(ui.click_id("port_cb"));
    EXPECT_EQ(combo_items(),
              (std::vector<std::string>{"/dev/ttyUSB1", std::string(sim_port_label())}));
}

TEST_F(PortChoice, WithOnlyByIdNamesANewSessionHasNoPort) {
    aliases = {"/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0"};
    start();
    EXPECT_FALSE(s().settings.port.has_value());
    EXPECT_EQ(s().title(), "串口 1");
    ASSERT_TRUE(ui.click_id("port_cb"));
    EXPECT_EQ(combo_items(), (std::vector<std::string>{aliases[0], std::string(sim_port_label())}));
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

} // namespace
} // namespace velmora::app
