#include "session/terminal_feed.hpp"

#include <algorithm>

#include "text/encoder.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

TerminalFeed::TerminalFeed(PortLink& link, SendPipeline& sender, StatusLine& status,
                           const config::SessionConfig& settings)
    : link_(link), sender_(sender), status_(status), settings_(settings) {}

text::Encoding TerminalFeed::encoding() const {
    return settings_.encoding;
}

term::Terminal& TerminalFeed::start(int cols, int rows) {
    if (terminal_) return *terminal_;
    term::Options options;
    options.cols = cols;
    options.rows = rows;
    terminal_ = std::make_unique<term::Terminal>(options);
    // A tail that lost its beginning starts at its first line, not in the middle of a
    // character or a control sequence.
    std::string_view tail = tail_;
    if (tail_cut_) {
        const std::size_t nl = tail.find('\n');
        tail.remove_prefix(nl == std::string_view::npos ? tail.size() : nl + 1);
    }
    std::string text;
    text::Decoder replay(encoding());
    replay.decode(tail, text);
    // The tail fits the queue (tail_limit is far below the queue's limit, and decoding at most
    // triples it); it runs through at once, without the answer handler: what the device asked
    // for back then is not answered now.
    for (std::string_view rest = text; !rest.empty();) {
        rest.remove_prefix(terminal_->push(rest));
        terminal_->feed(terminal_->queued());
    }
    tail_.clear();
    tail_.shrink_to_fit();
    // The decoder goes on where the tail ended: a character cut by the end of the last read
    // completes with the next.
    decoder_ = replay;
    terminal_->set_answer_handler([this](std::string_view a) { answers_.append(a); });
    return *terminal_;
}

void TerminalFeed::on_received(std::span<const uint8_t> bytes) {
    if (!terminal_) {
        tail_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Trimmed in large steps, so that keeping the tail costs a copy now and then only.
        if (tail_.size() > 2 * tail_limit) {
            tail_.erase(0, tail_.size() - tail_limit);
            tail_cut_ = true;
        }
        return;
    }
    decoded_.clear();
    decoder_.decode(bytes, decoded_);
    held_ += decoded_;
    push_held();
}

void TerminalFeed::push_held() {
    if (held_.empty() || !terminal_) return;
    const std::size_t took = terminal_->push(held_);
    held_.erase(0, took);
}

void TerminalFeed::feed(std::chrono::nanoseconds budget) {
    if (!terminal_) return;
    push_held();
    if (terminal_->queued() == 0) return;
    terminal_->feed_for(budget);
    push_held();
    send_answers();
}

bool TerminalFeed::busy() const {
    return terminal_ && (terminal_->queued() > 0 || !held_.empty());
}

void TerminalFeed::send_answers() {
    if (answers_.empty()) return;
    std::string answers;
    answers.swap(answers_);
    // Owed to the device only while it can hear them: an answer held back for later would
    // reach whatever runs on the line by then.
    if (!link_.is_open()) return;
    std::vector<uint8_t> bytes;
    if (!text::encode_append(encoding(), answers, bytes)) return;
    sender_.send_bytes(std::move(bytes), std::move(answers), false);
}

std::string TerminalFeed::key(term::Key key, term::Mods mods) {
    if (!terminal_) return {};
    terminal_->set_key_settings({settings_.term_enter, backspace_});
    return terminal_->encode_key(key, mods);
}

std::string TerminalFeed::character(char32_t c, term::Mods mods) {
    if (!terminal_) return {};
    return terminal_->encode_char(c, mods);
}

std::string TerminalFeed::paste(std::string_view utf8) {
    if (!terminal_) return {};
    terminal_->set_key_settings({settings_.term_enter, backspace_});
    return terminal_->encode_paste(utf8);
}

void TerminalFeed::type(std::string_view utf8) {
    if (utf8.empty()) return;
    if (terminal_) terminal_->scroll_to(0);
    std::vector<uint8_t> bytes;
    text::Unencodable failure;
    if (!text::encode_append(encoding(), utf8, bytes, &failure)) {
        status_.set(text::unencodable_message(encoding(), failure.code_point), true);
        return;
    }
    sender_.send_bytes(std::move(bytes), std::string(utf8), true);
}

} // namespace velmora::session
