// The arrangement of the window below the session bar and the port toolbar, by the active
// session's mode. Each side panel is a window of its own ("debug_side", "monitor_side"), so
// the two modes keep their own widths and their own open or closed sections, whichever
// session is shown.
#include "app/main_panels.hpp"
#include "app/panels.hpp"
#include "app/views.hpp"

namespace velmora::app {

namespace {

void debug_side_panel(session::Session& s, FileDialogs& dialogs) {
    ui::section(tr(Label::SerialParams), [&] { draw_serial_params(s); });
    ui::section(tr(Label::DebugDisplay), [&] { draw_debug_display(s, dialogs); });
    ui::section(tr(Label::QuickCommands), [&] { draw_quick_commands(s); });
    ui::section(tr(Label::BatchSend), [&] { draw_batch_send(s); });
    ui::section(tr(Label::AutoReply), [&] { draw_auto_reply(s); });
    ui::section(tr(Label::SendHistory), [&] { draw_send_history(s); });
}

void monitor_side_panel(session::Session& s, FileDialogs& dialogs) {
    ui::section(tr(Label::SerialParams), [&] { draw_serial_params(s); });
    ui::section(tr(Label::DisplayOptions), [&] { draw_monitor_display(s, dialogs); });
    ui::separator();
    draw_monitor_send_area(s);
    ui::separator();
    ui::section(tr(Label::XmodemTransfer), [&] { draw_xmodem_panel(s, dialogs); });
}

} // namespace

void lay_out_session(panels::Layout& layout, session::Session& s, FileDialogs& dialogs) {
    if (s.settings.mode == config::SessionMode::Debug) {
        layout.left("debug_side", debug_side_width, side_min_width,
                    [&] { debug_side_panel(s, dialogs); });
        layout.bottom("debug_send", [&] { draw_debug_send_bar(s); });
        layout.central("debug_log", [&] { draw_debug_log(s); });
        return;
    }
    layout.left("monitor_side", monitor_side_width, side_min_width,
                [&] { monitor_side_panel(s, dialogs); });
    layout.top("monitor_views", [&] { draw_monitor_view_tabs(s); });
    layout.central("monitor_central", [&] {
        switch (s.view()) {
        case config::MonitorView::Log:
            draw_monitor_log(s);
            break;
        case config::MonitorView::Plot:
            draw_plot_view(s, dialogs);
            break;
        case config::MonitorView::Modbus:
            draw_modbus_panel(s);
            break;
        case config::MonitorView::Terminal:
            draw_terminal_view(s);
            break;
        }
    });
}

} // namespace velmora::app
