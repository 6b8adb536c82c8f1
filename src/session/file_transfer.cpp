#include "session/file_transfer.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "session/utf8.hpp"

namespace velmora::session {

namespace {

// A path as UTF-8 text for messages; characters that are not valid text become U+FFFD.
std::string path_text(const std::filesystem::path& p) {
    try {
        const std::u8string s = p.u8string();
        return decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    } catch (...) { // a name the system cannot convert at all
        return "\xEF\xBF\xBD";
    }
}

std::string errno_text(int err, std::errc fallback) {
    return std::make_error_code(err != 0 ? std::errc(err) : fallback).message();
}

// The whole file, or the system's reason why not.
bool read_whole(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error) {
    std::error_code ec;
    // A directory opens like a file on some systems and then reads as empty.
    if (std::filesystem::is_directory(path, ec)) {
        error = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno_text(errno, std::errc::no_such_file_or_directory);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = errno_text(errno, std::errc::io_error);
        return false;
    }
    return true;
}

// Creates the file or replaces its whole content; the system's reason on failure.
bool write_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                 std::string& error) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = errno_text(errno, std::errc::permission_denied);
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = errno_text(errno, std::errc::io_error);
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
        status_.set("读取文件失败: " + error, true);
        return;
    }
    start_send(std::move(bytes), path_text(path.filename()));
}

void FileTransfer::start_send(std::vector<uint8_t> bytes, std::string_view display_name) {
    if (!link_.is_open()) {
        status_.set("串口未打开", true);
        return;
    }
    const size_t size = bytes.size();
    total_ = size;
    done_ = 0;
    state_ = TransferState::Sending;
    text_ = "正在发送 " + std::string(display_name) + " ...";
    failed_ = false;
    log_.append_monitor(LogKind::INFO, "XMODEM 发送开始: " + std::string(display_name) + " (" +
                                           std::to_string(size) + " 字节)");
    link_.send(serial::XmodemSendCommand{std::move(bytes), cancel_});
}

void FileTransfer::start_receive(const std::filesystem::path& path) {
    if (!link_.is_open()) {
        status_.set("串口未打开", true);
        return;
    }
    done_ = 0;
    total_ = 0;
    state_ = TransferState::Receiving;
    text_ = "正在接收 -> " + path_text(path);
    failed_ = false;
    log_.append_monitor(LogKind::INFO, "XMODEM 接收开始");
    link_.send(serial::XmodemReceiveCommand{path, cancel_});
}

void FileTransfer::cancel() {
    // Every transfer started so far and not yet ended holds this flag, queued or running;
    // the ones started from now on get a fresh one.
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    text_ = "已请求取消...";
    failed_ = false;
}

void FileTransfer::on_progress(uint64_t done, uint64_t total) {
    done_ = done;
    // A receive reports 0: it does not know the size, and keeps the 0 set at its start.
    if (total != 0) total_ = total;
}

void FileTransfer::on_finished(const std::string& text, bool success) {
    state_ = TransferState::Idle;
    text_ = text;
    failed_ = !success;
    status_.set(text, !success);
    log_.append_monitor(LogKind::INFO, "XMODEM: " + text);
}

void FileTransfer::on_received_file(std::span<const uint8_t> bytes,
                                    const std::optional<std::filesystem::path>& path) {
    if (!path) {
        log_.append_monitor(LogKind::INFO,
                            "收到 " + std::to_string(bytes.size()) + " 字节（未选择保存路径）");
        return;
    }
    std::string error;
    if (!write_whole(*path, bytes, error)) {
        text_ = "保存接收文件失败: " + error;
        failed_ = true;
        status_.mark_error();
        log_.append_monitor(LogKind::INFO, text_);
        return;
    }
    text_ = "已保存接收文件: " + path_text(*path) + " (" + std::to_string(bytes.size()) + " 字节)";
    failed_ = false;
    log_.append_monitor(LogKind::INFO, text_);
}

} // namespace velmora::session
