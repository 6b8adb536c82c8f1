// The main window through the real frame function, headless: the session bar, the port
// toolbar, the side panels of both modes, the logs, the send panel and saving the log; then
// one session on a pseudo-terminal with its real worker.
//
// [SECTION] Fixture
// [SECTION] Session bar
// [SECTION] Layout and sections
// [SECTION] Port toolbar and serial parameters
// [SECTION] Logs
// [SECTION] Saving the log
// [SECTION] Send panel
// [SECTION] Long lists
// [SECTION] A real port
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_panels.hpp"
#include "app/panels.hpp"
#include "app/port_kinds.hpp"
#include "sim_port/sim_port.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using testing::Key;
using testing::ScriptedDialogs;
using testing::UiHarness;
using ui::WidgetInfo;
using ui::WidgetKind;

//-----------------------------------------------------------------------------
// [SECTION] Fixture
//-----------------------------------------------------------------------------

// The program's window on a machine whose ports are `ports` (none at first).
// What an empty send box says, in both modes.
constexpr std::string_view send_box_hint = "输入要发送的内容\nCtrl+Enter 发送，Enter 换行";

// Both bases are default-built before the constructor's start(), so each test body begins with a
// window that has already been started. A test that needs other ports or a stored configuration
// sets `ports` or fills a config and calls start() again. Settings changed straight on the session
// show only after a further frame has run.
struct MainWindow : ::testing::Test, AppWindow {
    MainWindow() { start(); }

    // Texts of the widgets of `kind`, in drawing order.
    std::vector<std::string> texts_of(WidgetKind kind) const {
        std::vector<std::string> out;
        // The result keeps the order in which the frame drew its widgets, so comparing the whole
        // vector checks order and completeness together. An entry too many, one missing or two
        // swapped all fail the test.
        for (const auto& w : ui.widgets())
            if (w.kind == kind) out.push_back(w.text);
        return out;
    }
    // Comparing with an empty vector, rather than asking for empty(), makes a failure print the
    // glyphs that are missing.
    void expect_all_glyphs() { EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{}); }
};

//-----------------------------------------------------------------------------
// [SECTION] Session bar
//-----------------------------------------------------------------------------

// The bar's buttons keep their place whatever the number of tabs: a click on the same spot
// adds one session after another. "关闭当前" is always there, usable from two sessions on (in
// the frame of the click that added the second).
TEST_F(MainWindow, SessionBarOrderAndButtonsAtAFixedPlace) {
    std::vector<std::string> bar;
    for (const auto& w : ui.widgets()) {
        // The break relies on the session bar being drawn first: the loop stops at the first
        // widget that starts lower than 24 points, and whatever is drawn after that one is not
        // looked at.
        if (w.min.y > 24) break; // the first strip only
        if (!w.text.empty()) bar.push_back(w.text);
    }
    EXPECT_EQ(bar,
              (std::vector<std::string>{"串口标签:", "串口 1 ○", "＋ 新增", "关闭当前",
                                        "模式:", "调试助手", "串口监控", "保存配置", "界面语言"}));
    const WidgetInfo* close = ui.find("关闭当前");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->enabled) << "the last session can never be closed";
    // The click is expected to return true although the button is disabled, so its result says
    // nothing about an effect. The session count on the next line is what shows that nothing was
    // closed.
    ASSERT_TRUE(ui.click("关闭当前"));
    EXPECT_EQ(state.sessions.size(), 1u);
    // The two centres are copied as plain coordinates. Every later click goes to these spots and
    // not to a widget looked up by name, which is what makes a button that moved fail the test.
    const ImVec2 add_at = ui.find("＋ 新增")->center();
    const ImVec2 close_at = ui.find("关闭当前")->center();
    EXPECT_GT(ui.find("＋ 新增")->min.x, ui.find("串口 1 ○")->max.x);

    // Added, and the close button usable in the frame of the click.
    ui.set_frame([this] {
        // The frame function is replaced so that the check runs right after frame() has drawn,
        // inside the same frame. A look from outside would come after later frames too and could
        // miss a button that is enabled one frame late. The check runs again when closing brings
        // the count from three back to two.
        frame(state, dialogs);
        if (state.sessions.size() == 2) {
            const WidgetInfo* c = ui.find("关闭当前");
            EXPECT_TRUE(c && c->enabled);
        }
    });
    ui.click_at(add_at);
    EXPECT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.active, 1u);
    EXPECT_TRUE(ui.find("串口 2 ○")->selected);
    // The same spot, again and again: a session each time, never a tab.
    for (size_t n = 3; n <= 5; ++n) {
        // The added session becomes the active one: the third gives active 2, the fourth 3 and the
        // fifth 4, the index being one less than the count.
        ui.click_at(add_at);
        ASSERT_EQ(state.sessions.size(), n);
        EXPECT_EQ(state.active, n - 1);
    }
    EXPECT_FLOAT_EQ(ui.find("＋ 新增")->center().x, add_at.x);
    EXPECT_FLOAT_EQ(ui.find("关闭当前")->center().x, close_at.x);
    EXPECT_LT(ui.find("串口 5 ○")->max.x, ui.find("＋ 新增")->min.x);
    // And closing from the same spot down to the last session, which stays.
    for (size_t n = 5; n > 1; --n) {
        // Here n is the count before the click, running 5, 4, 3, 2, so the sizes expected after it
        // are 4, 3, 2 and 1.
        ui.click_at(close_at);
        ASSERT_EQ(state.sessions.size(), n - 1);
    }
    // One click more than there are sessions to close. The button is disabled by now, so the count
    // must stay at one.
    ui.click_at(close_at);
    EXPECT_EQ(state.sessions.size(), 1u);
    EXPECT_FALSE(ui.find("关闭当前")->enabled);
    EXPECT_FLOAT_EQ(ui.find("关闭当前")->center().x, close_at.x);
    expect_all_glyphs();
}

// Which tab is active after a close depends on the position closed. Closing index 2 of three
// leaves index 1, the new last one; closing index 0 of three leaves index 0, which now holds the
// former second session. The titles are checked as well, because the index alone would not show
// which session was removed.
TEST_F(MainWindow, ClosingTabsOfThreeAndTitlesThatRepeat) {
    ASSERT_TRUE(ui.click("＋ 新增"));
    ASSERT_TRUE(ui.click("＋ 新增"));
    ASSERT_EQ(state.active, 2u);
    // The last of three: the second becomes active.
    ASSERT_TRUE(ui.click("关闭当前"));
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.active, 1u);
    EXPECT_TRUE(ui.find("串口 2 ○")->selected);

    // This makes three tabs again, titled 1, 2 and 3, and moves the active index to the new one.
    // The first tab has to be clicked before the close, since the button closes the active
    // session.
    ASSERT_TRUE(ui.click("＋ 新增"));
    ASSERT_TRUE(ui.click("串口 1 ○"));
    // The first of three: the former second, now first, becomes active.
    ASSERT_TRUE(ui.click("关闭当前"));
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.active, 0u);
    EXPECT_EQ(state.sessions[0]->title(), "串口 2");
    EXPECT_TRUE(ui.find("串口 2 ○")->selected);

    // Titles are fixed at creation: "串口 2", "串口 3", and a new one at position 2 is "串口 3".
    ASSERT_TRUE(ui.click("＋ 新增"));
    // The tabs now read 2, 3 and 3: the number comes from the position at creation, and the
    // survivors are not renumbered. The second argument of find() and click() below picks the
    // first or the second of the equal texts.
    ASSERT_EQ(ui.find_all("串口 3 ○").size(), 2u);
    EXPECT_FALSE(ui.find("串口 3 ○", 0)->selected);
    EXPECT_TRUE(ui.find("串口 3 ○", 1)->selected);
    // Clicking the first of the two equal titles must give index 1 and not 2. This holds only
    // while each tab has an identity of its own apart from its text; with ids made from the title
    // alone ImGui would take both for one widget.
    ASSERT_TRUE(ui.click("串口 3 ○", 0));
    EXPECT_EQ(state.active, 1u) << "equal titles are still two tabs";
}

