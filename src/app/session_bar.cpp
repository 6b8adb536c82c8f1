// The session bar: one row of tabs, one per session, and the controls that act on the list
// of sessions, the active session's mode and the configuration file.
#include <string>

#include "app/frame.hpp"
#include "app/main_panels.hpp"

namespace velmora::app {

void draw_session_bar(session::AppState& state) {
    ui::label_bold("串口标签:");
    for (size_t i = 0; i < state.sessions.size(); ++i) {
        const session::Session& s = *state.sessions[i];
        // Titles may repeat; the position keeps the tabs apart.
        std::string text = s.title + (s.open ? " ●" : " ○") + "##tab" + std::to_string(i);
        ui::same_line();
        ui::SelectableOptions look;
        look.color = s.open ? tab_open_color : tab_closed_color;
        if (ui::selectable(text, i == state.active, look) && i != state.active) state.active = i;
    }
    ui::same_line();
    if (ui::button("＋ 新增")) state.add_session();
    // Counted after a session added just above, so the button shows in the same frame.
    if (state.sessions.size() >= 2) {
        ui::same_line();
        if (ui::button("关闭当前")) state.close_active();
    }
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    ui::label_bold("模式:");
    state.clamp_active();
    session::Session& active = state.active_session();
    ui::same_line();
    if (ui::selectable("调试助手", active.mode == config::SessionMode::Debug))
        active.mode = config::SessionMode::Debug;
    ui::same_line();
    if (ui::selectable("串口监控", active.mode == config::SessionMode::Monitor))
        active.mode = config::SessionMode::Monitor;
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    if (ui::button("保存配置")) state.save_and_report();
}

} // namespace velmora::app
