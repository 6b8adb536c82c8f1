// The line-control rows of "串口参数" ("DTR", "RTS", "发送Break" and the CTS, DSR, DCD and RI
// lamps) through the real frame function, and on a real pseudo-terminal with the session's
// real worker, where Linux refuses the modem-control calls.
#include <gtest/gtest.h>

#include <system_error>

#include "app/main_panels.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

struct LineControl : ::testing::Test, AppWindow {
    void start() {
        AppWindow::start();
        ASSERT_TRUE(open_section("串口参数"));
    }

    // The lamp drawn just before a line's name.
    const WidgetInfo* lamp_of(std::string_view name) const {
        const auto& ws = ui.widgets();
        for (size_t i = 1; i < ws.size(); ++i)
            if (ws[i].kind == WidgetKind::Label && ws[i].text == name) return &ws[i - 1];
        return nullptr;
    }
    bool frames_until(const std::function<bool()>& pred) {
        return test::wait_until([&] {
            ui.run_frames(1);
            return pred();
        });
    }
    static ui::Rgb dim_color() {
        ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        return {static_cast<uint8_t>(c.x * 255.0f + 0.5f),
                static_cast<uint8_t>(c.y * 255.0f + 0.5f),
                static_cast<uint8_t>(c.z * 255.0f + 0.5f)};
    }
};

