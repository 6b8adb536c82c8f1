// The body of the "XMODEM 文件传输" section: the last transfer's text, its progress, the
// buttons that start a send or a receive through the file dialogs, and the cancel button.
#include "app/views.hpp"

#include <algorithm>
#include <string>

#include "app/ui.hpp"

namespace velmora::app {

namespace {

constexpr ui::Rgb failed_color{220, 80, 80};

} // namespace

void draw_xmodem_panel(session::Session& s, FileDialogs& dialogs) {
    if (!s.open) {
        ui::label("请先打开串口。");
        return;
    }

    if (s.xmodem_failed)
        ui::label_colored_wrapped(s.xmodem_text, failed_color);
    else
        ui::label_wrapped(s.xmodem_text);

    // A receive does not know its size: the bar stays empty and shows the count twice.
    const float fraction =
        s.xfer_total == 0
            ? 0.0f
            : static_cast<float>(std::min(1.0, static_cast<double>(s.xfer_done) /
                                                   static_cast<double>(s.xfer_total)));
    ui::progress_bar(fraction, std::to_string(s.xfer_done) + " / " +
                                   std::to_string(std::max(s.xfer_done, s.xfer_total)));

    if (ui::button("发送文件...")) {
        if (auto path = dialogs.open_file()) s.send_file(*path);
    }
    ui::same_line();
    if (ui::button("接收文件...")) {
        if (auto path = dialogs.save_file("received.bin", {})) s.start_xmodem_receive(*path);
    }

    if (s.transfer != session::TransferState::Idle && ui::button("取消传输")) s.cancel_transfer();
}

} // namespace velmora::app
