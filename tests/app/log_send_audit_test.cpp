// The receive log views and the send panel through the real frame function, headless: the
// controls of both display sections in their order and what each one edits, the Monitor
// log's rows, and the send panel's rows in both modes and what a mode switch keeps.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_panels.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

// The program's window with one session and no ports.
struct LogSend : ::testing::Test, AppWindow {
    // GoogleTest constructs a new fixture for each test, so the window is already running when a
    // body begins, and the checks of initial values below rely on that fresh start.
    LogSend() { start(); }

    // The widgets of the last frame from the one with `first` text on, up to (not including)
    // the next collapsing header: a section's body in drawing order.
    std::vector<const WidgetInfo*> body_of(std::string_view title) const {
        // The pointers refer into the widget list that the ui holds, so a caller reads them before
        // it runs another frame or clicks something.
        std::vector<const WidgetInfo*> out;
        bool in = false;
        for (const auto& w : ui.widgets()) {
            if (w.kind == WidgetKind::CollapsingHeader) {
                // Testing `in` before it is reassigned makes the first header after the wanted one
                // end the scan, whatever its title; a later section with the same title would
                // therefore not be appended. If the title never appears, the result is empty.
                if (in) break;
                in = w.text == title;
                // Skips the header widget itself, so the list starts with the first control under
                // it.
                continue;
            }
            if (in) out.push_back(&w);
        }
        return out;
    }
    static std::vector<std::pair<WidgetKind, std::string>>
    kinds_and_texts(const std::vector<const WidgetInfo*>& ws) {
        // The pairs own copies of the texts, so the result stays usable after later frames, and
        // one comparison of vectors checks kind, text, order and count together.
        std::vector<std::pair<WidgetKind, std::string>> out;
        for (const WidgetInfo* w : ws) out.emplace_back(w->kind, w->text);
        return out;
    }
    void expect_all_glyphs() {
        // Draws one more frame so that the check covers text changed by the caller's last action.
        // Comparing with an empty vector, not asking for emptiness, makes a failure print the
        // glyphs.
        ui.run_frames(1);
        EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
    }
};

using K = WidgetKind;