TEST_F(LineControl, RowsSitBelowTheLineSettingsAndStartAsTheOpenLeavesTheLines) {
    start();
    const WidgetInfo* flow = ui.find("流控");
    const WidgetInfo* dtr = ui.find("DTR");
    const WidgetInfo* rts = ui.find("RTS");
    const WidgetInfo* brk = ui.find("发送Break");
    ASSERT_TRUE(flow && dtr && rts && brk);
    EXPECT_EQ(dtr->kind, WidgetKind::Checkbox);
    EXPECT_EQ(rts->kind, WidgetKind::Checkbox);
    EXPECT_EQ(brk->kind, WidgetKind::Button);
    EXPECT_GT(dtr->min.y, flow->max.y - 1.0f) << "below the four line settings";
    EXPECT_FLOAT_EQ(rts->min.y, dtr->min.y);
    EXPECT_FLOAT_EQ(brk->min.y, dtr->min.y);
    EXPECT_LT(dtr->max.x, rts->min.x);
    EXPECT_LT(rts->max.x, brk->min.x);
    // Raised, as opens leave both lines, and all of it usable while the port is closed.
    EXPECT_EQ(dtr->value, "1");
    EXPECT_EQ(rts->value, "1");
    EXPECT_TRUE(dtr->enabled && rts->enabled && brk->enabled);

    // The lamps: one row under the buttons, unknown while closed.
    float x = 0.0f;
    for (const char* name : {"CTS", "DSR", "DCD", "RI"}) {
        const WidgetInfo* lamp = lamp_of(name);
        ASSERT_NE(lamp, nullptr) << name;
        EXPECT_EQ(lamp->text, "○") << name;
        EXPECT_EQ(lamp->color, dim_color()) << name;
        EXPECT_EQ(ui.find(name)->color, dim_color()) << name;
        EXPECT_GT(lamp->min.y, dtr->max.y - 1.0f) << name;
        EXPECT_GT(lamp->min.x, x) << name << " left to right";
        x = ui.find(name)->max.x;
    }

    // A choice made while closed is kept for the open; the break needs an open port.
    ASSERT_TRUE(ui.click("DTR"));
    EXPECT_FALSE(s().lines().dtr());
    EXPECT_EQ(s().lines().dtr_choice(), false);
    EXPECT_EQ(ui.find("DTR")->value, "0");
    ASSERT_TRUE(ui.click("发送Break"));
    EXPECT_EQ(status_label()->text, "状态: 串口未打开");
    EXPECT_EQ(status_label()->color, status_error_color);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

TEST_F(LineControl, WithHardwareFlowControlTheRtsBoxIsTheDrivers) {
    start();
    s().settings.flow_idx = 1; // "Hardware"
    ASSERT_TRUE(ui.hover("RTS"));
    EXPECT_FALSE(ui.find("RTS")->enabled);
    EXPECT_EQ(ui.find("RTS")->tooltip, rts_flow_tooltip);
    EXPECT_TRUE(ui.find("DTR")->enabled);
    ASSERT_TRUE(ui.click("RTS"));
    EXPECT_TRUE(s().lines().rts()) << "a disabled box does not change";
    EXPECT_FALSE(s().lines().rts_choice().has_value());
    s().settings.flow_idx = 2; // "Software": RTS is the user's again
    ui.run_frames(1);
    EXPECT_TRUE(ui.find("RTS")->enabled);
    EXPECT_EQ(ui.find("RTS")->tooltip, "");
}

// The worker reads the input lines every 100 ms only while some frame shows their lamps: the
// open "串口参数" section of the shown session. Collapsed, or on another tab, nobody sees them.
TEST_F(LineControl, LinesAreWatchedOnlyWhileTheLampsAreShown) {
    start();
    ui.run_frames(2);
    EXPECT_TRUE(s().lines().lamps_watched());
    ASSERT_TRUE(ui.click("串口参数")); // collapses the section
    ui.run_frames(2);
    EXPECT_EQ(lamp_of("CTS"), nullptr);
    EXPECT_FALSE(s().lines().lamps_watched());
    ASSERT_TRUE(open_section("串口参数"));
    ui.run_frames(2);
    EXPECT_TRUE(s().lines().lamps_watched());
    ASSERT_TRUE(ui.click("＋ 新增")); // a second tab, shown instead
    ui.run_frames(2);
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_FALSE(state.sessions[0]->lines().lamps_watched()) << "the first session's are hidden";
}

TEST_F(LineControl, LampsShowReportedLinesOnAndOff) {
    start();
    s().apply(serial::ModemLinesEvent{serial::ModemLines{true, false, true, false}});
    ui.run_frames(1);
    const struct {
        const char* name;
        ui::Rgb color;
    } cases[] = {{"CTS", modem_lamp_on_color},
                 {"DSR", modem_lamp_off_color},
                 {"DCD", modem_lamp_on_color},
                 {"RI", modem_lamp_off_color}};
    for (const auto& c : cases) {
        const WidgetInfo* lamp = lamp_of(c.name);
        ASSERT_NE(lamp, nullptr) << c.name;
        EXPECT_EQ(lamp->text, "●") << c.name;
        EXPECT_EQ(lamp->color, c.color) << c.name;
        EXPECT_NE(ui.find(c.name)->color, dim_color()) << c.name;
    }
}

// Linux refuses TIOCMBIS, TIOCMBIC and TIOCMGET on a pseudo-terminal: the lamps stay unknown
// with a tooltip that says why; a DTR change is refused, said in the user's words (the
// system's in the tooltip and the log), the box goes back to the line as it is and both boxes
// are not offered again while the port stays open; the break goes through and says so; the
// refused choice is forgotten, so the next open asks nothing and reports no refusal.
TEST_F(LineControl, OnAPseudoTerminalTheRefusalShowsAndTheLampsStayUnknown) {
    test::PtyPair pty;
    ports = {pty.port_path()};
    start();
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    ui.run_frames(2);
    EXPECT_FALSE(s().lines().modem_lines().has_value());
    ASSERT_TRUE(ui.hover("CTS"));
    EXPECT_EQ(lamp_of("CTS")->text, "○");
    EXPECT_EQ(ui.find("CTS")->tooltip, modem_unknown_tooltip);
    EXPECT_TRUE(ui.shows(modem_unknown_tooltip));
    EXPECT_EQ(ui.find("DTR")->value, "1") << "the port cannot tell: as opens leave it";

    const std::string unsupported = "此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）";
    const std::string system = "系统信息: " + std::system_category().message(ENOTTY);
    ASSERT_TRUE(ui.click("DTR"));
    ASSERT_TRUE(frames_until([&] { return s().status_error(); }));
    ui.run_frames(1);
    EXPECT_EQ(status_label()->text, "状态: " + unsupported);
    EXPECT_EQ(status_label()->color, status_error_color);
    ui.move_mouse(status_label()->center());
    ui.run_frames(2);
    EXPECT_EQ(status_label()->tooltip, "状态: " + unsupported + "\n" + system);
    EXPECT_TRUE(status_label()->tooltip_shown);
    ASSERT_FALSE(s().log().monitor().empty());
    EXPECT_EQ(s().log().monitor().back().body, "错误: " + unsupported + " " + system);
    EXPECT_EQ(ui.find("DTR")->value, "1") << "the line did not change";
    EXPECT_FALSE(s().lines().dtr_choice().has_value()) << "the refused choice is forgotten";
    const std::string why = unsupported + "\n" + system + "\n重新打开串口后可再试";
    for (const char* box : {"DTR", "RTS"}) {
        EXPECT_FALSE(ui.find(box)->enabled) << box << " is not offered again while open";
        ASSERT_TRUE(ui.hover(box)) << box;
        EXPECT_EQ(ui.find(box)->tooltip, why) << box;
        EXPECT_TRUE(ui.find(box)->tooltip_shown) << box;
    }
    const size_t entries = s().log().monitor().size();
    ASSERT_TRUE(ui.click("RTS"));
    ui.run_frames(3);
    EXPECT_TRUE(s().lines().rts());
    EXPECT_FALSE(s().lines().rts_choice().has_value());
    EXPECT_EQ(s().log().monitor().size(), entries) << "nothing was asked of the port";

    // The break holds the worker for 250 ms; what the device sends meanwhile waits in the
    // port and arrives after it.
    ASSERT_TRUE(ui.click("发送Break"));
    pty.device_write("after break\n");
    ASSERT_TRUE(frames_until([&] { return s().rx_bytes() == 12; }));
    ASSERT_TRUE(frames_until([&] { return s().status() == "已发送 Break (250 ms)"; }))
        << s().status();
    EXPECT_FALSE(s().status_error());
    EXPECT_EQ(status_label()->tooltip, "") << "no system words behind a success";

    // Closed: unknown again, without the tooltip, and both boxes offered again. Opened again:
    // nothing refused is asked for, so no refusal comes.
    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));
    ASSERT_TRUE(ui.hover("CTS"));
    EXPECT_EQ(ui.find("CTS")->tooltip, "");
    EXPECT_TRUE(ui.find("DTR")->enabled && ui.find("RTS")->enabled);
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
    ui.run_frames(5);
    EXPECT_EQ(s().status(), "串口已打开");
    EXPECT_FALSE(s().status_error());
    EXPECT_TRUE(ui.find("DTR")->enabled) << "a new open may be asked again";

    // A choice made while closed is asked of the next open; refused there, it is told once and
    // the box shows the line as the open left it.
    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));
    ASSERT_TRUE(ui.click("RTS"));
    EXPECT_EQ(ui.find("RTS")->value, "0");
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open() && s().status_error(); })) << s().status();
    ui.run_frames(2);
    EXPECT_EQ(s().status(), unsupported);
    EXPECT_EQ(ui.find("RTS")->value, "1");
    EXPECT_FALSE(ui.find("RTS")->enabled);
}

} // namespace
} // namespace velmora::app
