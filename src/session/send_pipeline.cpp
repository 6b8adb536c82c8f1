#include "session/send_pipeline.hpp"

#include "base/utf8.hpp"
#include "session/hex_text.hpp"
#include "text/encoder.hpp"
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

SendPipeline::SendPipeline(PortLink& link, SessionLog& log, StatusLine& status,
                           const config::SessionConfig& settings, const PanelInput& input)
    : link_(link), log_(log), status_(status), settings_(settings), input_(input) {}

// Text goes out in the session's encoding, and so does the line ending (two bytes a character
// in UTF-16); hex text is the bytes it denotes. The TX entries show the text as typed, or the
// hex dump of every byte sent.
bool SendPipeline::core_send(std::string_view text, bool hex) {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return false;
    }
    const text::Encoding encoding = settings_.encoding;
    std::vector<uint8_t> payload;
    if (hex) {
        auto parsed = parse_hex_text(text);
        if (!parsed.ok()) {
            status_.set(texts::format(texts::Msg1::HexParseError, parsed.error), true);
            return false;
        }
        payload = std::move(parsed.bytes);
    } else {
        text::Unencodable failure;
        if (!text::encode_append(encoding, text, payload, &failure)) {
            // Nothing goes out; the text stays where it was typed.
            status_.set(text::unencodable_message(encoding, failure.code_point), true);
            return false;
        }
    }
    const std::string_view suffix = newline_bytes(settings_.newline);
    text::encode_append(encoding, suffix, payload); // CR and LF have a form in every encoding
    if (payload.empty()) return false;

    std::string shown;
    if (hex) {
        shown = hex_dump(payload);
    } else {
        shown.reserve(text.size() + suffix.size());
        base::append_utf8_lossy(shown, text);
        shown += suffix;
    }
    log_.add_sent(std::move(shown), payload);
    link_.write(std::move(payload));
    return true;
}

bool SendPipeline::send_and_remember(std::string_view text, bool hex) {
    bool ok = core_send(text, hex);
    if (ok && !text.empty()) {
        if (history_.size() >= max_history) history_.pop_back();
        history_.insert(history_.begin(), std::string(text));
    }
    return ok;
}

bool SendPipeline::send_bytes(std::vector<uint8_t> bytes, std::string shown, bool report_closed) {
    if (!link_.is_open()) {
        if (report_closed) status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return false;
    }
    if (bytes.empty()) return false;
    log_.append_monitor(LogKind::TX, shown);
    log_.append_debug(LogKind::TX, std::move(shown));
    link_.write(std::move(bytes));
    return true;
}

void SendPipeline::send_input() {
    // Copy first: the send text stays in the box, and the history keeps what was sent.
    std::string text = input_.send_text;
    send_and_remember(text, settings_.send_hex);
}

} // namespace velmora::session