// A tab reads the port in use, as the combo names it, from the frame in which it is chosen:
// the port opened is the one the green tab names; each new session shows its own port; the
// simulated device reads as such, also when restored from its stored name; a session without
// a port keeps "串口 n".
TEST_F(MainWindow, TabTitleFollowsThePortInUse) {
    register_port_kinds(); // as the program does at start-up: "sim:demo" is the simulated device
    test::PtyPair first, second;
    ports = {first.port_path(), second.port_path()};
    // The fixture has already started a window without ports, so the window is started again now
    // that the list is filled. The first session then takes the port at position 0.
    start();
    ASSERT_NE(ui.find(first.port_path() + " ○"), nullptr);

    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_TRUE(ui.click(second.port_path()));
    EXPECT_EQ(s().title(), second.port_path());
    EXPECT_NE(ui.find(second.port_path() + " ○"), nullptr) << "in the frame of the choice";
    EXPECT_EQ(ui.find(first.port_path() + " ○"), nullptr);
    ASSERT_TRUE(ui.click("打开串口"));
    // The port is opened by the session's worker and not within the click, so frames are run until
    // the session reports it open. The status is printed if the wait runs out, which gives the
    // reason of a failed open.
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return s().is_open();
    })) << s().status();
    const WidgetInfo* tab = ui.find(second.port_path() + " ●");
    ASSERT_NE(tab, nullptr) << "the open port is the one the tab names";
    EXPECT_EQ(tab->color, tab_open_color);
    second.device_write("hello\n");
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        // The text "hello" and its line break make 6 bytes. Waiting for the exact count shows that
        // the data came in through the port named on the green tab, since it was written to the
        // second device.
        return s().rx_bytes() == 6;
    }));

    // A new session takes the port at its position, and is titled by it; so is the next one,
    // which takes the first port again.
    ASSERT_TRUE(ui.click("＋ 新增"));
    // The first session also names this port, but it is open and its tab ends in "●". The text
    // with "○" can therefore only be the new session's tab.
    EXPECT_NE(ui.find(second.port_path() + " ○"), nullptr);
    ASSERT_TRUE(ui.click("＋ 新增"));
    EXPECT_NE(ui.find(first.port_path() + " ○"), nullptr);
    // The simulated device reads as such on the tab and in the combo.
    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_TRUE(ui.click(sim_port_label()));
    EXPECT_NE(ui.find(std::string(sim_port_label()) + " ○"), nullptr);
    EXPECT_EQ(ui.find_id("port_cb")->value, sim_port_label());

    // Restored: the stored names, the simulated device by its own name, and a session
    // without a port as "串口 n".
    config::AppConfig cfg = state.to_config();
    ASSERT_EQ(cfg.sessions.size(), 3u);
    // The name stored differs from the one shown: the tab and the combo read sim_port_label(),
    // while the configuration keeps "sim:demo". The restored tab further down has to turn one into
    // the other again.
    EXPECT_EQ(cfg.sessions[2].port, "sim:demo");
    // The port is an optional, and reset() leaves it without a value. That is the case in which
    // the title falls back to the position, here "串口 2" for index 1.
    cfg.sessions[1].port.reset();
    // The whole state is replaced, along with the session whose port was open. The sessions built
    // from the configuration start closed, so the first tab is now expected with "○".
    state = session::AppState::from_config(cfg, ctx);
    ui.run_frames(2);
    std::vector<std::string> tabs;
    // The kind alone would not do, because a selectable need not be a tab. The "##tab" part of the
    // id picks the tabs out whatever their titles read.
    for (const auto& w : ui.widgets())
        if (w.kind == WidgetKind::Selectable && w.id_label.find("##tab") != std::string::npos)
            tabs.push_back(w.text);
    EXPECT_EQ(tabs, (std::vector<std::string>{second.port_path() + " ○", "串口 2 ○",
                                              std::string(sim_port_label()) + " ○"}));
    expect_all_glyphs();
}

// The port combo is narrow: a name cut short there shows whole over it; one that fits does not.
TEST_F(MainWindow, PortComboShowsACutNameWholeOverIt) {
    const std::string long_name =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller-if00-port0";
    // The long name goes in `aliases` and the short one in `ports`. The first half of the test
    // needs the combo to start on /dev/ttyS0, which fits, and the long name to be there for
    // choosing later.
    aliases = {long_name};
    ports = {"/dev/ttyS0"};
    start();
    ASSERT_NE(ui.find_id("port_cb"), nullptr);
    // The mouse stays over the combo while two frames run, so that the hover is seen and a
    // tooltip, if there is one, has been drawn before the checks.
    ui.move_mouse(ui.find_id("port_cb")->center());
    ui.run_frames(2);
    EXPECT_EQ(ui.find_id("port_cb")->tooltip, "") << "/dev/ttyS0 fits";
    EXPECT_FALSE(ui.shows(long_name));

    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_TRUE(ui.click(long_name));
    ASSERT_EQ(s().settings.port, long_name);
    // Choosing the entry moved the mouse into the popup, so it has to be put back over the combo
    // before the tooltip can show.
    ui.move_mouse(ui.find_id("port_cb")->center());
    ui.run_frames(2);
    EXPECT_EQ(ui.find_id("port_cb")->value, long_name);
    EXPECT_EQ(ui.find_id("port_cb")->tooltip, long_name);
    EXPECT_TRUE(ui.shows(long_name)) << "the whole name shows over the combo";
    ui.move_mouse({5.0f, 700.0f});
    ui.run_frames(2);
    EXPECT_FALSE(ui.shows(long_name)) << "only while the mouse is over it";
}

// The session keeps its monitor view apart from its mode. Debug mode hides the view strip without
// resetting the view, so after the way back the plot must still be selected and the log view must
// not be.
TEST_F(MainWindow, ModeSwitchKeepsTheChosenMonitorView) {
    ASSERT_TRUE(ui.click("数据波形"));
    EXPECT_EQ(s().view(), config::MonitorView::Plot);
    ASSERT_TRUE(ui.click("调试助手"));
    EXPECT_EQ(s().settings.mode, config::SessionMode::Debug);
    EXPECT_EQ(ui.find("数据波形"), nullptr) << "Debug mode has no view strip";
    EXPECT_NE(ui.find("（暂无数据）打开串口后，收发内容将按行显示在此处。"), nullptr)
        << "the layout follows in the frame of the click";
    ASSERT_TRUE(ui.click("串口监控"));
    ASSERT_NE(ui.find("数据波形"), nullptr);
    EXPECT_TRUE(ui.find("数据波形")->selected);
    EXPECT_FALSE(ui.find("接收/日志")->selected);
    EXPECT_EQ(s().view(), config::MonitorView::Plot);
}

TEST_F(MainWindow, SaveConfigReportsTheFileOrTheError) {
    ASSERT_TRUE(ui.click("保存配置"));
    // The expected path is built from the test's own home folder, so the check covers where the
    // file goes as well as the text of the message.
    std::string path = (home / "VelmoraSerialTool" / "config.json").string();
    ASSERT_NE(ui.find("状态: 配置已保存: " + path), nullptr);
    EXPECT_EQ(status_label()->color, status_normal_color);
    EXPECT_TRUE(std::filesystem::exists(path));

    // A file where the folder should be: the save fails.
    std::filesystem::remove_all(home / "VelmoraSerialTool");
    test::write_file(home / "VelmoraSerialTool", "x");
    ASSERT_TRUE(ui.click("保存配置"));
    ASSERT_NE(status_label(), nullptr);
    // Only the beginning of the message is compared, because what follows it is the reason for the
    // failure. The full text is printed if the prefix does not match.
    EXPECT_EQ(status_label()->text.rfind("状态: 配置保存失败: ", 0), 0u) << status_label()->text;
    EXPECT_EQ(status_label()->color, status_error_color);
    expect_all_glyphs();
}

//-----------------------------------------------------------------------------
// [SECTION] Layout and sections
//-----------------------------------------------------------------------------

TEST_F(MainWindow, MonitorAndDebugSidePanelsStartClosed) {
    EXPECT_EQ(texts_of(WidgetKind::CollapsingHeader),
              (std::vector<std::string>{"串口参数", "显示选项", "XMODEM 文件传输"}));
    for (const auto& w : ui.widgets())
        if (w.kind == WidgetKind::CollapsingHeader) {
            // For a collapsing header, `selected` means that its body is open.
            EXPECT_FALSE(w.selected) << w.text;
        }
    EXPECT_NE(ui.find("发送区"), nullptr) << "the send area is always shown";
    EXPECT_NE(ui.find_id("send_text"), nullptr);
    EXPECT_TRUE(ui.find("接收/日志")->selected);
    EXPECT_FALSE(ui.find("Modbus 主站")->selected);
    // The send area sits between the two sections.
    EXPECT_LT(header("显示选项")->max.y, ui.find("发送区")->min.y);
    EXPECT_LT(ui.find("发送区")->max.y, header("XMODEM 文件传输")->min.y);
    // The view strip is right of the side panel, which starts 280 wide.
    EXPECT_NEAR(ui.find("接收/日志")->min.x, monitor_side_width, 12.0f);

    ASSERT_TRUE(ui.click("调试助手"));
    EXPECT_EQ(texts_of(WidgetKind::CollapsingHeader),
              (std::vector<std::string>{"串口参数", "接收显示", "快捷指令", "多行批量发送",
                                        "自动应答", "发送历史"}));
    for (const auto& w : ui.widgets()) {
        if (w.kind == WidgetKind::CollapsingHeader) {
            EXPECT_FALSE(w.selected) << w.text;
        }
        // Two conditions pick out the side panel in Debug mode: the widget ends within the panel's
        // starting width, and it begins below the top of the first header. The second one leaves
        // out the session bar and the toolbar, which also have widgets at the left edge.
        if (w.max.x <= debug_side_width && w.min.y > header("串口参数")->min.y) {
            EXPECT_EQ(w.kind, WidgetKind::CollapsingHeader)
                << "nothing else in the side panel: " << w.text;
        }
    }
    const WidgetInfo* bar_title = ui.find("发送区");
    ASSERT_NE(bar_title, nullptr);
    EXPECT_TRUE(bar_title->bold);
    EXPECT_NEAR(bar_title->min.x, debug_side_width, 12.0f);
    EXPECT_GT(bar_title->min.y, 600.0f) << "the send bar is at the bottom";
    expect_all_glyphs();
}

