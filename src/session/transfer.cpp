// The session's side of XMODEM file transfers: starting a send or a receive, following the
// worker's progress and outcome, and saving a received file where the user chose.
#include "session/session.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/file_writer.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

// The C library's text for errno, or for `fallback` when the failed call set none.
std::string errno_text(int err, int fallback) {
    return base::errno_text(err != 0 ? err : fallback);
}

// The whole file, or the system's reason why not.
bool read_whole(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error) {
    std::error_code ec;
    // A directory opens like a file on some systems and then reads as empty.
    if (std::filesystem::is_directory(path, ec)) {
        error = base::errno_text(EISDIR);
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno_text(errno, ENOENT);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = errno_text(errno, EIO);
        return false;
    }
    return true;
}

} // namespace

void Session::send_file(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole(path, bytes, error)) {
        set_status(texts::format(texts::Msg1::ReadFileFailed, error), true);
        return;
    }
    start_xmodem_send(std::move(bytes), base::path_text(path.filename()));
}

void Session::start_xmodem_send(std::vector<uint8_t> bytes, std::string_view display_name) {
    if (!open) {
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    const size_t size = bytes.size();
    xfer_total = size;
    xfer_done = 0;
    transfer = TransferState::Sending;
    xmodem_text = texts::format(texts::Msg1::XmodemSending, display_name);
    xmodem_failed = false;
    append_monitor(LogKind::INFO, texts::format(texts::Msg2::XmodemSendStarted, display_name,
                                                std::to_string(size)));
    send_command(serial::XmodemSendCommand{std::move(bytes), transfer_cancel_});
}

void Session::start_xmodem_receive(const std::filesystem::path& path) {
    if (!open) {
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    xfer_done = 0;
    xfer_total = 0;
    transfer = TransferState::Receiving;
    save_path = path;
    xmodem_text = texts::format(texts::Msg1::XmodemReceiving, base::path_text(path));
    xmodem_failed = false;
    append_monitor(LogKind::INFO, std::string(texts::text(texts::Msg::XmodemReceiveStarted)));
    send_command(serial::XmodemReceiveCommand{path, transfer_cancel_});
}

void Session::cancel_transfer() {
    // Every transfer started so far and not yet ended holds this flag, queued or running;
    // the ones started from now on get a fresh one.
    transfer_cancel_->store(true);
    transfer_cancel_ = std::make_shared<std::atomic<bool>>(false);
    xmodem_text = texts::text(texts::Msg::XmodemCancelRequested);
    xmodem_failed = false;
}

void Session::on_transfer_progress(uint64_t done, uint64_t total) {
    xfer_done = done;
    // A receive reports 0: it does not know the size, and keeps the 0 set at its start.
    if (total != 0) xfer_total = total;
}

void Session::on_transfer_finished(const std::string& text, bool success) {
    transfer = TransferState::Idle;
    xmodem_text = text;
    xmodem_failed = !success;
    set_status(text, !success);
    append_monitor(LogKind::INFO, texts::format(texts::Msg1::XmodemLog, text));
}

void Session::on_received_file(std::span<const uint8_t> bytes,
                               const std::optional<std::filesystem::path>& path) {
    if (!path) {
        append_monitor(LogKind::INFO, texts::format(texts::Msg1::ReceivedWithoutPath,
                                                    std::to_string(bytes.size())));
        return;
    }
    if (auto error = base::write_whole_file(*path, bytes)) {
        xmodem_text = texts::format(texts::Msg1::SaveReceivedFailed, *error);
        xmodem_failed = true;
        status_error = true;
        append_monitor(LogKind::INFO, xmodem_text);
        return;
    }
    xmodem_text = texts::format(texts::Msg2::SavedReceived, base::path_text(*path),
                                std::to_string(bytes.size()));
    xmodem_failed = false;
    append_monitor(LogKind::INFO, xmodem_text);
}

} // namespace velmora::session
