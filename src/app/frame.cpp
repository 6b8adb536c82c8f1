#include "app/frame.hpp"

#include <algorithm>
#include <string>

#include "app/panels.hpp"
#include "app/ui.hpp"

namespace velmora::app {

namespace {

// The session bar: the tabs, one per session, and the mode of the active session.
void draw_session_bar(session::AppState& state) {
    ui::label_bold("串口标签:");
    for (size_t i = 0; i < state.sessions.size(); ++i) {
        const session::Session& s = *state.sessions[i];
        std::string text = s.title + (s.open ? " ●" : " ○") + "##tab" + std::to_string(i);
        ui::same_line();
        ui::SelectableOptions look;
        look.color = s.open ? tab_open_color : tab_closed_color;
        if (ui::selectable(text, i == state.active, look)) state.active = i;
    }
    ui::same_line();
    if (ui::button("＋ 新增")) state.add_session();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    ui::label_bold("模式:");
    session::Session& active = *state.sessions[std::min(state.active, state.sessions.size() - 1)];
    ui::same_line();
    if (ui::selectable("调试助手", active.mode == config::SessionMode::Debug))
        active.mode = config::SessionMode::Debug;
    ui::same_line();
    if (ui::selectable("串口监控", active.mode == config::SessionMode::Monitor))
        active.mode = config::SessionMode::Monitor;
}

// What the active session shows until its panels exist: its port state, counters, status
// and last Modbus result, and the empty log.
void draw_session_area(session::Session& s) {
    ui::label_colored("●", s.open ? tab_open_color : tab_closed_color);
    ui::same_line();
    ui::label("RX " + std::to_string(s.rx_bytes) + "  |  TX " + std::to_string(s.tx_bytes));
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    ui::label_colored("状态: " + s.status,
                      s.status_error ? ui::Rgb{220, 80, 80} : ui::Rgb{120, 170, 120});
    ui::label_bold("最近结果:");
    ui::same_line();
    ui::label_colored(s.mb_last_result,
                      s.mb_last_result_failed ? ui::Rgb{220, 80, 80} : ui::Rgb{90, 200, 130});
    ui::label_dim("提示：读类功能码（01/02/03/04）可开启自动轮询；写类（05/06/16）用“发送请求”"
                  "单次下发。");
    ui::separator();
    ui::label("（暂无数据）打开串口后，收发内容将按行显示在此处。");
}

} // namespace

void service_sessions(session::AppState& state) {
    // Worker events, the timed send, the Modbus poll and the batch send of each session are
    // served here, in this order, hidden sessions included.
    for (auto& s : state.sessions) s->service();
}

void frame(session::AppState& state) {
    service_sessions(state);

    panels::Layout layout;
    layout.top("session_bar", [&] { draw_session_bar(state); });
    state.clamp_active();
    session::Session& active = state.active_session();
    layout.central("session_area", [&] { draw_session_area(active); });
}

void on_exit(session::AppState& state) {
    // The configuration (every session in tab order and the active index) is saved here,
    // silently, once the configuration store exists.
    (void)state;
}

} // namespace velmora::app