// Whether a section is open is remembered per mode for the whole window and not per session. The
// test opens two sections in Debug mode, looks at them from a second session, and then sees the
// same title closed in Monitor mode.
TEST_F(MainWindow, SectionStatesBelongToTheWindowAndToTheMode) {
    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_TRUE(open_section("快捷指令"));
    ASSERT_TRUE(open_section("串口参数"));
    ASSERT_TRUE(ui.click("＋ 新增"));
    // The new session is put in Debug mode as well, since the states to compare belong to that
    // mode.
    ASSERT_TRUE(ui.click("调试助手"));
    EXPECT_TRUE(header("快捷指令")->selected) << "another session of the same mode";
    EXPECT_TRUE(header("串口参数")->selected);
    ASSERT_TRUE(ui.click("串口监控"));
    EXPECT_FALSE(header("串口参数")->selected) << "the Monitor side panel has its own states";
    // The first session was left in Debug mode while the second went over to Monitor, so this
    // click changes the session and the mode at once. The section opened at the start must still
    // be open.
    ASSERT_TRUE(ui.click("串口 1 ○"));
    EXPECT_TRUE(header("快捷指令")->selected);
}

TEST_F(MainWindow, SidePanelDragsNarrowerDownTo96Points) {
    ASSERT_TRUE(ui.click("调试助手"));
    float edge = debug_side_width - 2.0f;
    // The drag starts 2 points inside the panel's edge, where the mouse can take hold of it, and
    // ends at x = 10, well beyond the lower limit. The panel must stop at side_min_width and not
    // follow the mouse all the way.
    ui.drag(ImVec2(edge, 400.0f), ImVec2(10.0f, 400.0f));
    ui.run_frames(1);
    EXPECT_NEAR(ui.find("发送区")->min.x, side_min_width, 12.0f);
    // Monitor mode keeps its own width.
    ASSERT_TRUE(ui.click("串口监控"));
    EXPECT_NEAR(ui.find("接收/日志")->min.x, monitor_side_width, 12.0f);
}

TEST_F(MainWindow, AtTheMinimumWindowSizeTheSendBarStaysInView) {
    ui.set_display_size(ImVec2(760, 480));
    ui.run_frames(1); // the bar's controls sit at the end of the row: find them at this size
    ASSERT_TRUE(ui.click("调试助手"));
    // From the bottom up: an opened body pushes the titles below it out of view.
    for (const char* t :
         {"发送历史", "自动应答", "多行批量发送", "快捷指令", "接收显示", "串口参数"})
        ASSERT_TRUE(open_section(t)) << t;
    ui.run_frames(1);
    // The upper checks would also pass for a bar pushed out of the window if its widgets were
    // missing, so the button is asserted to exist first. The limit of 480 is the height set above.
    ASSERT_NE(ui.find("清空输入"), nullptr);
    EXPECT_LE(ui.find("清空输入")->max.y, 480.0f);
    EXPECT_LE(ui.find("发送区")->max.y, 480.0f);
}

//-----------------------------------------------------------------------------
// [SECTION] Port toolbar and serial parameters
//-----------------------------------------------------------------------------

TEST_F(MainWindow, OpenWithoutAPortReportsInTheSameFrame) {
    const WidgetInfo* port = ui.find_id("port_cb");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->value, "--");
    EXPECT_FLOAT_EQ(port->max.x - port->min.x, port_combo_width);
    const WidgetInfo* open = ui.find("打开串口");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->bold);
    EXPECT_LT(port->max.x, open->min.x);
    EXPECT_NE(ui.find("RX 0  |  TX 0"), nullptr);
    EXPECT_EQ(ui.find("●")->color, lamp_closed_color);

    // This is set inside the frame function and read after the click. It tells a message drawn in
    // the frame that caused it from one that appears a frame later, which the check after the
    // click could not do.
    bool seen_in_click_frame = false;
    ui.set_frame([&] {
        // The status is taken before and after frame(), so the label is examined in exactly the
        // frame in which the text changed. The frame call comes in between because it is what
        // handles the click and draws the label.
        std::string before = s().status();
        frame(state, dialogs);
        if (s().status() != before) {
            const WidgetInfo* st = status_label();
            seen_in_click_frame =
                st && st->text == "状态: 请先选择串口" && st->color == status_error_color;
        }
    });
    ASSERT_TRUE(ui.click("打开串口"));
    EXPECT_TRUE(seen_in_click_frame);
    EXPECT_EQ(status_label()->text, "状态: 请先选择串口");
}

// A stored port name that is empty is no port: the combo reads "--" like for none, and
// opening asks for a port.
TEST_F(MainWindow, AnEmptyPortNameShowsAsNoPort) {
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    // This gives the optional port a value that is an empty string, which is a different case from
    // no value at all. Both must show and behave alike.
    cfg.sessions[0].port = "";
    start(cfg);
    ASSERT_NE(ui.find_id("port_cb"), nullptr);
    EXPECT_EQ(ui.find_id("port_cb")->value, "--");
    ASSERT_TRUE(ui.click("打开串口"));
    EXPECT_EQ(status_label()->text, "状态: 请先选择串口");
    EXPECT_EQ(status_label()->color, status_error_color);
}

TEST_F(MainWindow, OpenButtonTooltipWhileClosed) {
    ASSERT_TRUE(ui.hover("打开串口"));
    EXPECT_EQ(ui.find("打开串口")->tooltip, "打开当前配置的串口");
    EXPECT_TRUE(ui.shows("打开当前配置的串口"));
    expect_all_glyphs();
}

// Filling `ports` alone does not change what the session offers; "刷新" makes it read the list
// again. A port chosen before stays chosen even if the new list no longer has it, so a device that
// was unplugged for a moment does not lose its place.
TEST_F(MainWindow, PortComboRefreshKeepsTheChosenName) {
    ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
    ASSERT_TRUE(ui.click("刷新"));
    ASSERT_TRUE(ui.click_id("port_cb"));
    ASSERT_NE(ui.find("/dev/ttyUSB0"), nullptr);
    EXPECT_FALSE(ui.find("/dev/ttyUSB0")->selected);
    ASSERT_TRUE(ui.click("/dev/ttyUSB0"));
    EXPECT_EQ(s().settings.port, "/dev/ttyUSB0");
    EXPECT_EQ(ui.find_id("port_cb")->value, "/dev/ttyUSB0");
    EXPECT_EQ(s().title(), "/dev/ttyUSB0") << "the title follows the port chosen";

    ports = {"/dev/ttyS0"};
    ASSERT_TRUE(ui.click("刷新"));
    EXPECT_EQ(s().available_ports(), ports);
    EXPECT_EQ(ui.find_id("port_cb")->value, "/dev/ttyUSB0");
    ASSERT_TRUE(ui.click_id("port_cb"));
    // The combo still reads /dev/ttyUSB0, but the popup lists just what is there now and the
    // simulated device. The value shown therefore need not be one of the entries.
    EXPECT_EQ(texts_of(WidgetKind::ComboItem),
              (std::vector<std::string>{"/dev/ttyS0", std::string(sim_port_label())}));
}

// A rate from the settings is shown as it is and not rounded to a neighbour: 250000 lies between
// the presets 230400 and 460800 and belongs to neither. It is replaced only when an entry is
// picked.
TEST_F(MainWindow, BaudOutsideThePresetsShowsWithNoEntryHighlighted) {
    s().settings.baud = 250000;
    ui.run_frames(1);
    EXPECT_EQ(ui.find_id("baud_cb")->value, "250000");
    ASSERT_TRUE(ui.click_id("baud_cb"));
    EXPECT_EQ(texts_of(WidgetKind::ComboItem),
              (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "57600",
                                        "115200", "230400", "460800", "921600", "1000000"}));
    for (const auto& w : ui.widgets())
        if (w.kind == WidgetKind::ComboItem) {
            EXPECT_FALSE(w.selected) << w.text;
        }
    ASSERT_TRUE(ui.click("9600"));
    EXPECT_EQ(s().settings.baud, 9600u);
    EXPECT_EQ(ui.find_id("baud_cb")->value, "9600");
}

TEST_F(MainWindow, IndexCombosShowTheLastEntryForAnIndexPastTheList) {
    // The data bits have four entries, at positions 0 to 3. Position 9 must show the last one,
    // "8", and leave the setting at 9 until the user picks something. The flow control index 1 is
    // an ordinary value, for comparison.
    s().settings.databits_idx = 9;
    s().settings.flow_idx = 1;
    ASSERT_TRUE(open_section("串口参数"));
    EXPECT_EQ(texts_of(WidgetKind::Label).size() >= 4, true);
    for (auto [label, shown] :
         {std::pair{"数据位", "8"}, {"校验位", "None"}, {"停止位", "1"}, {"流控", "Hardware"}}) {
        const WidgetInfo* l = ui.find(label);
        ASSERT_NE(l, nullptr) << label;
        // The combo follows its label on the same row.
        const WidgetInfo* combo = nullptr;
        // Two widgets count as being on one row if their vertical ranges overlap, and the combo
        // must begin to the right of the label's end. If several combos matched, the last one
        // drawn would be taken.
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::Combo && w.min.y < l->max.y && w.max.y > l->min.y &&
                w.min.x > l->max.x)
                combo = &w;
        ASSERT_NE(combo, nullptr) << label;
        EXPECT_EQ(combo->value, shown) << label;
    }
    // The popup of the data bits: nothing highlighted, since no entry sits at position 9.
    const WidgetInfo* l = ui.find("数据位");
    // The combo is found by place: 40 points to the right of the label's end, at the label's
    // height, lies within it.
    ui.click_at(ImVec2(l->max.x + 40.0f, l->center().y));
    EXPECT_EQ(texts_of(WidgetKind::ComboItem), (std::vector<std::string>{"5", "6", "7", "8"}));
    for (const auto& w : ui.widgets())
        if (w.kind == WidgetKind::ComboItem) {
            EXPECT_FALSE(w.selected) << w.text;
        }
    ASSERT_TRUE(ui.click("8"));
    // The shown text is "8" before and after, yet the setting goes from 9 to 3. The comparison
    // that decides whether something changed must use the stored index and not the entry
    // displayed.
    EXPECT_EQ(s().settings.databits_idx, 3u) << "picking the shown entry writes its position";
    expect_all_glyphs();
}

