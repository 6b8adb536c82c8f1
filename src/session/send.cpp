// The one path by which a session writes data to its port: the core send, the send and
// remember wrapper that fills the history, and sending the send box.
#include "session/session.hpp"

#include "base/utf8.hpp"
#include "session/hex_text.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

std::string_view newline_bytes(config::Newline n) {
    switch (n) {
    case config::Newline::None:
        return {};
    case config::Newline::LF:
        return "\n";
    case config::Newline::CRLF:
        return "\r\n";
    case config::Newline::CR:
        return "\r";
    }
    return {};
}

bool Session::core_send(std::string_view text, bool hex) {
    if (!open) {
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return false;
    }
    std::vector<uint8_t> payload;
    if (hex) {
        auto parsed = parse_hex_text(text);
        if (!parsed.ok()) {
            set_status(texts::format(texts::Msg1::HexParseError, parsed.error), true);
            return false;
        }
        payload = std::move(parsed.bytes);
    } else {
        payload.assign(text.begin(), text.end());
    }
    auto suffix = newline_bytes(newline);
    payload.insert(payload.end(), suffix.begin(), suffix.end());
    if (payload.empty()) return false;

    std::string shown = hex ? hex_dump(payload) : base::decode_utf8_lossy(payload);
    tx_bytes += payload.size();
    append_monitor(LogKind::TX, shown);
    append_debug(LogKind::TX, std::move(shown));
    send_command(serial::WriteCommand{std::move(payload)});
    return true;
}

bool Session::send_and_remember(std::string_view text, bool hex) {
    bool ok = core_send(text, hex);
    if (ok && !text.empty()) {
        if (send_history.size() >= max_history) send_history.pop_back();
        send_history.insert(send_history.begin(), std::string(text));
    }
    return ok;
}

void Session::send_input() {
    // Copy first: the send text stays in the box, and the history keeps what was sent.
    std::string text = send_text;
    send_and_remember(text, send_hex);
}

} // namespace velmora::session
