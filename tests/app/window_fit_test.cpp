// How the window fits its contents, through the real frame function, headless, at the start
// size (1040 x 720) and at the minimum size (760 x 480): labels on the text line of the widgets
// beside them, rows that line up, fields inside the side panel, a side panel that never slides
// sideways, log lists with their own scroll state per session and sideways scrolling, a session
// bar whose controls stay in the window, the whole status text where it is cut off, and
// keyboard use.
//
// [SECTION] Fixture
// [SECTION] Labels and rows
// [SECTION] Side panel
// [SECTION] Status text
// [SECTION] Log lists
// [SECTION] Session bar
// [SECTION] Keyboard
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main_panels.hpp"
#include "session_support.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using testing::Key;
using testing::L;
using testing::UiHarness;
using ui::WidgetInfo;
using ui::WidgetKind;

//-----------------------------------------------------------------------------
// [SECTION] Fixture
//-----------------------------------------------------------------------------

const ImVec2 start_size{1040, 720};
const ImVec2 minimum_size{760, 480};

// The program's window at a given size on a machine with the ports `ports`.
struct Window : AppWindow {
    explicit Window(ImVec2 size, const config::AppConfig& cfg = {},
                    std::vector<std::string> machine_ports = {})
        : AppWindow(size) {
        ports = std::move(machine_ports);
        start(cfg);
    }

    // Opens the sections last to first, so that each title is still near the top when it is
    // clicked.
    bool open_sections(const std::vector<std::string>& titles) {
        for (auto t = titles.rbegin(); t != titles.rend(); ++t)
            if (!open_section(*t)) return false;
        return true;
    }
    // The widget drawn right after the one with `text` (its neighbour in the row).
    const WidgetInfo* after(std::string_view text) const {
        const auto& ws = ui.widgets();
        for (size_t i = 0; i + 1 < ws.size(); ++i)
            if (ws[i].text == text) return &ws[i + 1];
        return nullptr;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Labels and rows
//-----------------------------------------------------------------------------

// Each plain label beside a framed widget sits on that widget's text line: its top is one
// frame padding below the top of the frame.
TEST(WindowFit, LabelsSitOnTheTextLineOfTheWidgetBesideThem) {
    struct Case {
        config::SessionMode mode;
        std::string section; // opened first (empty: none)
        std::string label;
        WidgetKind neighbour;
    };
    const Case cases[] = {
        {config::SessionMode::Monitor, "", L("串口:"), WidgetKind::Combo},
        {config::SessionMode::Debug, "", L("串口:"), WidgetKind::Combo},
        {config::SessionMode::Debug, L("串口参数"), L("数据位"), WidgetKind::Combo},
        {config::SessionMode::Debug, L("串口参数"), L("校验位"), WidgetKind::Combo},
        {config::SessionMode::Debug, L("串口参数"), L("停止位"), WidgetKind::Combo},
        {config::SessionMode::Debug, L("串口参数"), L("流控"), WidgetKind::Combo},
        {config::SessionMode::Monitor, L("串口参数"), L("流控"), WidgetKind::Combo},
        {config::SessionMode::Debug, "", L("发送区"), WidgetKind::Checkbox},
    };
    for (ImVec2 size : {start_size, minimum_size}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " at " + std::to_string(int(size.x)));
            config::AppConfig cfg;
            cfg.sessions.resize(1);
            cfg.sessions[0].mode = c.mode;
            Window w(size, cfg);
            if (!c.section.empty()) {
                ASSERT_TRUE(w.open_section(c.section));
            }
            const WidgetInfo* label = w.ui.find(c.label);
            const WidgetInfo* next = w.after(c.label);
            ASSERT_NE(label, nullptr);
            ASSERT_NE(next, nullptr);
            ASSERT_EQ(next->kind, c.neighbour);
            EXPECT_NEAR(label->min.y, next->min.y + ImGui::GetStyle().FramePadding.y, 0.5f);
            EXPECT_LT(label->max.x, next->min.x) << "the label comes first in the row";
        }
    }
}