// Two combos carry the same label over separate lists and indices, drawn on a bare harness without
// the program's window. index_combo() returns true when it has written a new index, and the
// counter adds up those returns over all frames.
TEST(IndexCombo, WritesOnlyARealChangeAndKeepsEqualLabelsApart) {
    UiHarness ui;
    uint64_t a = 1, b = 0;
    int changes = 0;
    const std::string_view list_a[] = {"x", "y", "z"};
    const std::string_view list_b[] = {"p", "q"};
    ui.set_frame([&] {
        panels::Layout layout;
        layout.central("scene", [&] {
            if (ui::index_combo("同名", list_a, a)) ++changes;
            if (ui::index_combo("同名", list_b, b)) ++changes;
        });
    });
    ui.run_frames(2);
    auto combos = [&] {
        // The list is collected anew at each call, so that positions used for a click come from
        // the latest frame.
        std::vector<const WidgetInfo*> out;
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::Combo) out.push_back(&w);
        return out;
    };
    ASSERT_EQ(combos().size(), 2u);
    // Equal labels must still give different ids, because ImGui finds a widget's state by its id.
    // With one id for both, a click on the first would open the popup of the second as well.
    EXPECT_NE(combos()[0]->id_label, combos()[1]->id_label);
    ui.click_at(combos()[0]->center());
    EXPECT_EQ(ui.find("p"), nullptr) << "one popup only";
    // The first index starts at 1, so "y" is the current entry. Choosing it closes the popup but
    // must not count as a change, or a caller would act on a setting that is still the same.
    ASSERT_TRUE(ui.find("y")->selected);
    ASSERT_TRUE(ui.click("y"));
    EXPECT_EQ(changes, 0) << "the current entry writes nothing";
    ui.click_at(combos()[1]->center());
    EXPECT_EQ(ui.find("y"), nullptr);
    ASSERT_TRUE(ui.click("q"));
    EXPECT_EQ(b, 1u);
    // Only the second combo's step from 0 to 1 has been counted.
    EXPECT_EQ(changes, 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Logs
//-----------------------------------------------------------------------------

TEST_F(MainWindow, DebugRowsPrefixesColoursAndTheTimeStampSwitch) {
    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_NE(ui.find("（暂无数据）打开串口后，收发内容将按行显示在此处。"), nullptr);
    s().log().append_monitor(session::LogKind::INFO, "串口已打开");
    ui.run_frames(1);
    EXPECT_NE(ui.find("（暂无数据）打开串口后，收发内容将按行显示在此处。"), nullptr)
        << "INFO goes to the Monitor log only";

    // The fixture's clock moves only when told to, so the prefixes can be compared exactly: 1234
    // ms after the start reads 00:00:01.234.
    clock.advance(std::chrono::milliseconds(1234));
    // The text ends in a line break because the Debug log takes received data by whole lines.
    // Without it the row would not appear yet.
    feed("温度传感器：25.5℃\n");
    s().log().append_debug(session::LogKind::TX, "AT\r\n");
    ui.run_frames(2);
    const WidgetInfo* rx = ui.find("[00:00:01.234] <<");
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->color, rx_color);
    const WidgetInfo* body = ui.find("温度传感器：25.5℃");
    ASSERT_NE(body, nullptr);
    // The body has no colour of its own and is drawn in the style's normal text colour; only the
    // prefix tells received from sent.
    EXPECT_EQ(body->color, std::nullopt);
    EXPECT_NEAR(body->min.y, rx->min.y, 1.0f) << "prefix and body share a row";
    EXPECT_GT(body->min.x, rx->max.x);
    EXPECT_EQ(ui.find("[00:00:01.234] >>")->color, tx_color);
    expect_all_glyphs();

    ASSERT_TRUE(open_section("接收显示"));
    ASSERT_TRUE(ui.click("显示时间戳"));
    // The switch takes effect on rows already in the log as well, so the prefix is made from the
    // entry's time when the row is drawn. Turned off, it leaves just the direction mark.
    EXPECT_FALSE(s().settings.dbg_show_ts);
    EXPECT_NE(ui.find("<<"), nullptr);
    EXPECT_NE(ui.find(">>"), nullptr);
    EXPECT_TRUE(ui.find_containing("[00:00:01.234]").empty()) << "every row at once";
}

// The form of an entry is settled when it is logged. "AB" received before the switch stays as
// text, and the same two bytes after it read "41 42". Changing the switch does not rewrite what is
// already there.
TEST_F(MainWindow, HexSwitchChangesOnlyNewEntries) {
    feed("AB");
    ASSERT_TRUE(open_section("显示选项"));
    ASSERT_TRUE(ui.click("十六进制显示"));
    EXPECT_TRUE(s().settings.hex_mode);
    feed("AB");
    ui.run_frames(1);
    EXPECT_NE(ui.find("AB"), nullptr);
    EXPECT_NE(ui.find("41 42"), nullptr);
    // Both rows carry the same prefix because the clock has not moved, so index 1 means the second
    // of them.
    EXPECT_EQ(ui.find("[00:00:00.000] RX", 1)->color, rx_color);
}

// The filter looks for a plain substring in the body, with upper and lower case kept apart.
// "STATUS" lets the first of the three entries through and drops "status ok". "RX" finds nothing,
// although each of the three rows shows it in its tag.
TEST_F(MainWindow, FilterIsCaseSensitiveAndOnTheBodyOnly) {
    feed("STATUS OK");
    feed("status ok");
    feed("plain");
    ASSERT_TRUE(open_section("显示选项"));
    const WidgetInfo* filter = ui.find_id("filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->hint, "搜索过滤");
    EXPECT_NEAR(filter->max.x - filter->min.x, 240.0f, 0.5f);
    EXPECT_NEAR(filter->max.y - filter->min.y, 20.0f, 0.5f);
    ASSERT_TRUE(ui.type_into_id("filter", "STATUS"));
    EXPECT_EQ(s().input.filter, "STATUS");
    EXPECT_NE(ui.find("STATUS OK"), nullptr);
    EXPECT_EQ(ui.find("status ok"), nullptr);
    EXPECT_EQ(ui.find("无匹配的条目"), nullptr);
    ASSERT_TRUE(ui.type_into_id("filter", "RX"));
    EXPECT_EQ(ui.find("plain"), nullptr) << "the tag is not searched";
    EXPECT_EQ(ui.find("[00:00:00.000] RX"), nullptr);

    // A filter that lets nothing through says so where the list would be, dimmed; an entry
    // that matches takes its place.
    const WidgetInfo* none = ui.find("无匹配的条目");
    ASSERT_NE(none, nullptr);
    // The style gives each channel as a float from 0 to 1, while the widget report has bytes.
    // Adding 0.5 before the cast rounds to the nearest value: 0.5 becomes 127.5, then 128.
    const ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    EXPECT_EQ(none->color, (ui::Rgb{static_cast<uint8_t>(dim.x * 255.0f + 0.5f),
                                    static_cast<uint8_t>(dim.y * 255.0f + 0.5f),
                                    static_cast<uint8_t>(dim.z * 255.0f + 0.5f)}));
    const WidgetInfo* views = ui.find("接收/日志");
    ASSERT_NE(views, nullptr);
    EXPECT_GT(none->min.y, views->max.y) << "in the central area";
    EXPECT_GT(none->min.x, filter->max.x);
    // This body contains "RX" itself, so it passes the filter still in force and the notice has to
    // go.
    feed("RX ready");
    ui.run_frames(1);
    EXPECT_EQ(ui.find("无匹配的条目"), nullptr);
    EXPECT_NE(ui.find("RX ready"), nullptr);
    s().log().clear_monitor();
    ui.run_frames(1);
    EXPECT_NE(ui.find("无匹配的条目"), nullptr) << "a cleared log matches nothing either";
    // The notice needs both an active filter and no match. With the filter emptied the log is
    // still empty, but nothing may be said about matches.
    s().input.filter.clear();
    ui.run_frames(1);
    EXPECT_EQ(ui.find("无匹配的条目"), nullptr) << "an empty log without a filter is just empty";
    ASSERT_TRUE(ui.type_into_id("filter", "x"));
    EXPECT_NE(ui.find("无匹配的条目"), nullptr);
    expect_all_glyphs();
}

// Pausing stops new data from entering the log but not from being counted: "one" and "two" with
// their line breaks are 4 bytes each, hence RX 8 with one row shown. Clearing empties the log and
// leaves the count at 8 too.
TEST_F(MainWindow, PauseAndClearKeepTheCounters) {
    ASSERT_TRUE(ui.click("调试助手"));
    feed("one\n");
    ASSERT_TRUE(open_section("接收显示"));
    ASSERT_TRUE(ui.click("暂停接收"));
    EXPECT_TRUE(s().log().paused());
    feed("two\n");
    ui.run_frames(1);
    EXPECT_NE(ui.find("one"), nullptr);
    EXPECT_EQ(ui.find("two"), nullptr);
    EXPECT_NE(ui.find("RX 8  |  TX 0"), nullptr) << "paused data is still counted";

    ASSERT_TRUE(ui.click("清空收发区"));
    EXPECT_TRUE(s().log().debug().empty());
    EXPECT_NE(ui.find("（暂无数据）打开串口后，收发内容将按行显示在此处。"), nullptr);
    EXPECT_EQ(ui.find_all("RX 8  |  TX 0").size(), 2u) << "toolbar and send bar";
}

TEST_F(MainWindow, ChineseAndMultiLineBodiesShowWholeInBothModes) {
    // One chunk with two lines in it. The Monitor log keeps it as a single entry with its line
    // breaks, while the Debug log splits it into rows.
    feed("第一行\r\n第二行：数据“正常”\r\n");
    feed("\xFF\xFE 坏字节");
    ui.run_frames(2);
    const WidgetInfo* multi = ui.find("第一行\r\n第二行：数据“正常”\r\n");
    ASSERT_NE(multi, nullptr);
    // The line break at the end adds no third line: the row is two text lines high, and the next
    // entry starts below it.
    EXPECT_NEAR(multi->max.y - multi->min.y, 2 * ImGui::GetTextLineHeight(), 0.5f);
    // Each of the two invalid bytes is shown as one replacement character, U+FFFD, which is EF BF
    // BD in UTF-8. The valid text after them is kept.
    const WidgetInfo* next = ui.find("\xEF\xBF\xBD\xEF\xBF\xBD 坏字节");
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->min.y, multi->max.y);
    expect_all_glyphs();
    ASSERT_TRUE(ui.click("调试助手"));
    ui.run_frames(1);
    // In Debug mode the second line is a row of its own, without the CR and LF that ended it.
    EXPECT_NE(ui.find("第二行：数据“正常”"), nullptr);
    expect_all_glyphs();
}

