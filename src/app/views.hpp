// The panels that fill the window for the active session. Each is a free function that
// draws one piece from the session's state and calls session operations; none keeps state
// of its own (ImGui remembers open sections and panel widths).
//
// Where they go (the layout by mode):
//   Debug side panel:   "串口参数", "接收显示", "快捷指令", "多行批量发送", "自动应答", "发送历史"
//   Monitor side panel: "串口参数", "显示选项", the send area, "XMODEM 文件传输"
//   Monitor views:      "接收/日志" (log list), "数据波形" (plot), "Modbus 主站", "终端"
#pragma once

#include "app/file_dialogs.hpp"
#include "app/ui_texts.hpp"
#include "session/session.hpp"

namespace velmora::app {

// Bodies of the Debug side panel's automation sections.
void draw_quick_commands(session::Session& s); // "快捷指令"
void draw_batch_send(session::Session& s);     // "多行批量发送"
void draw_auto_reply(session::Session& s);     // "自动应答"
void draw_send_history(session::Session& s);   // "发送历史"

// Body of the Monitor side panel's "XMODEM 文件传输" section.
void draw_xmodem_panel(session::Session& s, FileDialogs& dialogs);

// Monitor central views.
void draw_plot_view(session::Session& s, FileDialogs& dialogs); // "数据波形"
void draw_modbus_panel(session::Session& s);                    // "Modbus 主站"
// "终端": the session's terminal screen, which takes the keyboard while it has the focus.
void draw_terminal_view(session::Session& s);

} // namespace velmora::app