// The four line-setting combos start at one place and have one width, in both modes and
// both sizes, and stay inside the side panel.
TEST(WindowFit, LineSettingCombosLineUp) {
    for (auto mode : {config::SessionMode::Debug, config::SessionMode::Monitor}) {
        for (ImVec2 size : {start_size, minimum_size}) {
            config::AppConfig cfg;
            cfg.sessions.resize(1);
            cfg.sessions[0].mode = mode;
            Window w(size, cfg);
            ASSERT_TRUE(w.open_section(L("串口参数")));
            std::vector<const WidgetInfo*> combos;
            for (const std::string& label :
                 std::vector<std::string>{L("数据位"), L("校验位"), L("停止位"), L("流控")})
                combos.push_back(w.after(label));
            const float side =
                mode == config::SessionMode::Debug ? debug_side_width : monitor_side_width;
            for (const WidgetInfo* c : combos) {
                ASSERT_NE(c, nullptr);
                ASSERT_EQ(c->kind, WidgetKind::Combo);
                EXPECT_FLOAT_EQ(c->min.x, combos[0]->min.x) << c->value;
                EXPECT_FLOAT_EQ(c->max.x, combos[0]->max.x) << c->value;
                EXPECT_LE(c->max.x, side) << c->value;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Side panel
//-----------------------------------------------------------------------------

// The right edge of the visible part of the side panel's content: where its section titles
// end (left of the scroll bar when there is one).
float panel_visible_edge(const Window& w, std::string_view some_header) {
    const WidgetInfo* h = w.header(some_header);
    return h ? h->max.x : 0.0f;
}

std::vector<const WidgetInfo*> fields_left_of(const UiHarness& ui, float x) {
    std::vector<const WidgetInfo*> out;
    for (const auto& w : ui.widgets())
        if ((w.kind == WidgetKind::InputText || w.kind == WidgetKind::InputTextMultiline) &&
            w.min.x < x)
            out.push_back(&w);
    return out;
}

// Every field of the side panel ends inside it, with or without the panel's scroll bar (all
// sections open at the minimum size bring it up), in both modes.
TEST(WindowFit, SidePanelFieldsEndInsideThePanel) {
    struct Case {
        config::SessionMode mode;
        std::vector<std::string> sections;
        size_t fields; // how many the open sections hold
    };
    const Case cases[] = {
        {config::SessionMode::Debug, {L("快捷指令"), L("多行批量发送"), L("自动应答")}, 4},
        {config::SessionMode::Debug,
         {L("串口参数"), L("接收显示"), L("快捷指令"), L("多行批量发送"), L("自动应答"),
          L("发送历史")},
         4},
        {config::SessionMode::Monitor, {L("显示选项")}, 2},
        {config::SessionMode::Monitor, {L("串口参数"), L("显示选项"), L("XMODEM 文件传输")}, 2},
    };
    for (ImVec2 size : {start_size, minimum_size}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(int(size.x)) + " " + c.sections.back());
            config::AppConfig cfg;
            cfg.sessions.resize(1);
            cfg.sessions[0].mode = c.mode;
            Window w(size, cfg);
            ASSERT_TRUE(w.open_sections(c.sections));
            w.ui.run_frames(2);
            const float edge = panel_visible_edge(w, c.sections.front());
            const float side =
                c.mode == config::SessionMode::Debug ? debug_side_width : monitor_side_width;
            ASSERT_GT(edge, 0.0f);
            ASSERT_LT(edge, side);
            auto fields = fields_left_of(w.ui, side);
            EXPECT_EQ(fields.size(), c.fields);
            for (const WidgetInfo* f : fields) {
                EXPECT_LE(f->max.x, edge + 0.5f) << f->id_label << " is cut off";
                EXPECT_GT(f->max.x - f->min.x, 100.0f) << f->id_label;
            }
        }
    }
}

// Where the panel is wide enough the quick-command and reply fields are 270 points wide.
TEST(WindowFit, SidePanelFieldsAre270PointsWhereThatFits) {
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].mode = config::SessionMode::Debug;
    Window w(start_size, cfg);
    w.ui.drag({debug_side_width - 2, 300}, {420, 300});
    ASSERT_TRUE(w.open_section(L("快捷指令")));
    ASSERT_TRUE(w.open_section(L("自动应答")));
    for (const char* id : {"new_cmd_name", "new_cmd_data", "auto_reply_text"}) {
        const WidgetInfo* f = w.ui.find_id(id);
        ASSERT_NE(f, nullptr) << id;
        EXPECT_FLOAT_EQ(f->max.x - f->min.x, 270.0f) << id;
    }
}

// Neither Tab from field to field nor Shift+wheel moves the side panel sideways, also when a
// wide history entry makes its content wider than the panel.
TEST(WindowFit, SidePanelNeverScrollsSideways) {
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].mode = config::SessionMode::Debug;
    Window w(start_size, cfg);
    test::remember_sent(w.s(), std::string(120, 'W'));
    ASSERT_TRUE(w.open_sections({L("快捷指令"), L("多行批量发送"), L("自动应答"), L("发送历史")}));
    const float x0 = w.header(L("快捷指令"))->min.x;
    auto still = [&](const char* step) {
        ASSERT_NE(w.header(L("快捷指令")), nullptr);
        EXPECT_FLOAT_EQ(w.header(L("快捷指令"))->min.x, x0) << "after " << step;
        EXPECT_FLOAT_EQ(w.header(L("自动应答"))->min.x, x0) << "after " << step;
    };
    ASSERT_TRUE(w.ui.click_id("new_cmd_name"));
    for (int i = 0; i < 8; ++i) {
        w.ui.press_key(Key::Tab);
        still("Tab");
    }
    w.ui.click_at(w.header(L("快捷指令"))->center()); // elsewhere (closes the section)
    w.ui.click_at(w.header(L("快捷指令"))->center());
    still("a click elsewhere");
    const WidgetInfo* history = w.ui.find_containing("WWWW").at(0);
    w.ui.wheel(history->center(), -5.0f, true);
    still("Shift+wheel");
    w.ui.wheel({x0 + 20, 200}, -5.0f, true);
    still("Shift+wheel");
}

