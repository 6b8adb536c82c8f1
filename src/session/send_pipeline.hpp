// The one path by which a session writes data to its port: the core send (text or hex text
// into bytes, the newline suffix, both logs, the sent-byte count, the worker), the send and
// remember wrapper that fills the send history, and sending the send box. Timed sends, quick
// commands, batch lines and automatic replies all go through the core send.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema.hpp"
#include "session/panel_input.hpp"
#include "session/port_link.hpp"
#include "session/session_log.hpp"
#include "session/status_line.hpp"

namespace velmora::session {

class SendPipeline {
  public:
    // Appends `settings.newline` to every send; send_input() sends `input.send_text`.
    SendPipeline(PortLink& link, SessionLog& log, StatusLine& status,
                 const config::SessionConfig& settings, const PanelInput& input);

    static constexpr size_t max_history = 100;

    // Encodes `text` (hex text when `hex`), appends the newline suffix, logs, counts and
    // queues it. True when bytes were handed to the worker; a failure is in the status line.
    bool core_send(std::string_view text, bool hex);
    // core_send, and on success the text enters the history (newest first).
    bool send_and_remember(std::string_view text, bool hex);
    // "发送": the send box, with `send_hex`. The text stays in the box.
    void send_input();
    // Bytes that go out as they are, without the newline suffix and outside the history (the
    // terminal view's keys and its answers to the device): logged as TX in both logs with
    // `shown` as their text, counted and queued. With the port closed nothing is sent and
    // false is returned, with "串口未打开" in the status line when `report_closed`.
    bool send_bytes(std::vector<uint8_t> bytes, std::string shown, bool report_closed);

    // Texts of successful sends from the send box and quick commands, newest first, at most
    // max_history.
    const std::vector<std::string>& history() const { return history_; }

  private:
    PortLink& link_;
    SessionLog& log_;
    StatusLine& status_;
    const config::SessionConfig& settings_;
    const PanelInput& input_;
    std::vector<std::string> history_;
};

// The bytes each newline setting appends.
std::string_view newline_bytes(config::Newline n);

} // namespace velmora::session
