#include "session/file_transfer.hpp"

#include <algorithm>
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

FileTransfer::FileTransfer(PortLink& link, SessionLog& log, StatusLine& status)
    : link_(link), log_(log), status_(status) {}

void FileTransfer::send_file(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole(path, bytes, error)) {
        status_.set(texts::format(texts::Msg1::ReadFileFailed, error), true);
        return;
    }
    start_send(std::move(bytes), base::path_text(path.filename()));
}

void FileTransfer::start_send(std::vector<uint8_t> bytes, std::string_view display_name) {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    const size_t size = bytes.size();
    total_ = size;
    done_ = 0;
    receive_ = false;
    state_ = TransferState::Sending;
    text_ = texts::format(texts::Msg1::XmodemSending, display_name);
    failed_ = false;
    log_.append_monitor(LogKind::INFO, texts::format(texts::Msg2::XmodemSendStarted, display_name,
                                                     std::to_string(size)));
    link_.send(serial::XmodemSendCommand{std::move(bytes), cancel_});
}

void FileTransfer::start_receive(const std::filesystem::path& path) {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    done_ = 0;
    total_ = 0;
    receive_ = true;
    state_ = TransferState::Receiving;
    text_ = texts::format(texts::Msg1::XmodemReceiving, base::path_text(path));
    failed_ = false;
    log_.append_monitor(LogKind::INFO, std::string(texts::text(texts::Msg::XmodemReceiveStarted)));
    link_.send(serial::XmodemReceiveCommand{path, cancel_});
}

void FileTransfer::cancel() {
    // Every transfer started so far and not yet ended holds this flag, queued or running;
    // the ones started from now on get a fresh one.
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    text_ = texts::text(texts::Msg::XmodemCancelRequested);
    failed_ = false;
}

void FileTransfer::on_progress(uint64_t done, uint64_t total) {
    done_ = done;
    // A receive reports 0: it does not know the size, and keeps the 0 set at its start.
    if (total != 0) total_ = total;
    // The engine counts whole blocks; the last one is padded past the file's end, which
    // is not the file's.
    if (state_ == TransferState::Sending && total_ != 0) done_ = std::min(done_, total_);
}

void FileTransfer::on_finished(const std::string& text, bool success) {
    state_ = TransferState::Idle;
    text_ = text;
    failed_ = !success;
    status_.set(text, !success);
    log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::XmodemLog, text));
}

void FileTransfer::on_received_file(std::span<const uint8_t> bytes,
                                    const std::optional<std::filesystem::path>& path) {
    if (!path) {
        log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::ReceivedWithoutPath,
                                                         std::to_string(bytes.size())));
        return;
    }
    if (auto error = base::write_whole_file(*path, bytes)) {
        text_ = texts::format(texts::Msg1::SaveReceivedFailed, *error);
        failed_ = true;
        status_.mark_error();
        log_.append_monitor(LogKind::INFO, text_);
        return;
    }
    text_ = texts::format(texts::Msg2::SavedReceived, base::path_text(*path),
                          std::to_string(bytes.size()));
    failed_ = false;
    log_.append_monitor(LogKind::INFO, text_);
}

} // namespace velmora::session