// The same for the Monitor panel with every section open, so that its scroll bar shows: Tab
// from the filter field on through the panel leaves every section title where it was.
TEST(WindowFit, MonitorPanelNeverScrollsSidewaysFromTheFilter) {
    for (ImVec2 size : {start_size, minimum_size}) {
        SCOPED_TRACE(int(size.x));
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        Window w(size, cfg);
        ASSERT_TRUE(w.open_sections({L("串口参数"), L("显示选项"), L("XMODEM 文件传输")}));
        const float x0 = w.header(L("显示选项"))->min.x;
        auto still = [&](const std::string& step) {
            size_t titles = 0;
            for (const auto& x : w.ui.widgets()) {
                if (x.kind != WidgetKind::CollapsingHeader) continue;
                ++titles;
                EXPECT_FLOAT_EQ(x.min.x, x0) << x.text << " after " << step;
            }
            EXPECT_GT(titles, 0u) << "after " << step;
        };
        ASSERT_TRUE(w.ui.click_id("filter"));
        for (int i = 0; i < 8; ++i) {
            w.ui.press_key(Key::Tab);
            still("Tab " + std::to_string(i + 1));
        }
        w.ui.wheel({x0 + 20, 200}, -5.0f, true);
        still("Shift+wheel");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Status text
//-----------------------------------------------------------------------------

// The status label is the last item of the toolbar: where its end is cut off, the whole text
// shows over it (both modes, both sizes); where it fits, there is no tooltip.
TEST(WindowFit, CutOffStatusTextShowsWholeOverTheLabel) {
    const std::string long_error =
        "无法打开 /dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
        "0001-if00-port0: 权限不够 (请把用户加入 dialout 组)";
    struct Case {
        config::SessionMode mode;
        ImVec2 size;
        std::string status;
        bool cut;
    };
    const Case cases[] = {
        {config::SessionMode::Monitor, minimum_size, long_error, true},
        {config::SessionMode::Debug, minimum_size, long_error, true},
        {config::SessionMode::Debug, start_size, long_error, true},
        {config::SessionMode::Monitor, start_size,
         "配置已保存: /home/zhang.wei.firmware-team/workspace/.velmora_serial_tool/config.json",
         true},
        {config::SessionMode::Monitor, start_size, L("串口未打开"), false},
        {config::SessionMode::Debug, minimum_size, L("就绪"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " at " + std::to_string(int(c.size.x)));
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].mode = c.mode;
        Window w(c.size, cfg);
        w.s().set_status(c.status, c.cut);
        w.ui.run_frames(1);
        const std::string text = texts::format(texts::Msg1::StatusLine, c.status);
        const WidgetInfo* label = w.ui.find(text);
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->max.x > c.size.x - 4, c.cut) << "the case is not what it claims";
        ASSERT_LT(label->min.x, c.size.x - 20) << "the label starts inside the window";
        // The mouse rests on the visible start of the label.
        w.ui.move_mouse({label->min.x + 10, label->center().y});
        w.ui.run_frames(2);
        label = w.ui.find(text);
        ASSERT_NE(label, nullptr);
        if (c.cut) {
            EXPECT_EQ(label->tooltip, text);
            EXPECT_TRUE(label->tooltip_shown);
            EXPECT_TRUE(w.ui.missing_glyphs().empty());
        } else {
            EXPECT_EQ(label->tooltip, "");
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Log lists
//-----------------------------------------------------------------------------

std::string row_text(size_t session, size_t i) {
    return "会话" + std::to_string(session) + " 第 " + std::to_string(i) + " 行";
}

void fill(session::Session& s, config::SessionMode mode, size_t session, size_t rows) {
    for (size_t i = 0; i < rows; ++i) {
        if (mode == config::SessionMode::Debug)
            s.log().append_debug(session::LogKind::RX, row_text(session, i));
        else
            s.log().append_monitor(session::LogKind::RX, row_text(session, i));
    }
}

// Two sessions' lists keep their own scroll positions: scrolling the second one to its top
// leaves the first, whose auto-scroll is on, showing its newest entries when its tab is
// chosen again; the second, without auto-scroll, is still at its top when it comes back.
TEST(WindowFit, EachSessionsLogListKeepsItsOwnScrollPosition) {
    for (auto mode : {config::SessionMode::Debug, config::SessionMode::Monitor}) {
        for (ImVec2 size : {start_size, minimum_size}) {
            SCOPED_TRACE(std::string(mode == config::SessionMode::Debug ? "Debug" : "Monitor") +
                         " at " + std::to_string(int(size.x)));
            config::AppConfig cfg;
            cfg.sessions.resize(2);
            for (auto& sc : cfg.sessions) sc.mode = mode;
            cfg.sessions[0].autoscroll = true;
            cfg.sessions[1].autoscroll = false;
            Window w(size, cfg);
            const size_t rows = 300;
            fill(*w.state.sessions[0], mode, 1, rows);
            fill(*w.state.sessions[1], mode, 2, rows);
            w.ui.run_frames(3);
            ASSERT_EQ(w.state.active, 0u);
            ASSERT_NE(w.ui.find(row_text(1, rows - 1)), nullptr) << "auto-scroll follows the end";

            ASSERT_TRUE(w.ui.click(testing::closed_tab(testing::untitled(2))));
            ASSERT_EQ(w.state.active, 1u);
            const WidgetInfo* row = w.ui.find_containing("会话2").at(0);
            const ImVec2 in_list = row->center();
            for (int i = 0; i < 40 && !w.ui.find(row_text(2, 0)); ++i) w.ui.wheel(in_list, 10.0f);
            ASSERT_NE(w.ui.find(row_text(2, 0)), nullptr) << "the second list is at its top";

            ASSERT_TRUE(w.ui.click(testing::closed_tab(testing::untitled(1))));
            w.ui.run_frames(2);
            EXPECT_NE(w.ui.find(row_text(1, rows - 1)), nullptr) << "the newest entry shows";
            EXPECT_EQ(w.ui.find(row_text(1, 0)), nullptr);

            ASSERT_TRUE(w.ui.click(testing::closed_tab(testing::untitled(2))));
            w.ui.run_frames(2);
            EXPECT_NE(w.ui.find(row_text(2, 0)), nullptr) << "the second list kept its top";
            EXPECT_EQ(w.ui.find(row_text(2, rows - 1)), nullptr);
        }
    }
}

// While auto-scroll is on, a list stays at its newest entry when the window is resized, down
// to the minimum size and back, in both modes; with it off, a resize leaves the list where the
// user put it.
TEST(WindowFit, ResizingKeepsTheLogAtItsNewestEntryWhileAutoScrollIsOn) {
    for (auto mode : {config::SessionMode::Debug, config::SessionMode::Monitor}) {
        for (bool autoscroll : {true, false}) {
            SCOPED_TRACE(std::string(mode == config::SessionMode::Debug ? "Debug" : "Monitor") +
                         (autoscroll ? " auto-scroll" : " without auto-scroll"));
            config::AppConfig cfg;
            cfg.sessions.resize(1);
            cfg.sessions[0].mode = mode;
            cfg.sessions[0].autoscroll = true;
            Window w(start_size, cfg);
            const size_t rows = 300;
            fill(w.s(), mode, 1, rows);
            w.ui.run_frames(3);
            ASSERT_NE(w.ui.find(row_text(1, rows - 1)), nullptr);
            w.s().settings.autoscroll = autoscroll;
            const ImVec2 sizes[] = {{900, 600}, minimum_size, {1000, 700}, start_size, {800, 520}};
            for (ImVec2 size : sizes) {
                SCOPED_TRACE(std::to_string(int(size.x)) + " x " + std::to_string(int(size.y)));
                w.ui.set_display_size(size);
                w.ui.run_frames(3);
                if (autoscroll) {
                    const WidgetInfo* last = w.ui.find(row_text(1, rows - 1));
                    ASSERT_NE(last, nullptr) << "the newest entry is in view";
                    EXPECT_LE(last->max.y, size.y);
                    EXPECT_EQ(w.ui.find(row_text(1, 0)), nullptr);
                } else {
                    // The user's place: every resize keeps some of the newest rows, since
                    // nothing moved the list, and none brings the first row.
                    EXPECT_EQ(w.ui.find(row_text(1, 0)), nullptr);
                }
            }
        }
    }
}

// A row wider than the list (a 300-byte chunk in hex, a 4096-byte one) is read by scrolling
// the list sideways: the list shows a horizontal bar, and after dragging it to its end (or
// Shift+wheel) the row's end is in view. The list still lays out only the rows in view.
TEST(WindowFit, LogListsScrollSidewaysToTheEndOfLongRows) {
    std::string chunk_300, chunk_4096;
    for (int i = 0; i < 300; ++i) chunk_300 += i ? " A5" : "A5";
    chunk_300 += " END";
    for (int i = 0; i < 4096; ++i) chunk_4096 += static_cast<char>('a' + i % 26);
    chunk_4096 += "<末尾>";
    struct Case {
        config::SessionMode mode;
        ImVec2 size;
        const std::string* body;
    };
    const Case cases[] = {
        {config::SessionMode::Monitor, start_size, &chunk_300},
        {config::SessionMode::Monitor, minimum_size, &chunk_4096},
        {config::SessionMode::Debug, start_size, &chunk_4096},
        {config::SessionMode::Debug, minimum_size, &chunk_300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode == config::SessionMode::Debug ? "Debug" : "Monitor") +
                     " at " + std::to_string(int(c.size.x)));
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].mode = c.mode;
        Window w(c.size, cfg);
        const size_t rows = 2000;
        fill(w.s(), c.mode, 1, rows);
        if (c.mode == config::SessionMode::Debug)
            w.s().log().append_debug(session::LogKind::RX, *c.body);
        else
            w.s().log().append_monitor(session::LogKind::RX, *c.body);
        // The row widens the content, the horizontal bar comes, auto-scroll follows it: a
        // frame each.
        w.ui.run_frames(5);
        const WidgetInfo* row = w.ui.find(*c.body);
        ASSERT_NE(row, nullptr) << "auto-scroll shows the long row";
        const float right = c.size.x - ImGui::GetStyle().WindowPadding.x;
        ASSERT_GT(row->max.x, c.size.x) << "the row is wider than the window";
        const char* list_id = c.mode == config::SessionMode::Debug ? "debug_log" : "monitor_log";
        ASSERT_NE(w.ui.find_id(list_id), nullptr);
        const WidgetInfo list = *w.ui.find_id(list_id); // kept: input runs new frames
        ASSERT_TRUE(list.selected) << "the list shows a horizontal bar";
        // The bar along the bottom edge of the list, its thumb at the left: dragged right.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float bar_y = list.max.y - style.ScrollbarSize / 2;
        w.ui.drag({list.min.x + 6, bar_y}, {list.max.x + 50, bar_y});
        row = w.ui.find(*c.body);
        ASSERT_NE(row, nullptr) << "still in view";
        const float row_y = row->center().y;
        EXPECT_LE(row->max.x, right) << "the end of the row came into view";
        EXPECT_LT(row->min.x, 0.0f) << "its start went out on the left";

        // Back to the start with the bar, then to the end again with Shift+wheel.
        w.ui.drag({list.max.x - style.ScrollbarSize - 4, bar_y}, {list.min.x - 50, bar_y});
        ASSERT_NE(w.ui.find(*c.body), nullptr);
        ASSERT_GT(w.ui.find(*c.body)->max.x, right) << "the bar took the list back";
        const ImVec2 at{(list.min.x + right) / 2, row_y};
        for (int i = 0; i < 400 && w.ui.find(*c.body)->max.x > right; ++i)
            w.ui.wheel(at, -20.0f, true);
        EXPECT_LE(w.ui.find(*c.body)->max.x, right) << "Shift+wheel reaches the end too";
        EXPECT_LT(w.ui.find_containing("会话1").size(), 100u) << "only rows in view are drawn";
        EXPECT_FALSE(w.ui.find_containing("会话1").empty());
    }
}

// A Monitor list shorter than the view is as tall as its rows; with a row wider than the view
// (an open failure naming a long path) it grows by its horizontal bar and stays so: the row
// stays in view above the bar in every frame, it does not flicker between the two.
TEST(WindowFit, AShortMonitorListKeepsItsWideRowAboveItsBar) {
    const std::string wide = "错误: 无法打开 /dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_"
                             "UART_Bridge_Controller_0001-if00-port0: No such file or directory " +
                             std::string(60, '.');
    for (ImVec2 size : {start_size, minimum_size}) {
        SCOPED_TRACE(int(size.x));
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        Window w(size, cfg);
        w.s().log().append_monitor(session::LogKind::INFO, L("串口已关闭"));
        w.s().log().append_monitor(session::LogKind::INFO, wide);
        for (int f = 0; f < 6; ++f) {
            w.ui.run_frames(1);
            const WidgetInfo* list = w.ui.find_id("monitor_log");
            ASSERT_NE(list, nullptr);
            const WidgetInfo* row = w.ui.find(wide);
            ASSERT_NE(row, nullptr) << "frame " << f << ": the row is not in view";
            EXPECT_NE(w.ui.find(L("串口已关闭")), nullptr) << "frame " << f;
            if (f == 0) continue; // the row has just come: the bar comes with the next frame
            EXPECT_TRUE(list->selected) << "frame " << f << ": no horizontal bar";
            EXPECT_LE(row->max.y, list->max.y - ImGui::GetStyle().ScrollbarSize + 0.5f)
                << "frame " << f << ": the bar covers the row";
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Session bar
//-----------------------------------------------------------------------------

// With more tabs than the row holds, the bar stays one row, its controls stay in the window
// and work, the tabs scroll sideways inside their part of the row, and the active tab is kept
// in view.
TEST(WindowFit, SessionBarControlsStayInTheWindowWithManyTabs) {
    struct Case {
        ImVec2 size;
        std::vector<std::string> ports;
    };
    const Case cases[] = {
        {minimum_size, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0"}},
        {start_size,
         {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
          "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART-if00-port0",
          "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.size.x)));
        config::AppConfig cfg;
        for (const std::string& p : c.ports) {
            config::SessionConfig sc;
            sc.port = p;
            cfg.sessions.push_back(sc);
        }
        Window w(c.size, cfg, c.ports);
        const float right = c.size.x - ImGui::GetStyle().WindowPadding.x;
        const WidgetInfo* first_tab = w.ui.find(c.ports[0] + " ○");
        ASSERT_NE(first_tab, nullptr);
        const float row_top = first_tab->min.y;
        for (const std::string& control :
             std::vector<std::string>{L("＋ 新增"), L("关闭当前"), L("模式:"), L("调试助手"),
                                      L("串口监控"), L("保存配置"), L("界面语言")}) {
            const WidgetInfo* wi = w.ui.find(control);
            ASSERT_NE(wi, nullptr) << control;
            EXPECT_LE(wi->max.x, right + 0.5f) << control << " is out of the window";
            EXPECT_LT(wi->min.y, row_top + 8) << control << " is on the same row";
        }
        const WidgetInfo* strip = w.ui.find_id("tabs");
        ASSERT_NE(strip, nullptr) << "the tabs scroll in a part of their own";
        EXPECT_TRUE(strip->selected) << "with a bar";
        EXPECT_LE(strip->max.x, w.ui.find(L("＋ 新增"))->min.x);
        EXPECT_GE(strip->min.x, w.ui.find(L("串口标签:"))->max.x);
        const float strip_min = strip->min.x, strip_max = strip->max.x;
        const float strip_y = (strip->min.y + strip->max.y) / 2;
        // A selectable's rectangle takes in half the item spacing on either side.
        const float overhang = ImGui::GetStyle().ItemSpacing.x / 2 + 0.5f;
        auto in_strip = [&](const WidgetInfo* tab) {
            return tab && tab->min.x >= strip_min - overhang && tab->max.x <= strip_max + overhang;
        };

        // The controls work: a new session becomes active and its tab is shown whole.
        ASSERT_TRUE(w.ui.click(L("＋ 新增")));
        w.ui.run_frames(2);
        ASSERT_EQ(w.state.sessions.size(), c.ports.size() + 1);
        const std::string new_tab = w.state.sessions.back()->title() + " ○";
        ASSERT_FALSE(w.ui.find_all(new_tab).empty());
        // Its title may repeat the first one's (the machine's first port): the last tab.
        EXPECT_TRUE(in_strip(w.ui.find_all(new_tab).back())) << "the active tab is in view";
        EXPECT_FALSE(in_strip(w.ui.find(c.ports[0] + " ○"))) << "the first tab scrolled out";
        ASSERT_TRUE(w.ui.click(L("调试助手")));
        EXPECT_EQ(w.s().settings.mode, config::SessionMode::Debug);
        ASSERT_TRUE(w.ui.click(L("保存配置")));
        EXPECT_NE(w.s().status().find(texts::format(texts::Msg1::ConfigSaved, "")),
                  std::string::npos)
            << w.s().status();

        // The wheel over the tabs brings the first one back, and it can be chosen.
        for (int i = 0; i < 30 && !in_strip(w.ui.find(c.ports[0] + " ○")); ++i)
            w.ui.wheel({(strip_min + strip_max) / 2, strip_y}, 1.0f);
        ASSERT_TRUE(in_strip(w.ui.find(c.ports[0] + " ○")));
        ASSERT_TRUE(w.ui.click(c.ports[0] + " ○"));
        EXPECT_EQ(w.state.active, 0u);

        // Closing tabs until they fit again: the row is as before, without a strip.
        while (w.state.sessions.size() > 1) ASSERT_TRUE(w.ui.click(L("关闭当前")));
        w.ui.run_frames(2);
        EXPECT_EQ(w.ui.find_id("tabs"), nullptr);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Keyboard
//-----------------------------------------------------------------------------

bool is_control(const WidgetInfo& w) {
    switch (w.kind) {
    case WidgetKind::Button:
    case WidgetKind::Selectable:
    case WidgetKind::Checkbox:
    case WidgetKind::Combo:
    case WidgetKind::InputText:
    case WidgetKind::InputTextMultiline:
    case WidgetKind::Drag:
    case WidgetKind::CollapsingHeader:
        return w.enabled;
    default:
        return false;
    }
}

// A control's name in the test: its whole label, with the text for buttons that show what
// the user typed.
std::string control_name(const WidgetInfo& w) {
    return w.id_label + "|" + w.text;
}

std::vector<std::string> focused_controls(const UiHarness& ui) {
    std::vector<std::string> out;
    for (const auto& w : ui.widgets())
        if (is_control(w) && w.focused) out.push_back(control_name(w));
    return out;
}

// Tab, pressed again and again from the first control, visits every control of the window,
// panel after panel, and comes back round: in both modes, with every section open, at both
// sizes (the side panel then scrolls to what gets the focus).
TEST(WindowFit, TabReachesEveryControlOfTheWindow) {
    struct Case {
        config::SessionMode mode;
        ImVec2 size;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {config::SessionMode::Monitor,
         start_size,
         {L("串口参数"), L("显示选项"), L("XMODEM 文件传输")}},
        {config::SessionMode::Debug,
         minimum_size,
         {L("串口参数"), L("接收显示"), L("快捷指令"), L("多行批量发送"), L("自动应答"),
          L("发送历史")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.size.x)));
        config::AppConfig cfg;
        cfg.sessions.resize(2);
        for (auto& sc : cfg.sessions) sc.mode = c.mode;
        cfg.sessions[0].quick.push_back({"查询", "AT+CSQ", false});
        Window w(c.size, cfg);
        test::remember_sent(w.s(), "AT");
        ASSERT_TRUE(w.open_sections(c.sections));
        w.ui.run_frames(2);
        std::set<std::string> controls;
        for (const auto& x : w.ui.widgets())
            if (is_control(x)) controls.insert(control_name(x));
        ASSERT_GT(controls.size(), 20u);

        // A click on the bar's label gives its panel the focus, nothing in it focused.
        ASSERT_TRUE(w.ui.click(L("串口标签:")));
        std::set<std::string> visited;
        std::vector<std::string> order;
        for (size_t i = 0; i < 3 * controls.size(); ++i) {
            w.ui.press_key(Key::Tab);
            // Moving on to another panel takes a frame more, and one for each panel without
            // controls passed over.
            w.ui.run_frames(3);
            auto now = focused_controls(w.ui);
            ASSERT_EQ(now.size(), 1u) << "after " << i + 1 << " presses";
            if (!order.empty() && now[0] == order.front()) break; // round
            order.push_back(now[0]);
            visited.insert(now[0]);
        }
        EXPECT_EQ(order.size(), visited.size()) << "each control once a round";
        std::vector<std::string> missed;
        std::set_difference(controls.begin(), controls.end(), visited.begin(), visited.end(),
                            std::back_inserter(missed));
        EXPECT_EQ(missed, std::vector<std::string>{}) << "Tab never reached these";
        ASSERT_FALSE(order.empty());
        const std::string first_tab = testing::closed_tab(testing::untitled(1));
        EXPECT_EQ(order.front(), first_tab + "##tab0|" + first_tab);

        // Shift+Tab from the first control goes the same round backward, from panel to panel:
        // the last control of the window first, then each one before it.
        std::vector<std::string> back;
        for (size_t i = 0; i < order.size(); ++i) {
            w.ui.press_key(Key::Tab, false, true);
            w.ui.run_frames(3);
            auto now = focused_controls(w.ui);
            ASSERT_EQ(now.size(), 1u) << "after " << i + 1 << " presses of Shift+Tab";
            back.push_back(now[0]);
        }
        std::vector<std::string> expected(order.rbegin(), order.rend() - 1);
        expected.push_back(order.front());
        EXPECT_EQ(back, expected);
    }
}

// A log list takes the focus when clicked, yet holds no control: Tab goes on from it to the
// control after it in the round (from panel to panel), Shift+Tab to the one before it, in
// both modes, also when the list is longer than its area.
TEST(WindowFit, TabAndShiftTabLeaveTheLogList) {
    for (auto mode : {config::SessionMode::Debug, config::SessionMode::Monitor}) {
        for (size_t rows : {3, 300}) {
            SCOPED_TRACE(std::string(mode == config::SessionMode::Debug ? "Debug" : "Monitor") +
                         " with " + std::to_string(rows) + " rows");
            config::AppConfig cfg;
            cfg.sessions.resize(1);
            cfg.sessions[0].mode = mode;
            Window w(start_size, cfg);
            fill(w.s(), mode, 1, rows);
            w.ui.run_frames(3);
            const WidgetInfo* row = w.ui.find(row_text(1, rows - 1));
            ASSERT_NE(row, nullptr);
            const ImVec2 in_log = row->center();
            auto from_log = [&](bool shift) {
                w.ui.click_at(in_log);
                w.ui.run_frames(2);
                EXPECT_EQ(focused_controls(w.ui), std::vector<std::string>{});
                w.ui.press_key(Key::Tab, false, shift);
                w.ui.run_frames(3);
                return focused_controls(w.ui);
            };
            const auto next = from_log(false);
            ASSERT_EQ(next.size(), 1u) << "Tab left the list";
            const auto previous = from_log(true);
            ASSERT_EQ(previous.size(), 1u) << "Shift+Tab left the list";
            EXPECT_NE(previous, next);
            // Nothing between the two but the list: Tab from the one before it reaches the one
            // after it, and Shift+Tab comes back.
            w.ui.press_key(Key::Tab);
            w.ui.run_frames(3);
            EXPECT_EQ(focused_controls(w.ui), next);
            w.ui.press_key(Key::Tab, false, true);
            w.ui.run_frames(3);
            EXPECT_EQ(focused_controls(w.ui), previous);
        }
    }
}

// A control reached with Tab is used from the keyboard: Space or Enter ticks a check box,
// presses a button, picks a tab, opens a section; Enter in the send box still makes a line
// break and Enter in a one-line field still only ends its editing.
TEST(WindowFit, TabbedControlsAreUsedWithSpaceAndEnter) {
    config::AppConfig cfg;
    cfg.sessions.resize(2);
    for (auto& sc : cfg.sessions) sc.mode = config::SessionMode::Debug;
    Window w(start_size, cfg);
    ASSERT_TRUE(w.open_section(L("快捷指令")));
    auto focused = [&] {
        auto f = focused_controls(w.ui);
        if (f.size() == 1) return f[0];
        std::string count = "(";
        count += std::to_string(f.size());
        return count += ")";
    };

    // Enter in a one-line field ends its editing and nothing else happens.
    ASSERT_TRUE(w.ui.type_into_id("new_cmd_data", "AT+GMR"));
    EXPECT_EQ(w.s().input.new_cmd_data, "AT+GMR");
    EXPECT_TRUE(w.s().settings.quick.empty()) << "Enter in the field added nothing";
    EXPECT_EQ(focused(), "##new_cmd_data|");

    // Tab on to the check box, Space ticks it, Enter clears it again, Space ticks it.
    w.ui.press_key(Key::Tab);
    ASSERT_EQ(focused(), L("HEX") + "##new_cmd_hex|" + L("HEX"));
    w.ui.press_key(Key::Space);
    EXPECT_TRUE(w.s().input.new_cmd_hex);
    w.ui.press_key(Key::Enter);
    EXPECT_FALSE(w.s().input.new_cmd_hex);
    w.ui.press_key(Key::Space);
    EXPECT_TRUE(w.s().input.new_cmd_hex);

    // Tab on to "添加", Enter adds the command.
    w.ui.press_key(Key::Tab);
    ASSERT_EQ(focused(), L("添加") + "##new_cmd|" + L("添加"));
    w.ui.press_key(Key::Enter);
    ASSERT_EQ(w.s().settings.quick.size(), 1u);
    EXPECT_EQ(w.s().settings.quick[0].data, "AT+GMR");
    EXPECT_TRUE(w.s().settings.quick[0].hex);

    // Shift+Tab goes back to the check box; Space on a section title closes the section.
    w.ui.press_key(Key::Tab, false, true);
    EXPECT_EQ(focused(), L("HEX") + "##new_cmd_hex|" + L("HEX"));
    ASSERT_TRUE(w.ui.click(L("串口标签:")));
    w.ui.press_key(Key::Tab);
    w.ui.press_key(Key::Tab);
    ASSERT_EQ(focused(), testing::closed_tab(testing::untitled(2)) + "##tab1|" +
                             testing::closed_tab(testing::untitled(2)));
    w.ui.press_key(Key::Enter);
    EXPECT_EQ(w.state.active, 1u) << "Enter picks the tab";
    w.ui.press_key(Key::Tab, false, true);
    ASSERT_EQ(focused(), testing::closed_tab(testing::untitled(1)) + "##tab0|" +
                             testing::closed_tab(testing::untitled(1)));
    w.ui.press_key(Key::Space);
    EXPECT_EQ(w.state.active, 0u) << "Space picks the tab";

    // Enter in the send box is a line break, not a send.
    ASSERT_TRUE(w.ui.click_id("dbg_send_text"));
    w.ui.type("AT");
    w.ui.press_key(Key::Enter);
    w.ui.type("OK");
    const bool hex_before = w.s().settings.send_hex;
    w.ui.press_key(Key::Space); // the key alone (its character comes by typing) presses nothing
    EXPECT_EQ(w.s().input.send_text, "AT\nOK");
    EXPECT_EQ(w.s().settings.send_hex, hex_before);
    EXPECT_EQ(w.s().tx_bytes(), 0u);
    EXPECT_EQ(w.s().status().find(L("串口未打开")), std::string::npos) << "nothing was sent";
}

} // namespace
} // namespace velmora::app