//-----------------------------------------------------------------------------
// [SECTION] Saving the log
//-----------------------------------------------------------------------------

TEST_F(MainWindow, SaveLogWritesEveryEntryWhateverTheFilter) {
    feed("hello");
    // 61001 ms are one minute, one second and one millisecond, so the entries after this read
    // 00:01:01.001 while the first keeps 00:00:00.000.
    clock.advance(std::chrono::milliseconds(61001));
    s().log().append_monitor(session::LogKind::TX, "AT\r\n");
    s().log().append_monitor(session::LogKind::INFO, "串口已关闭");
    s().input.filter = "nothing matches";
    auto file = home / "saved.txt";
    // The old content is there to show that the file is replaced. Writing over it without cutting
    // it off would leave part of this text at the end.
    test::write_file(file, "an older, longer content that must go");
    dialogs.save_answer = file;
    ASSERT_TRUE(open_section("显示选项"));
    ASSERT_TRUE(ui.click("保存日志..."));

    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].suggested_name, "serial_log.txt");
    ASSERT_EQ(dialogs.save_requests[0].filters.size(), 2u);
    EXPECT_EQ(dialogs.save_requests[0].filters[0].name, "文本");
    EXPECT_EQ(dialogs.save_requests[0].filters[0].patterns, std::vector<std::string>{"*.txt"});
    EXPECT_EQ(dialogs.save_requests[0].filters[1].name, "所有文件");
    EXPECT_EQ(dialogs.save_requests[0].filters[1].patterns, std::vector<std::string>{"*"});
    // Each entry is written as prefix, body and one line feed. The sent text already ends in CR LF
    // and keeps them, so the added line feed makes an empty line after it.
    EXPECT_EQ(test::read_file(file), "[00:00:00.000] RX hello\n"
                                     "[00:01:01.001] TX AT\r\n\n"
                                     "[00:01:01.001] INFO 串口已关闭\n");
    EXPECT_EQ(status_label()->text, "状态: 日志已保存: " + file.string());
    EXPECT_EQ(status_label()->color, status_normal_color);
    expect_all_glyphs();
}

TEST_F(MainWindow, SaveLogFailureAndCancel) {
    feed("data");
    ASSERT_TRUE(open_section("显示选项"));
    // The folder does not exist and saving does not create it, so opening the file fails with the
    // system's own message, which the status quotes.
    dialogs.save_answer = home / "missing folder" / "log.txt";
    ASSERT_TRUE(ui.click("保存日志..."));
    EXPECT_EQ(status_label()->text, "状态: 日志保存失败: No such file or directory");
    EXPECT_EQ(status_label()->color, status_error_color);
    EXPECT_EQ(s().log().monitor().size(), 1u);

    // The status is set to a neutral text first. Otherwise the earlier error would still be
    // standing, and a cancel that reported something could not be told from one that did not.
    s().set_status("就绪", false);
    // An answer without a value stands for the user cancelling the dialog. The dialog is still
    // asked for, so the count of requests goes up to two.
    dialogs.save_answer.reset();
    ASSERT_TRUE(ui.click("保存日志..."));
    EXPECT_EQ(dialogs.save_requests.size(), 2u);
    EXPECT_EQ(status_label()->text, "状态: 就绪") << "a cancel reports nothing";
}

// Debug mode saves its own log, the complete lines and the sends, in the same layout; the
// Monitor log's chunks and messages are not in it. Failure and cancel as in Monitor mode.
TEST_F(MainWindow, SaveLogInDebugModeWritesTheDebugLogInTheSameLayout) {
    ASSERT_TRUE(ui.click("调试助手"));
    // Just "temp=25" is a complete line here. The rest, "hum", waits in the splitter until the
    // next feed brings "=60" and a line break.
    feed("temp=25\nhum");
    clock.advance(std::chrono::milliseconds(1500));
    feed("=60\n");
    // The send goes in the Debug log and the message on the next line in the Monitor log. Only the
    // first of them may be found in the file.
    s().log().append_debug(session::LogKind::TX, "AT\r\n");
    s().log().append_monitor(session::LogKind::INFO, "串口已关闭");
    ASSERT_TRUE(open_section("接收显示"));
    const WidgetInfo* save = ui.find("保存日志...");
    const WidgetInfo* clear = ui.find("清空收发区");
    ASSERT_TRUE(save && clear);
    EXPECT_EQ(save->kind, WidgetKind::Button);
    EXPECT_FLOAT_EQ(save->min.y, clear->min.y) << "beside \"清空收发区\"";
    EXPECT_GT(save->min.x, clear->max.x);

    auto file = home / "debug.txt";
    test::write_file(file, "an older, longer content that must go away entirely");
    dialogs.save_answer = file;
    ASSERT_TRUE(ui.click("保存日志..."));
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].suggested_name, "serial_log.txt");
    ASSERT_EQ(dialogs.save_requests[0].filters.size(), 2u);
    EXPECT_EQ(dialogs.save_requests[0].filters[0].name, "文本");
    EXPECT_EQ(dialogs.save_requests[0].filters[1].name, "所有文件");
    // The joined line carries the time at which it was completed, 1.5 s, and not that of its first
    // bytes at zero. The chunk "hum" does not appear on its own, as it would in a file made from
    // the Monitor log.
    EXPECT_EQ(test::read_file(file), "[00:00:00.000] RX temp=25\n"
                                     "[00:00:01.500] RX hum=60\n"
                                     "[00:00:01.500] TX AT\r\n\n");
    EXPECT_EQ(status_label()->text, "状态: 日志已保存: " + file.string());
    EXPECT_EQ(status_label()->color, status_normal_color);

    dialogs.save_answer = home / "missing folder" / "log.txt";
    ASSERT_TRUE(ui.click("保存日志..."));
    EXPECT_EQ(status_label()->text, "状态: 日志保存失败: No such file or directory");
    EXPECT_EQ(status_label()->color, status_error_color);
    // Two complete lines and one send. The failed save removed nothing.
    EXPECT_EQ(s().log().debug().size(), 3u) << "the log is unchanged";
    s().set_status("就绪", false);
    dialogs.save_answer.reset();
    ASSERT_TRUE(ui.click("保存日志..."));
    EXPECT_EQ(dialogs.save_requests.size(), 3u);
    EXPECT_EQ(status_label()->text, "状态: 就绪") << "a cancel reports nothing";
    expect_all_glyphs();
}

//-----------------------------------------------------------------------------
// [SECTION] Send panel
//-----------------------------------------------------------------------------

