// The frame function and the exit hook: what the program does once per frame and once at
// the end, on the GUI thread.
#pragma once

#include <string>

#include "app/file_dialogs.hpp"
#include "app/ui.hpp"
#include "session/app_state.hpp"

namespace velmora::app {

// Lets every session make progress, in tab order, visible or not: drain its worker's events
// and run its timers (timed send, Modbus poll, batch send). Never blocks.
void service_sessions(session::AppState& state);

// One frame: service_sessions(), then the window laid out for the active session: the session
// bar, the port toolbar, and the side panel, strips and central area of its mode. Called
// between ImGui::NewFrame() and ImGui::Render(); `state.sessions` must not be empty. The
// panels that ask for a file ("保存日志...", XMODEM) use `dialogs`, which block the frame.
void frame(session::AppState& state, FileDialogs& dialogs);
// The same with the platform's dialogs (native_dialogs()).
void frame(session::AppState& state);

// Switches on keyboard use of the window for the ImGui context of `io`: Tab moves through
// every control, Space and Enter press a focused button, check box, tab or section title.
// Called once, right after the context is made.
void enable_keyboard_use(ImGuiIO& io);

// What the session bar's tooltip says about the renderer that draws the window (its name and the
// driver's), set by the window loop once one has started; empty in a headless run.
void set_renderer_description(std::string text);
const std::string& renderer_description();

// Called once when the window closes, before `state` is dropped.
void on_exit(session::AppState& state);

// Colours of the session tabs.
inline constexpr ui::Rgb tab_open_color{40, 190, 90};
inline constexpr ui::Rgb tab_closed_color{150, 150, 150};

} // namespace velmora::app