TEST_F(LogSend, DebugDisplaySectionControlsInOrderEditTheSession) {
    ASSERT_TRUE(ui.click("调试助手"));
    ASSERT_TRUE(open_section("接收显示"));
    // The list is compared untrimmed: a widget added, removed or moved anywhere between this
    // header and the next one fails the test.
    EXPECT_EQ(kinds_and_texts(body_of("接收显示")),
              (std::vector<std::pair<WidgetKind, std::string>>{
                  {K::Checkbox, "十六进制显示"},
                  {K::Checkbox, "ANSI颜色"},
                  {K::Checkbox, "显示时间戳"},
                  {K::Checkbox, "显示本地时间"},
                  {K::Checkbox, "解析行内数值"},
                  {K::Checkbox, "自动滚动"},
                  {K::Checkbox, "暂停接收"},
                  {K::Button, "清空收发区"},
                  {K::Button, "保存日志..."},
                  {K::Button, "开始记录..."},
                  {K::Checkbox, "原始数据"},
              }));
    // The values live in the settings, the log and the input, so each row reads its own through a
    // function; the lambdas capture nothing and thus convert to plain function pointers.
    struct Case {
        const char* text;
        bool (*field)(const session::Session&);
        bool initial;
    } cases[] = {
        {"十六进制显示", [](const session::Session& s) { return s.settings.dbg_hex; }, false},
        {"ANSI颜色", [](const session::Session& s) { return s.settings.ansi; }, true},
        {"显示时间戳", [](const session::Session& s) { return s.settings.dbg_show_ts; }, true},
        {"显示本地时间", [](const session::Session& s) { return s.settings.local_time; }, false},
        {"解析行内数值", [](const session::Session& s) { return s.settings.dbg_parse; }, false},
        {"自动滚动", [](const session::Session& s) { return s.settings.autoscroll; }, true},
        {"暂停接收", [](const session::Session& s) { return s.log().paused(); }, false},
        {"原始数据", [](const session::Session& s) { return s.input.record_raw; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Checking the initial value only when the row's turn comes also exposes a box wired to a
        // later row's field. If the hex box flipped `ansi`, say, the second row would find false
        // where it expects true.
        EXPECT_EQ(c.field(s()), c.initial);
        EXPECT_EQ(ui.find(c.text)->selected, c.initial);
        ASSERT_TRUE(ui.click(c.text));
        EXPECT_EQ(c.field(s()), !c.initial);
    }
    // The loop has just turned `dbg_hex` on, so a hex setting shared by both modes would be true
    // here.
    EXPECT_FALSE(s().settings.hex_mode) << "the Debug switch is its own";
    expect_all_glyphs();
}

TEST_F(LogSend, MonitorDisplaySectionControlsInOrderAndTheViewRow) {
    ASSERT_TRUE(open_section("显示选项"));
    auto body = body_of("显示选项");
    std::vector<std::pair<WidgetKind, std::string>> got = kinds_and_texts(body);
    // Up to the send area, which follows the section without a header of its own.
    auto end =
        std::find_if(got.begin(), got.end(), [](const auto& p) { return p.second == "发送区"; });
    // If the send area's title is not found, `end` equals `got.end()` and nothing is erased, so
    // any extra widgets stay in the comparison and fail it.
    got.erase(end, got.end());
    EXPECT_EQ(got, (std::vector<std::pair<WidgetKind, std::string>>{
                       {K::Checkbox, "十六进制显示"},
                       {K::Checkbox, "ANSI颜色"},
                       {K::Checkbox, "显示本地时间"},
                       {K::Checkbox, "自动滚动"},
                       {K::Checkbox, "暂停接收"},
                       {K::Checkbox, "启用波形解析"},
                       {K::Label, "显示标签:"},
                       {K::Selectable, "日志"},
                       {K::Selectable, "波形"},
                       {K::Selectable, "Modbus"},
                       {K::Selectable, "终端"},
                       {K::InputText, ""},
                       {K::Button, "清空日志"},
                       {K::Button, "保存日志..."},
                       {K::Button, "开始记录..."},
                       {K::Checkbox, "原始数据"},
                   }));
    // The view row is one row; the two buttons share one too.
    const float row = ui.find("显示标签:")->min.y;
    // The label and the selectable entries may differ by up to 3 pixels at the top and still count
    // as one row, while the two buttons below must start at the same height.
    for (const char* t : {"日志", "波形", "Modbus", "终端"})
        EXPECT_NEAR(ui.find(t)->min.y, row, 3.0f) << t;
    EXPECT_FLOAT_EQ(ui.find("清空日志")->min.y, ui.find("保存日志...")->min.y);
    EXPECT_LT(ui.find("清空日志")->max.x, ui.find("保存日志...")->min.x);

    // The row and the view strip edit the same selection.
    EXPECT_TRUE(ui.find("日志")->selected);
    // The row says "波形" where the strip says "数据波形", so the full text tells which of the two is
    // clicked or read. Only "终端" is the same in both and needs an index.
    ASSERT_TRUE(ui.click("波形"));
    EXPECT_EQ(s().view(), config::MonitorView::Plot);
    EXPECT_TRUE(ui.find("波形")->selected);
    EXPECT_FALSE(ui.find("日志")->selected);
    EXPECT_TRUE(ui.find("数据波形")->selected);
    ASSERT_TRUE(ui.click("Modbus"));
    EXPECT_EQ(s().view(), config::MonitorView::Modbus);
    EXPECT_TRUE(ui.find("Modbus 主站")->selected);
    // The terminal: the row's entry comes first, the strip's second.
    ASSERT_TRUE(ui.click("终端", 0));
    EXPECT_EQ(s().view(), config::MonitorView::Terminal);
    EXPECT_TRUE(ui.find("终端", 0)->selected);
    EXPECT_TRUE(ui.find("终端", 1)->selected);
    // This time the click goes to the strip and the row has to follow, which checks the link in
    // the other direction.
    ASSERT_TRUE(ui.click("接收/日志"));
    EXPECT_EQ(s().view(), config::MonitorView::Log);
    EXPECT_TRUE(ui.find("日志")->selected);

    // Five of these rows read the same fields as the Debug section's table; the hex row reads
    // `hex_mode` instead of `dbg_hex`.
    struct Case {
        const char* text;
        bool (*field)(const session::Session&);
        bool initial;
    } cases[] = {
        {"十六进制显示", [](const session::Session& s) { return s.settings.hex_mode; }, false},
        {"ANSI颜色", [](const session::Session& s) { return s.settings.ansi; }, true},
        {"显示本地时间", [](const session::Session& s) { return s.settings.local_time; }, false},
        {"自动滚动", [](const session::Session& s) { return s.settings.autoscroll; }, true},
        {"暂停接收", [](const session::Session& s) { return s.log().paused(); }, false},
        {"启用波形解析", [](const session::Session& s) { return s.settings.show_plot; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.field(s()), c.initial);
        ASSERT_TRUE(ui.click(c.text));
        EXPECT_EQ(c.field(s()), !c.initial);
    }
    // The mirror of the Debug test's check: `hex_mode` is on by now, and the Debug setting must
    // not have followed it.
    EXPECT_FALSE(s().settings.dbg_hex);
    expect_all_glyphs();
}

TEST_F(LogSend, MonitorRowsTagsColoursAndClearKeepsCounters) {
    ui.run_frames(1);
    feed("first");
    feed("second");
    ui.run_frames(2);
    const WidgetInfo* a = ui.find("[00:00:00.000] RX");
    // Both rows carry the same tag text, so index 1 selects the second one drawn.
    const WidgetInfo* b = ui.find("[00:00:00.000] RX", 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->color, rx_color);
    EXPECT_NE(ui.find("first"), nullptr);
    EXPECT_GT(b->min.y, a->min.y);
    // Appending straight to the log gives rows of the other kinds without an open port, and leaves
    // the received byte count alone.
    s().log().append_monitor(session::LogKind::INFO, "串口已关闭");
    s().log().append_monitor(session::LogKind::TX, "AT");
    ui.run_frames(1);
    EXPECT_EQ(ui.find("[00:00:00.000] --")->color, info_color);
    EXPECT_EQ(ui.find("[00:00:00.000] TX")->color, tx_color);

    ASSERT_TRUE(open_section("显示选项"));
    ASSERT_TRUE(ui.click("清空日志"));
    EXPECT_TRUE(s().log().monitor().empty());
    // "first" is 5 bytes and "second" is 6, so the count stays at 11 after the log is emptied.
    EXPECT_EQ(s().rx_bytes(), 11u) << "counters are not touched";
    EXPECT_EQ(ui.find("first"), nullptr);
    // One search for the shared timestamp covers the RX, TX and "--" rows at once.
    EXPECT_TRUE(ui.find_containing("[00:00:00.000]").empty());
    EXPECT_EQ(ui.find("（暂无数据）打开串口后，收发内容将按行显示在此处。"), nullptr)
        << "an empty Monitor log shows no placeholder";
}

TEST_F(LogSend, MonitorSendAreaRows) {
    const WidgetInfo* title = ui.find("发送区");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->bold);
    const WidgetInfo* box = ui.find_id("send_text");
    const WidgetInfo* hex = ui.find("HEX发送");
    const WidgetInfo* nl = ui.find_id("nl_cb");
    const WidgetInfo* send = ui.find("发送");
    const WidgetInfo* clear = ui.find("清空输入");
    const WidgetInfo* timed = ui.find("定时发送");
    const WidgetInfo* interval = ui.find_id("interval");
    // ASSERT leaves the test at the first null, before the position checks dereference the
    // pointers.
    for (const WidgetInfo* w : {box, hex, nl, send, clear, timed, interval}) ASSERT_NE(w, nullptr);
    // The area is checked as four bands from top to bottom: title, text box, hex and newline, the
    // two buttons, then the timer below them. A bottom edge above the next top edge also rules out
    // overlap.
    EXPECT_LT(title->max.y, box->min.y);
    EXPECT_LT(box->max.y, hex->min.y);
    EXPECT_FLOAT_EQ(hex->min.y, nl->min.y);
    EXPECT_LT(hex->max.x, nl->min.x);
    EXPECT_EQ(nl->value, "CRLF");
    EXPECT_LT(hex->max.y, send->min.y);
    EXPECT_FLOAT_EQ(send->min.y, clear->min.y);
    EXPECT_LT(send->max.x, clear->min.x);
    EXPECT_TRUE(send->bold);
    EXPECT_FALSE(clear->bold);
    EXPECT_LT(send->max.y, timed->min.y);
    EXPECT_FLOAT_EQ(timed->min.y, interval->min.y);
    EXPECT_LT(timed->max.x, interval->min.x);
    EXPECT_EQ(interval->kind, WidgetKind::Drag);
    EXPECT_EQ(interval->value, "1000");
    EXPECT_EQ(interval->text, "") << "no label beside the number";
    expect_all_glyphs();
}

TEST_F(LogSend, DebugSendBarRowsAndAModeSwitchKeepsEverything) {
    ASSERT_TRUE(ui.click("调试助手"));
    const WidgetInfo* title = ui.find("发送区");
    const WidgetInfo* hex = ui.find("HEX发送");
    // The newline, interval and text widgets have their own ids in Debug mode, while the labelled
    // controls are found by the same text in both modes.
    const WidgetInfo* nl = ui.find_id("dbg_nl_cb");
    const WidgetInfo* timed = ui.find("定时发送");
    const WidgetInfo* interval = ui.find_id("dbg_interval");
    const WidgetInfo* box = ui.find_id("dbg_send_text");
    const WidgetInfo* send = ui.find("发送");
    const WidgetInfo* clear = ui.find("清空输入");
    for (const WidgetInfo* w : {title, hex, nl, timed, interval, box, send, clear})
        ASSERT_NE(w, nullptr);
    EXPECT_TRUE(title->bold);
    // Row 1, left to right.
    const WidgetInfo* row1[] = {title, hex, nl, timed, interval};
    // Starting at 1 pairs each widget with its left neighbour, four pairs for the five widgets.
    for (size_t i = 1; i < std::size(row1); ++i) {
        EXPECT_LT(row1[i - 1]->max.x, row1[i]->min.x) << i;
        EXPECT_LT(row1[i]->min.y, box->min.y) << i;
    }
    // Three text rows high.
    const float rows = box->max.y - box->min.y - 2 * ImGui::GetStyle().FramePadding.y;
    // With the frame padding taken off above and below, only the text area is left. With 16 pixel
    // lines and a padding of 3, for example, a box 54 high leaves 48, which is three lines.
    EXPECT_NEAR(rows, 3 * ImGui::GetTextLineHeight(), 0.5f);
    EXPECT_LT(box->max.y, send->min.y);
    EXPECT_FLOAT_EQ(send->min.y, clear->min.y);
    EXPECT_TRUE(send->bold);

    // Settings made in Debug mode are those of Monitor mode.
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "AT+GMR"));
    // "AT+GMR" is not valid hex, yet turning the switch on must leave the typed text as it is,
    // since the same string is expected after the mode switch.
    ASSERT_TRUE(ui.click("HEX发送"));
    // This click opens the list, which has to happen before the "CR" entry can be clicked.
    ASSERT_TRUE(ui.click_id("dbg_nl_cb"));
    ASSERT_TRUE(ui.click("CR"));
    ASSERT_TRUE(ui.click("定时发送"));
    ASSERT_TRUE(ui.type_into_id("dbg_interval", "250"));
    ASSERT_TRUE(ui.click("串口监控"));
    // The values are now read through the Monitor widgets' ids, so they can only match if both
    // panels show the same stored settings.
    EXPECT_EQ(ui.find_id("send_text")->value, "AT+GMR");
    EXPECT_TRUE(ui.find("HEX发送")->selected);
    EXPECT_EQ(ui.find_id("nl_cb")->value, "CR");
    EXPECT_TRUE(ui.find("定时发送")->selected);
    EXPECT_EQ(ui.find_id("interval")->value, "250");
    EXPECT_EQ(s().settings.newline, config::Newline::CR);
    // Timed sending was ticked with no port open, and the setting has to stay on through the
    // switch all the same.
    EXPECT_TRUE(s().settings.auto_send);
    expect_all_glyphs();
}

} // namespace
} // namespace velmora::app
