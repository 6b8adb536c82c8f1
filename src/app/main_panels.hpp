// The pieces of the main window for the active session, and the layout that places them.
//
// [SECTION] Session bar (session_bar.cpp)
// [SECTION] Layout by mode (layout.cpp)
// [SECTION] Port toolbar and serial parameters (serial_panel.cpp)
// [SECTION] Receive log views (log_view.cpp)
// [SECTION] Send panel (send_panel.cpp)
//
// Every piece is a free function that draws from the session's state and writes the user's
// choices straight back into it or calls its operations; none keeps state of its own. ImGui
// remembers scroll positions, open sections and side panel widths. GUI thread only, between
// ImGui::NewFrame() and Render(); file dialogs are modal and block the frame.
#pragma once

#include <string>

#include "app/file_dialogs.hpp"
#include "app/ui.hpp"
#include "app/ui_texts.hpp"
#include "session/app_state.hpp"
#include "session/session.hpp"

namespace velmora::app {

//-----------------------------------------------------------------------------
// [SECTION] Session bar
//-----------------------------------------------------------------------------

// The topmost row: tabs, then at a fixed place "＋ 新增" and "关闭当前" (disabled with one
// session), the mode of the active session and "保存配置". May add a session, close the active one
// (waiting for its worker), change `active` and the active session's mode, and save the
// configuration.
void draw_session_bar(session::AppState& state);

//-----------------------------------------------------------------------------
// [SECTION] Layout by mode
//-----------------------------------------------------------------------------

inline constexpr float debug_side_width = 300.0f;
inline constexpr float monitor_side_width = 280.0f;
inline constexpr float side_min_width = 96.0f;

namespace panels {
class Layout;
}

// The rest of the window below the two top strips, by the session's mode: the side panel,
// then the Debug send bar and Debug log, or the Monitor view strip and the chosen view.
void lay_out_session(panels::Layout& layout, session::Session& s, FileDialogs& dialogs);

//-----------------------------------------------------------------------------
// [SECTION] Port toolbar and serial parameters
//-----------------------------------------------------------------------------

inline constexpr ui::Rgb lamp_open_color{40, 190, 90};
inline constexpr ui::Rgb lamp_closed_color{150, 150, 150};
// The modem-line lamps of "串口参数": a line that is on, and one that is off; a line the port
// cannot report is drawn dimmed as "○".
inline constexpr ui::Rgb modem_lamp_on_color{40, 190, 90};
inline constexpr ui::Rgb modem_lamp_off_color{80, 90, 100};
inline constexpr LabelText modem_unknown_tooltip{Label::ModemLinesUnknown};
inline constexpr LabelText rts_flow_tooltip{Label::RtsByDriver};
// The line settings and lines of a network connection (tcp, tcp-server, udp): disabled, with
// this tooltip; those of a remote serial port (rfc2217): in use, with the other.
inline constexpr LabelText net_lines_tooltip{Label::NetLinesTooltip};
inline constexpr LabelText remote_lines_tooltip{Label::RemoteLinesTooltip};
inline constexpr ui::Rgb status_error_color{220, 80, 80};
inline constexpr ui::Rgb status_normal_color{120, 170, 120};
inline constexpr float port_combo_width = 120.0f;
// The hint of the port combo's field for a typed port path or name, and its tooltip.
inline constexpr LabelText port_entry_hint{Label::PortEntryHint};
inline constexpr LabelText port_entry_tooltip{Label::PortEntryTooltip};
// The heading of the port combo's group of recently used network names.
inline constexpr LabelText network_group_label{Label::NetworkGroup};
// The last entry of the port combo, which chooses the simulated device (sim_port::
// kSimulatedPortName); the combo and the tab show it for that name too.
std::string_view sim_port_label();

// One row: port, "刷新", baud rate, open/close, lamp, counters, status. The port combo lists
// the machine's ports, their stable names, the "网络" group of recent network names, a field
// for a typed name and the simulated device.
void draw_port_toolbar(session::Session& s);
// The rows of "串口参数": the four line settings (like the baud rate, disabled for a network
// connection, and saying that they act remotely on a remote serial port, in tooltips),
// "文本编码" (the device's text, both ways; a new choice acts at once, on what the logs hold
// too), then the line control.
void draw_serial_params(session::Session& s);
// Its rows below the four line settings: "DTR", "RTS", "发送Break", then the lamps of CTS,
// DSR, DCD and RI; for network ports as the line settings.
void draw_line_control(session::Session& s);

// "RX {}  |  TX {}" with the session's byte counts.
std::string byte_counters(const session::Session& s);

//-----------------------------------------------------------------------------
// [SECTION] Receive log views
//-----------------------------------------------------------------------------

inline constexpr ui::Rgb rx_color{70, 140, 255};
inline constexpr ui::Rgb tx_color{40, 180, 100};
inline constexpr ui::Rgb info_color{180, 150, 60};
ui::Rgb log_kind_color(session::LogKind kind);
// After the Debug log's last row while its line has no end yet, and the mark's tooltip.
inline constexpr LabelText unfinished_mark{Label::UnfinishedMark};
inline constexpr LabelText unfinished_tooltip{Label::UnfinishedTooltip};
inline constexpr LabelText ansi_tooltip{Label::AnsiTooltip};

void draw_debug_log(session::Session& s); // Debug central area
void draw_monitor_view_tabs(
    session::Session& s); // "接收/日志" / "数据波形" / "Modbus 主站" / "终端"
void draw_monitor_log(session::Session& s); // Monitor central area, log view
void draw_debug_display(session::Session& s, FileDialogs& dialogs);   // body of "接收显示"
void draw_monitor_display(session::Session& s, FileDialogs& dialogs); // body of "显示选项"

// "保存日志..." of either mode: asks for a path (suggesting "serial_log.txt"), writes every
// entry of that mode's log there as UTF-8, one "[time] TAG body" line each, and reports the
// outcome in the status line. A cancel does nothing.
void save_log(session::Session& s, config::SessionMode which, FileDialogs& dialogs);

//-----------------------------------------------------------------------------
// [SECTION] Send panel
//-----------------------------------------------------------------------------

inline constexpr uint64_t send_interval_min_ms = 10;
inline constexpr uint64_t send_interval_max_ms = 60000;

void draw_monitor_send_area(session::Session& s); // "发送区" in the Monitor side panel
void draw_debug_send_bar(session::Session& s);    // bottom strip of Debug mode

} // namespace velmora::app