TEST_F(MainWindow, SendWithThePortClosed) {
    const WidgetInfo* box = ui.find_id("send_text");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hint, send_box_hint);
    // The size is compared with half a point of tolerance, so a change of layout that widens or
    // narrows the box shows here.
    EXPECT_NEAR(box->max.x - box->min.x, 250.0f, 0.5f);
    EXPECT_NEAR(box->max.y - box->min.y, 80.0f, 0.5f);
    ASSERT_TRUE(ui.type_into_id("send_text", "AT"));
    ui.press_key(Key::Enter);
    ui.type("+RST");
    // Both the typed text and the line break are in the session's input right after the keys, and
    // the byte counter stays at zero.
    EXPECT_EQ(s().input.send_text, "AT\n+RST") << "Enter adds a line; nothing is sent";
    EXPECT_EQ(s().tx_bytes(), 0u);

    ASSERT_TRUE(ui.hover("发送"));
    EXPECT_TRUE(ui.find("发送")->bold);
    EXPECT_TRUE(ui.shows("串口未打开"));
    ASSERT_TRUE(ui.click("发送"));
    EXPECT_EQ(status_label()->text, "状态: 串口未打开");
    EXPECT_EQ(status_label()->color, status_error_color);
    // A refused send leaves the text in the box, so it can be sent again once the port is open,
    // and writes nothing to the log.
    EXPECT_EQ(s().input.send_text, "AT\n+RST");
    EXPECT_TRUE(s().log().monitor().empty());

    ASSERT_TRUE(ui.click("清空输入"));
    EXPECT_EQ(s().input.send_text, "");
    ASSERT_TRUE(ui.click_id("nl_cb"));
    EXPECT_EQ(texts_of(WidgetKind::ComboItem),
              (std::vector<std::string>{"无后缀", "LF", "CRLF", "CR"}));
    ASSERT_TRUE(ui.click("无后缀"));
    EXPECT_EQ(s().settings.newline, config::Newline::None);
    // The Debug bar shows the same settings.
    ASSERT_TRUE(ui.click("调试助手"));
    EXPECT_EQ(ui.find_id("dbg_nl_cb")->value, "无后缀");
    expect_all_glyphs();
}

// Typed values are brought into the range from 10 to 60000 when they are taken over: 5 becomes 10
// and 70000 becomes 60000. The fields of both modes edit the same setting, so the Debug field must
// keep to the same limits.
TEST_F(MainWindow, IntervalFieldIsClampedTo10To60000) {
    ASSERT_TRUE(ui.type_into_id("interval", "5"));
    EXPECT_EQ(s().settings.auto_interval_ms, 10u);
    ASSERT_TRUE(ui.type_into_id("interval", "70000"));
    EXPECT_EQ(s().settings.auto_interval_ms, 60000u);
    ASSERT_TRUE(ui.type_into_id("interval", "1000"));
    // Dragging: 0.25 per pixel, stopped at the limits.
    const WidgetInfo* field = ui.find_id("interval");
    ui.drag(field->center(), ImVec2(field->center().x + 40.0f, field->center().y));
    // 40 pixels to the right at 0.25 each add 10 to 1000. The tolerance of 2 leaves room for the
    // few pixels ImGui needs before it counts a movement as a drag.
    EXPECT_NEAR(static_cast<double>(s().settings.auto_interval_ms), 1010.0, 2.0);
    s().settings.auto_interval_ms = 12;
    ui.run_frames(1);
    field = ui.find_id("interval");
    // 200 pixels to the left would take away 50 from a value of 12. The setting is unsigned, so
    // the limit has to hold before the result is stored, or it would wrap round to a huge
    // interval.
    ui.drag(field->center(), ImVec2(field->center().x - 200.0f, field->center().y));
    EXPECT_EQ(s().settings.auto_interval_ms, 10u);

    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_TRUE(ui.type_into_id("dbg_interval", "99999"));
    EXPECT_EQ(s().settings.auto_interval_ms, 60000u);
}

TEST_F(MainWindow, DebugSendBarCountersMatchTheToolbar) {
    // Counted as the event pump and the send path count: 1234 bytes in, 42 out.
    s().on_received(std::vector<uint8_t>(1234, 'x'));
    // The opened event is applied by hand, so the sender accepts data although there is no port.
    // The closed event further down ends this again, and the counters must survive it.
    s().apply(serial::OpenedEvent{s().time_base()});
    // Without a line ending the 42 characters make 42 bytes; a suffix would show up in the TX
    // count.
    s().settings.newline = config::Newline::None;
    ASSERT_TRUE(s().sender().core_send(std::string(42, 'y'), false));
    s().apply(serial::ClosedEvent{});
    ASSERT_TRUE(ui.click("调试助手"));
    auto both = ui.find_all("RX 1234  |  TX 42");
    // The same text appears twice, in drawing order: first the toolbar's at the top of the window,
    // then the one in the send bar.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_LT(both[0]->max.y, 60.0f) << "the toolbar's";
    EXPECT_NEAR(both[1]->max.x, 1040.0f, 12.0f) << "right-aligned in the send bar";
    const WidgetInfo* box = ui.find_id("dbg_send_text");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hint, send_box_hint) << "the same keys as the Monitor box";
    EXPECT_NEAR(box->max.x, 1040.0f, 12.0f);
}

//-----------------------------------------------------------------------------
// [SECTION] Long lists
//-----------------------------------------------------------------------------

TEST(TextLineCount, CountsLikeImGuiLaysOutLabels) {
    UiHarness ui;
    // More than 2000 bytes, because ImGui lays out texts beyond that length along another path.
    // Line endings are therefore tried on short texts and on long ones.
    const std::string long_text = std::string(2100, 'x') + "\n\r";
    const std::string cases[] = {"",       "a",       "a\n",          "a\nb",      "\n",
                                 "\n\n",   "a\r",     "a\n\r",        "a\r\n\r\n", "a\n ",
                                 "甲\n乙", long_text, long_text + "y"};
    std::vector<float> heights;
    ui.set_frame([&] {
        panels::Layout layout;
        layout.central("scene", [&] {
            // The frame function may run more than once, so each run starts a new list. The
            // heights compared are those of the last frame.
            heights.clear();
            for (const auto& t : cases) {
                ui::label(t);
                // The item rectangle belongs to the label just drawn, so it has to be read before
                // anything else is.
                heights.push_back(ImGui::GetItemRectSize().y);
            }
        });
    });
    ui.run_frames(1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(heights[i],
                        static_cast<float>(ui::text_line_count(cases[i])) * ImGui::GetFontSize())
            << i;
}

// Rows laid out only where visible must sit where drawing all of them puts them, with the
// same scroll range, and the bottom must stay in view when asked to.
TEST(TextRows, MatchDrawingEveryRow) {
    UiHarness ui;
    std::vector<std::string> bodies;
    // Every seventh body has three lines and the others one, so the height of a row cannot be
    // guessed from its index. A list that assumed equal rows would place later ones wrongly.
    for (int i = 0; i < 400; ++i)
        bodies.push_back(i % 7 == 0 ? "行 " + std::to_string(i) + "\nsecond\nthird"
                                    : "行 " + std::to_string(i));
    bool clipped = true;
    float scroll_max = 0, scroll = 0;
    // A negative value means that the scroll position is left alone.
    float set_scroll = -1;
    ImVec2 view_min, view_max; // the visible part of the list
    ui.set_frame([&] {
        panels::Layout layout;
        layout.central("scene", [&] {
            ui::begin_scroll_area("##list");
            if (set_scroll >= 0) ImGui::SetScrollY(set_scroll);
            auto row = [&](size_t i) {
                ui::label_colored("[t] <<", rx_color);
                ui::same_line();
                ui::label(bodies[i]);
            };
            // Both branches draw with the same `row`, so a difference can come only from TextRows.
            // measure() has to run before draw(), which needs the line counts to find the rows in
            // view and the room taken by the others.
            if (clipped) {
                ui::TextRows rows;
                rows.measure(bodies.size(),
                             [&](size_t i) { return ui::text_line_count(bodies[i]); });
                rows.draw(row);
            } else {
                for (size_t i = 0; i < bodies.size(); ++i) row(i);
            }
            // The scroll state and the window's rectangle are read before the area is ended, while
            // ImGui's current window is still the list.
            scroll_max = ImGui::GetScrollMaxY();
            scroll = ImGui::GetScrollY();
            view_min = ImGui::GetWindowPos();
            view_max =
                ImVec2(view_min.x + ImGui::GetWindowWidth(), view_min.y + ImGui::GetWindowHeight());
            ui::end_scroll_area();
        });
    });
    auto snapshot = [&](float at) {
        // ImGui applies a scroll request in the following frame. One frame therefore places the
        // request, and two more without it let the position settle before it is recorded.
        set_scroll = at;
        ui.run_frames(1);
        set_scroll = -1;
        ui.run_frames(2);
        std::vector<std::pair<std::string, float>> seen;
        // Drawing every row also reports the rows out of sight. Keeping just the labels that
        // overlap the visible part makes the two lists comparable.
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::Label && w.max.y > view_min.y && w.min.y < view_max.y)
                seen.emplace_back(w.text, w.min.y);
        return std::make_tuple(scroll_max, scroll, seen);
    };
    // The top, a place in the middle of a list and a value far past the end, which ImGui stops at
    // the largest scroll position.
    for (float at : {0.0f, 1234.0f, 99999.0f}) {
        clipped = false;
        auto all = snapshot(at);
        clipped = true;
        auto some = snapshot(at);
        // Makes sure the list is much longer than its window; if everything fitted, the comparison
        // would prove nothing.
        EXPECT_GT(std::get<0>(all), 1000.0f);
        EXPECT_EQ(std::get<0>(some), std::get<0>(all)) << at;
        EXPECT_EQ(std::get<1>(some), std::get<1>(all)) << at;
        EXPECT_EQ(std::get<2>(some).size(), std::get<2>(all).size()) << at;
        // The size check above does not stop the test, so the loop goes to the shorter of the two
        // lists and cannot read past the end of either.
        for (size_t i = 0; i < std::min(std::get<2>(some).size(), std::get<2>(all).size()); ++i)
            EXPECT_EQ(std::get<2>(some)[i], std::get<2>(all)[i]) << at << " " << i;
    }
    // The last snapshot was taken with clipping on. Drawing all 400 rows would give 800 labels, a
    // tag and a body for each.
    EXPECT_LT(ui.widgets().size(), 200u) << "rows out of view are not drawn";
}

