// The session's side of XMODEM file transfers: starting a send or a receive, following the
// worker's progress and outcome, and saving a received file where its receive was started to
// save it. The worker runs the transfer itself. User-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/port_link.hpp"
#include "session/session_log.hpp"
#include "session/status_line.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

enum class TransferState { Idle, Sending, Receiving };

class FileTransfer {
  public:
    FileTransfer(PortLink& link, SessionLog& log, StatusLine& status);

    // "发送文件...": reads the whole file ("读取文件失败: {}" when that fails) and starts a
    // send named after the path's last component.
    void send_file(const std::filesystem::path& path);
    // Starts sending `bytes` ("串口未打开" when the port is closed; the bytes are dropped).
    void start_send(std::vector<uint8_t> bytes, std::string_view display_name);
    // "接收文件...": starts receiving into `path` ("串口未打开" when the port is closed). Each
    // receive saves to the path it was started with, which travels with its command, also
    // when another one was started since.
    void start_receive(const std::filesystem::path& path);
    // "取消传输": stops every transfer started so far that has not ended: the running one at
    // its next look at its cancel flag, a queued one before it starts. Transfers started
    // afterwards are not affected.
    void cancel();

    // Set by a start, back to Idle when the worker reports the end or the port closes.
    TransferState state() const { return state_; }
    // The last progress in the file's bytes: sent (never more than the file's size, though the
    // last block goes out padded) or received so far; and the file's size (0 while
    // receiving: a receive does not know it).
    uint64_t done() const { return done_; }
    uint64_t total() const { return total_; }
    // True when the transfer started last is a receive (its progress has no total).
    bool receiving() const { return receive_; }
    // The panel's one line about the last transfer ("—" before the first), and whether it
    // reports a failure (drawn in the error colour).
    const std::string& text() const { return text_; }
    bool failed() const { return failed_; }

  private:
    friend class Session; // the event pump

    void on_progress(uint64_t done, uint64_t total);
    void on_finished(const std::string& text, bool success);
    // Saves `bytes` to `path`, the path its receive was started with (none: not saved).
    void on_received_file(std::span<const uint8_t> bytes,
                          const std::optional<std::filesystem::path>& path);
    void on_closed() { state_ = TransferState::Idle; }

    PortLink& link_;
    SessionLog& log_;
    StatusLine& status_;
    TransferState state_ = TransferState::Idle;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    bool receive_ = false;
    std::string text_{texts::text(texts::Msg::NoResult)};
    bool failed_ = false;
    // Handed to each transfer started; replaced by a fresh one when set (cancel).
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace velmora::session
