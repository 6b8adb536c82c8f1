#include "app/frame.hpp"

#include "app/main_panels.hpp"
#include "app/panels.hpp"

namespace velmora::app {

void service_sessions(session::AppState& state) {
    // Worker events, the timed send, the Modbus poll and the batch send of each session are
    // served here, in this order, hidden sessions included. The sessions share one frame's
    // budget for worker events, so a flood on several ports still leaves the frame its pace.
    if (state.sessions.empty()) return;
    const auto share = std::chrono::nanoseconds(session::Session::frame_pump_budget) /
                       static_cast<long>(state.sessions.size());
    for (auto& s : state.sessions) s->service(share);
    // Then the terminals with received bytes waiting share the frame's terminal budget, so a
    // flood into one terminal has all of it.
    long busy = 0;
    for (const auto& s : state.sessions) busy += s->terminal().busy() ? 1 : 0;
    if (busy == 0) return;
    const auto terminal_share =
        std::chrono::nanoseconds(session::Session::frame_terminal_budget) / busy;
    for (auto& s : state.sessions)
        if (s->terminal().busy()) s->feed_terminal(terminal_share);
}

void frame(session::AppState& state, FileDialogs& dialogs) {
    service_sessions(state);

    panels::Layout layout;
    layout.top("session_bar", [&] { draw_session_bar(state); });
    state.clamp_active();
    session::Session& active = state.active_session();
    layout.top("port_toolbar", [&] { draw_port_toolbar(active); });
    lay_out_session(layout, active, dialogs);
    panels::Layout::finish_frame();
    // The next frame within 30 ms, whatever happened, is the window loop's part
    // (window.cpp waits for input at most that long).
}

namespace {
std::string g_renderer_description;
}

void set_renderer_description(std::string text) {
    g_renderer_description = std::move(text);
}

const std::string& renderer_description() {
    return g_renderer_description;
}

void enable_keyboard_use(ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

void frame(session::AppState& state) {
    frame(state, native_dialogs());
}

void on_exit(session::AppState& state) {
    // Saved silently: there is nobody left to tell about a failure.
    (void)state.save();
}

} // namespace velmora::app