// The view is followed in two situations. With auto-scroll off, a new entry lands below the
// visible part and the rows on screen stay; with it on, the list moves to the newest. The count of
// drawn tags then shows that the work per frame goes by what is visible and not by the length of
// the log.
TEST_F(MainWindow, AFullLogFollowsTheBottomAndDrawsOnlyWhatIsSeen) {
    // A log that is not full: with auto-scroll off, new entries leave the view where it is.
    for (int i = 0; i < 300; ++i)
        s().log().append_monitor(session::LogKind::RX, "early " + std::to_string(i));
    ui.run_frames(3);
    EXPECT_NE(ui.find("early 299"), nullptr);
    s().settings.autoscroll = false;
    s().log().append_monitor(session::LogKind::RX, "newest");
    ui.run_frames(3);
    EXPECT_EQ(ui.find("newest"), nullptr);
    EXPECT_NE(ui.find("early 299"), nullptr);
    s().settings.autoscroll = true;

    for (int i = 0; i < 5200; ++i)
        s().log().append_monitor(session::LogKind::RX, i % 5 == 0
                                                           ? "多行\n第 " + std::to_string(i) + " 条"
                                                           : "entry " + std::to_string(i));
    ui.run_frames(3);
    // 5199 is not a multiple of 5, so this is one of the single-line entries and the last one
    // appended. 201 is a single-line one as well, so its absence is not a matter of a differently
    // written text.
    EXPECT_NE(ui.find("entry 5199"), nullptr) << "auto-scroll shows the newest";
    EXPECT_EQ(ui.find("entry 201"), nullptr);
    EXPECT_LT(ui.find_containing("[00:00:00.000] RX").size(), 100u);
    expect_all_glyphs();
}

// A long label drawn through ui::label_long() must put out exactly the glyphs ImGui's own
// label puts out in view, at the same places, and take the same room, whatever part of it is
// scrolled into view.
TEST(LongLabel, DrawsWhatALabelDrawsInView) {
    UiHarness ui;
    std::string cjk;
    // A mix of ASCII and three-byte characters: 234 pairs of letters and 466 pairs of Chinese
    // characters make 3264 bytes. Positions in bytes and in characters drift apart, so a cut made
    // by bytes would show.
    for (int i = 0; i < 700; ++i) cjk += i % 3 ? "数据" : "ab";
    std::string lines;
    for (int i = 0; i < 120; ++i)
        lines += "line " + std::to_string(i) + std::string(40, '-') + "\n";
    // The cases cover one line much wider than the view, wide characters, CR and LF in the middle
    // and at the end, many lines with a very long last one, invalid and cut-off UTF-8, and control
    // characters.
    const std::string cases[] = {
        std::string(3000, 'x'),
        cjk,
        std::string(600, 'y') + "\r\n" + std::string(900, 'z') + "\r",
        lines + std::string(4000, 'w'),
        std::string(400, 'q') + "\xFF\xFE bad \xE6\x95" + std::string(400, 'r'),
        std::string(300, 'a') + "\t\x01" + std::string(300, 'b'),
    };
    // The top left corner, a shift sideways only, a shift both ways and one mostly downwards. Each
    // case is drawn at each of them, so the part in view may begin inside a line or below a short
    // text altogether.
    const ImVec2 scrolls[] = {{0, 0}, {333, 0}, {2500, 410}, {40, 1200}};
    struct Drawn {
        ImVec2 min, max;
        std::vector<ImDrawVert> vertices;
    };
    size_t which = 0;
    ImVec2 scroll;
    bool long_path = false;
    Drawn drawn;
    ui.set_frame([&] {
        panels::Layout layout;
        layout.central("scene", [&] {
            ImGui::BeginChild("##area", ImVec2(600, 300), false,
                              ImGuiWindowFlags_HorizontalScrollbar);
            ImGui::SetScrollX(scroll.x);
            ImGui::SetScrollY(scroll.y);
            // The tag before it moves the label away from the left edge of the row, as in the
            // logs. Positions worked out from the window's edge instead of the cursor would then
            // differ.
            ui::label_colored("[00:00:00.000] RX", rx_color);
            ui::same_line();
            const std::string& t = cases[which];
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The draw list already holds the tag's vertices. Remembering its size here lets the
            // copy below take just what the label itself added.
            const int before = list->VtxBuffer.Size;
            if (long_path)
                ui::label_long(t, ui::text_line_count(t), ui::text_width(t));
            else
                ui::label(t);
            drawn.min = ImGui::GetItemRectMin();
            drawn.max = ImGui::GetItemRectMax();
            drawn.vertices.assign(list->VtxBuffer.Data + before,
                                  list->VtxBuffer.Data + list->VtxBuffer.Size);
            // The same scroll range for both, whatever width each reports.
            ImGui::Dummy(ImVec2(40000.0f, 1.0f));
            ImGui::EndChild();
        });
    });
    // The frame function reads `which` through a reference, so the loop variable itself chooses
    // the text to draw. After the loop it is one past the last case and must be set back before
    // another frame runs.
    for (which = 0; which < std::size(cases); ++which) {
        for (ImVec2 at : scrolls) {
            scroll = at;
            long_path = false;
            ui.run_frames(3); // the scroll takes hold, the glyphs are in the atlas
            // A copy, since the frames of the second way of drawing overwrite `drawn`.
            const Drawn plain = drawn;
            long_path = true;
            ui.run_frames(2);
            SCOPED_TRACE(::testing::Message() << "case " << which << " at " << at.x << "," << at.y);
            EXPECT_EQ(drawn.min.x, plain.min.x);
            EXPECT_EQ(drawn.min.y, plain.min.y);
            // ImGui measures a text over 2000 bytes only down to the end of the view; the
            // long label knows the width of all of it.
            if (cases[which].size() <= 2000)
                EXPECT_EQ(drawn.max.x, plain.max.x);
            else
                EXPECT_GE(drawn.max.x, plain.max.x);
            EXPECT_EQ(drawn.max.y, plain.max.y);
            // This one has to stop the test, because the loop below uses one index for both lists.
            ASSERT_EQ(drawn.vertices.size(), plain.vertices.size());
            for (size_t i = 0; i < plain.vertices.size(); ++i) {
                // The values are compared exactly and not within a tolerance: glyphs that are
                // skipped must still advance the position just as ImGui would have done.
                EXPECT_EQ(drawn.vertices[i].pos.x, plain.vertices[i].pos.x) << i;
                EXPECT_EQ(drawn.vertices[i].pos.y, plain.vertices[i].pos.y) << i;
                EXPECT_EQ(drawn.vertices[i].uv.x, plain.vertices[i].uv.x) << i;
                EXPECT_EQ(drawn.vertices[i].col, plain.vertices[i].col) << i;
            }
            EXPECT_NE(ui.find(cases[which]), nullptr) << "the row's text is reported whole";
        }
    }
    // Back to a valid index before the next frame, with the long label still switched on from the
    // last round.
    which = 0;
    scroll = {0, 0};
    ui.run_frames(2);
    // A glyph is a quad of 4 vertices, so the count must lie between 40 and 200 characters out of
    // the 3000 in the first case.
    EXPECT_GT(drawn.vertices.size(), 40u * 4u) << "the view is not empty";
    EXPECT_LT(drawn.vertices.size(), 200u * 4u) << "only the characters in view are drawn";
}

