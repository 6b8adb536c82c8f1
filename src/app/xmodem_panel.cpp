// The body of the "XMODEM 文件传输" section: the last transfer's text, its progress, the
// buttons that start a send or a receive through the file dialogs, and the cancel button.
#include "app/views.hpp"

#include <algorithm>
#include <string>

#include "app/ui.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

constexpr ui::Rgb failed_color{220, 80, 80};

} // namespace

void draw_xmodem_panel(session::Session& s, FileDialogs& dialogs) {
    if (!s.is_open()) {
        ui::label(tr(Label::OpenPortFirst));
        return;
    }
    session::FileTransfer& transfer = s.transfer();

    if (transfer.failed())
        ui::label_colored_wrapped(transfer.text(), failed_color);
    else
        ui::label_wrapped(transfer.text());

    // The file's bytes: sent of its size, or received so far. A receive does not know the
    // size, so its bar stays empty and shows no total (which would read as finished).
    const uint64_t done = transfer.done(), total = transfer.total();
    const float fraction =
        total == 0 ? 0.0f
                   : static_cast<float>(
                         std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    ui::progress_bar(fraction,
                     transfer.receiving()
                         ? texts::format(texts::Msg1::XmodemReceivedSoFar, std::to_string(done))
                         : std::to_string(done) + " / " + std::to_string(std::max(done, total)));

    if (ui::button(tr(Label::SendFile))) {
        if (auto path = dialogs.open_file()) transfer.send_file(*path);
    }
    ui::same_line();
    if (ui::button(tr(Label::ReceiveFile))) {
        if (auto path = dialogs.save_file("received.bin", {})) transfer.start_receive(*path);
    }

    if (transfer.state() != session::TransferState::Idle && ui::button(tr(Label::CancelTransfer)))
        transfer.cancel();
}

} // namespace velmora::app