// The Monitor list remembers what it measured and searched from frame to frame; whatever
// arrives, rolls out of the full log, is cleared or filtered, the rows shown must be the
// newest entries that pass the filter, each as tall as its lines.
TEST_F(MainWindow, MonitorListKeepsUpWithAppendsDropsClearsAndFilters) {
    s().settings.mode = config::SessionMode::Monitor;
    // The number runs on over all calls of append(), also after a clear, so no two bodies are
    // equal. That lets check() find a row's place in the log by its text alone.
    uint64_t seq = 0;
    auto append = [&](int n) {
        for (int i = 0; i < n; ++i, ++seq) {
            // Every third body starts with "keep", and the number of extra lines goes 0, 1, 2, 3
            // in turn. Entry 7, for example, is "skip 7" with three more lines. Text and height
            // change in different rhythms, so rows measured for another entry do not pass by
            // chance.
            std::string body = (seq % 3 == 0 ? "keep " : "skip ") + std::to_string(seq);
            for (uint64_t l = 0; l < seq % 4; ++l) body += "\nmore";
            s().log().append_monitor(session::LogKind::RX, body);
        }
    };
    auto check = [&](const char* step, bool at_bottom = true) {
        SCOPED_TRACE(step);
        ui.run_frames(2);
        // The expected rows are worked out from the log from scratch at each step, without
        // anything remembered, and are held against what the list drew from its stored
        // measurements. An empty filter is found at position 0 of every body and lets all of them
        // through.
        std::vector<std::string> expected;
        for (const auto& e : s().log().monitor())
            if (e.body.find(s().input.filter) != std::string::npos) expected.push_back(e.body);
        std::vector<const WidgetInfo*> rows;
        const auto& ws = ui.widgets();
        // A row is drawn as its tag followed by its body, so the widget after each tag is the
        // body. The bound i + 1 keeps the last widget from being taken for a tag without one.
        for (size_t i = 0; i + 1 < ws.size(); ++i)
            if (ws[i].text.starts_with("[00:00:00.000] RX")) rows.push_back(&ws[i + 1]);
        if (expected.empty()) {
            EXPECT_TRUE(rows.empty());
            return;
        }
        // An ASSERT inside the lambda leaves only the lambda, which is why it returns nothing. The
        // steps after it still run and report under their own names.
        ASSERT_FALSE(rows.empty());
        ASSERT_LE(rows.size(), expected.size());
        // A contiguous run of them; the newest at the bottom once something has arrived (a
        // change of filter alone leaves the scroll position where it was).
        const size_t first = static_cast<size_t>(
            std::find(expected.begin(), expected.end(), rows[0]->text) - expected.begin());
        // If the first row's text is not among the expected ones, `first` equals the list's size
        // and this check fails, which also keeps the indexing below in range.
        ASSERT_LE(first + rows.size(), expected.size()) << rows[0]->text;
        if (at_bottom) {
            EXPECT_EQ(first + rows.size(), expected.size());
        }
        const float line = ImGui::GetTextLineHeight();
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k]->text, expected[first + k]) << k;
            if (k == 0) continue;
            const float lines = static_cast<float>(ui::text_line_count(rows[k - 1]->text));
            // The distance between two neighbouring rows is the height of the upper one plus one
            // item spacing. After a body of three lines the next row starts three line heights and
            // one spacing further down.
            EXPECT_FLOAT_EQ(rows[k]->min.y - rows[k - 1]->min.y, lines * line + spacing) << k;
        }
    };
    append(100);
    check("a few entries");
    s().input.filter = "keep";
    check("a filter");
    append(5300);
    check("more than the log holds at once");
    append(7);
    check("a few more, the oldest dropped");
    s().input.filter = "";
    check("no filter", false);
    // The match is a substring, so "keep 5100" and "keep 5103" pass as well as a body with the
    // bare number. No entry has arrived, so the position at the bottom is not asked for.
    s().input.filter = "keep 51";
    check("another filter", false);
    // The filter stays in force, so what was remembered about matching rows has to go along with
    // the entries.
    s().log().clear_monitor();
    check("cleared");
    // These are the entries 5407 to 5410, and none of them contains "keep 51". The list must still
    // be empty, although the log is not.
    append(4);
    check("after the clear");
    s().input.filter = "";
    append(2);
    check("everything again");
    append(5000);
    check("full again");
    append(3);
    check("as many rows, three newer ones"); // the same count, other rows and heights
    check("nothing new");
}

//-----------------------------------------------------------------------------
// [SECTION] A real port
//-----------------------------------------------------------------------------

TEST_F(MainWindow, OpensAPseudoTerminalShowsItsLinesAndSendsToIt) {
    test::PtyPair pty;
    ports = {pty.port_path()};
    // A configuration without sessions still gives one session, and it takes the only port there
    // is. The combo is checked before opening to make sure it is the pseudo-terminal.
    start(config::AppConfig{});
    ASSERT_EQ(ui.find_id("port_cb")->value, pty.port_path());
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return s().is_open();
    }));
    ui.run_frames(1);
    EXPECT_EQ(ui.find("●")->color, lamp_open_color);
    EXPECT_NE(ui.find(pty.port_path() + " ●"), nullptr);
    ASSERT_TRUE(ui.hover("关闭串口"));
    EXPECT_TRUE(ui.find("关闭串口")->bold);
    EXPECT_EQ(ui.find("关闭串口")->tooltip, "") << "no tooltip while open";
    EXPECT_FALSE(ui.shows("打开当前配置的串口"));
    EXPECT_EQ(status_label()->text, "状态: 串口已打开");

    ASSERT_TRUE(ui.click("调试助手"));
    pty.device_write("设备就绪 OK\r\n");
    // The text has to travel from the device through the worker into the session before a frame
    // can draw it, so frames are run until the row is found. Its CR and LF are not part of the
    // row.
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return ui.find("设备就绪 OK") != nullptr;
    }));
    ui.run_frames(1);
    expect_all_glyphs();

    ASSERT_TRUE(ui.hover("发送"));
    EXPECT_EQ(ui.find("发送")->tooltip, "") << "no tooltip while open";
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "hello 你好"));
    ASSERT_TRUE(ui.click("发送"));
    // The session's line ending is still the one it started with, so CR LF follows the text. The
    // count is taken from the expected string because each Chinese character is three bytes in
    // UTF-8, 14 in all.
    EXPECT_EQ(pty.device_read(std::string("hello 你好\r\n").size()), "hello 你好\r\n");
    EXPECT_EQ(s().input.send_text, "hello 你好") << "the text stays in the box";
    // A sent entry keeps the line ending that went out, unlike a received line, which is shown
    // without it.
    EXPECT_NE(ui.find("hello 你好\r\n"), nullptr);
    EXPECT_NE(ui.find_containing("] >>").size(), 0u);

    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return !s().is_open();
    }));
}

// Ctrl+Enter in the send box sends what it holds, line breaks and all, as "发送" would, in
// both modes; Enter goes on making line breaks, the box stays in editing after the send (the
// next keys go on into it), and a Ctrl+Enter held down sends once. With the port closed it says
// so like the button.
TEST_F(MainWindow, CtrlEnterInTheSendBoxSends) {
    test::PtyPair pty;
    ports = {pty.port_path()};
    start(config::AppConfig{});
    // A line feed as the suffix makes the byte counts below easy to follow: "AT", a line break and
    // "OK" are 5 bytes, and 6 go out.
    s().settings.newline = config::Newline::LF;
    for (const char* box : {"dbg_send_text", "send_text"}) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(ui.click(std::string_view(box) == "send_text" ? "串口监控" : "调试助手"));
        // Both boxes edit the same text, so the second round would otherwise begin with what the
        // first one left.
        ASSERT_TRUE(ui.click("清空输入"));
        // A neutral status shows that the error below comes from this round's key press and was
        // not left over.
        s().set_status("就绪", false);
        ASSERT_TRUE(ui.click_id(box));
        ui.type("AT");
        ui.press_key(Key::Enter, true);
        EXPECT_EQ(s().status(), "串口未打开");
        EXPECT_TRUE(s().status_error());
        EXPECT_EQ(s().input.send_text, "AT") << "no line break for Ctrl+Enter";

        ASSERT_TRUE(ui.click("打开串口"));
        ASSERT_TRUE(test::wait_until([&] {
            ui.run_frames(1);
            return s().is_open();
        }));
        // The click on the open button took the keyboard away from the box, so it is clicked
        // again. The caret lands wherever the click falls, and Ctrl+End moves it behind "AT"
        // before typing goes on.
        ASSERT_TRUE(ui.click_id(box));
        ui.press_key(Key::End, true);
        ui.press_key(Key::Enter);
        ui.type("OK");
        EXPECT_EQ(s().input.send_text, "AT\nOK") << "Enter still makes a line break";
        // The counter is compared with its value here and not with zero, so the check holds in the
        // second round too, whatever the first one sent.
        const uint64_t sent = s().tx_bytes();
        ui.press_key(Key::Enter, true);
        EXPECT_EQ(pty.device_read(6), "AT\nOK\n");
        EXPECT_EQ(s().tx_bytes(), sent + 6);
        EXPECT_EQ(s().input.send_text, "AT\nOK") << "the text stays in the box";
        // Typed without clicking the box again. The character can arrive at the end of the text
        // only if the send left the box active and the caret where it was.
        ui.type("!");
        EXPECT_EQ(s().input.send_text, "AT\nOK!") << "still editing, at the same place";

        // Held down for longer than the key's repeat delay: one send.
        ImGuiIO& io = ImGui::GetIO();
        // The key state is written straight to ImGui's input before each of the 40 frames, since
        // press_key() stands for a single press. ImGui then sees one long hold and would report
        // repeats to code that asks for them.
        for (int frame = 0; frame < 40; ++frame) {
            io.KeyCtrl = true;
            io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
            ui.run_frames(1);
        }
        ui.run_frames(2);
        EXPECT_EQ(pty.device_read(7), "AT\nOK!\n");
        // A few more frames give a second send the chance to show up in the counter. The two sends
        // of this round are 6 and 7 bytes, 13 together.
        ui.run_frames(5);
        EXPECT_EQ(s().tx_bytes(), sent + 13) << "one send for one press";
        EXPECT_EQ(s().input.send_text, "AT\nOK!");

        // The port is closed, and the closing waited for, because the next round begins by
        // checking what Ctrl+Enter says while it is closed.
        ASSERT_TRUE(ui.click("关闭串口"));
        ASSERT_TRUE(test::wait_until([&] {
            ui.run_frames(1);
            return !s().is_open();
        }));
    }
}

} // namespace
} // namespace velmora::app
