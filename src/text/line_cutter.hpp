// Cuts received bytes into lines on their decoded characters, keeping the unfinished line
// between reads. Each line comes with its text and with the bytes it was received as, so a log
// can show either (and decode them again after the user picks another encoding).
//
// Line ends are the characters CR and LF, wherever the encoding puts them (0D / 0A in the
// ASCII-compatible encodings, the units 0D 00 / 0A 00 in UTF-16LE and 00 0D / 00 0A in
// UTF-16BE), and never part of a line:
// - LF ends a line, also an empty one; but an LF right after a CR that ended a line ends
//   nothing, also when the CR ended one read and the LF begins the next: CR LF is one line end.
// - CR ends a line when the line holds something; on an empty line it is ignored (so LF CR, as
//   before, gives only the line).
// - A line that reaches max_line_bytes() received bytes without an end ends there (4097, as
//   before; 4096 in UTF-16, whole units). A character that this cut splits comes out whole at the
//   start of the next line's text; its bytes stay where they were received.
// Bytes that are no character become U+FFFD as the Decoder says, in the line they arrive in.
//
// Every byte fed belongs to exactly one line's `raw` bytes: its line end, and the bytes before
// it that ended no line (the LF of a CR LF, a CR on an empty line) go with the next line. So the
// raw bytes of the lines, in order, are the stream as received (but for the unfinished line, and
// for runs of more than max_line such bytes, of which the older are forgotten), and the lines
// can be cut again from them in another encoding.
// Not thread-safe; one cutter per consumer (the Debug log, the plot, the automatic reply).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/decoder.hpp"
#include "text/encoding.hpp"

namespace velmora::text {

struct Line {
    std::string_view text;          // decoded, without its line end
    std::span<const uint8_t> bytes; // as received, without the line end's bytes
    // `bytes` with what came before it since the last line (line ends that ended nothing) and
    // its own line end after it: bytes.data() - raw.data() is the size of what came before.
    std::span<const uint8_t> raw;
};

class LineCutter {
  public:
    static constexpr std::size_t max_line = 4097;

    explicit LineCutter(Encoding encoding = Encoding::Utf8) : decoder_(encoding) {}

    Encoding encoding() const { return decoder_.encoding(); }
    std::size_t max_line_bytes() const { return is_ascii_compatible(encoding()) ? max_line : 4096; }

    // Calls `on_line(const Line&)` for every line that `bytes` completes, in order. The views
    // are valid only during the call; the callback must not use this cutter. What follows the
    // last line end stays as the unfinished line.
    template <class OnLine> void feed(std::span<const uint8_t> bytes, OnLine&& on_line);
    template <class OnLine> void feed(std::string_view bytes, OnLine&& on_line) {
        feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
             on_line);
    }

    // Switches the encoding; the unfinished line's bytes are decoded again in the new one (which
    // may complete lines, given to `on_line`).
    template <class OnLine> void set_encoding(Encoding encoding, OnLine&& on_line);

    // Drops the unfinished line and forgets a CR just seen.
    void clear();

    // The unfinished line: its text so far (whole characters) and every byte of it.
    std::string_view pending_text() const { return text_; }
    std::span<const uint8_t> pending_bytes() const {
        return std::span<const uint8_t>(bytes_).subspan(skipped_);
    }
    // The bytes that ended no line since the last line (they go with the next line's raw).
    std::span<const uint8_t> skipped_bytes() const {
        return std::span<const uint8_t>(bytes_).first(skipped_);
    }

  private:
    // Where the next line end in p[0, n) ends: the index of its last byte, or n when there is
    // none. In UTF-16 the units are counted from the byte the decoder holds, if any.
    std::size_t find_line_end(const uint8_t* p, std::size_t n) const;
    // Decodes p[0, n) onto the unfinished line.
    void take(const uint8_t* p, std::size_t n);
    template <class OnLine> void emit(std::size_t end_bytes, OnLine& on_line);
    void drop_line() {
        text_.clear();
        bytes_.clear();
        skipped_ = 0;
    }
    // A line end that ends nothing: its bytes stay, before the next line's.
    void skip_line_end() {
        text_.clear();
        if (bytes_.size() > max_line) bytes_.clear(); // a long run of them: the older go
        skipped_ = bytes_.size();
    }
    std::size_t line_size() const { return bytes_.size() - skipped_; }

    Decoder decoder_;
    std::string text_;
    // The skipped bytes, then the unfinished line's (and while feeding, its line end).
    std::vector<uint8_t> bytes_;
    std::size_t skipped_ = 0;
    bool after_cr_ = false; // the last character was a CR that ended a line
};

template <class OnLine> void LineCutter::emit(std::size_t end_bytes, OnLine& on_line) {
    const std::size_t line = line_size() - std::min(end_bytes, line_size());
    on_line(Line{text_, std::span<const uint8_t>(bytes_.data() + skipped_, line),
                 std::span<const uint8_t>(bytes_)});
    drop_line();
}

template <class OnLine> void LineCutter::feed(std::span<const uint8_t> bytes, OnLine&& on_line) {
    const uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    const std::size_t limit = max_line_bytes();
    const std::size_t end_bytes = is_ascii_compatible(encoding()) ? 1 : 2;
    std::size_t pos = 0;
    while (pos < n) {
        // The unfinished line holds fewer than `limit` bytes, so `room` is at least 1.
        const std::size_t room = limit - line_size();
        const std::size_t scan = std::min(n - pos, room);
        const std::size_t e = find_line_end(p + pos, scan);
        if (e == scan) {
            take(p + pos, scan);
            pos += scan;
            if (line_size() >= limit) {
                after_cr_ = false;
                emit(0, on_line); // the line reached its longest
            }
            continue;
        }
        take(p + pos, e + 1);
        pos += e + 1;
        // The decoder has given the line end's character last.
        const char end = text_.empty() ? '\0' : text_.back();
        if (end != '\n' && end != '\r')
            continue; // cannot happen: the end byte is always a character
        text_.pop_back();
        if (text_.empty() && ((end == '\n' && after_cr_) || end == '\r')) {
            // The LF of a CR LF, or a CR on an empty line: no line.
            after_cr_ = false;
            skip_line_end();
            continue;
        }
        after_cr_ = end == '\r';
        emit(end_bytes, on_line);
    }
}

template <class OnLine> void LineCutter::set_encoding(Encoding encoding, OnLine&& on_line) {
    // The skipped bytes stay skipped: they ended lines already given.
    std::vector<uint8_t> held(bytes_.begin() + static_cast<std::ptrdiff_t>(skipped_), bytes_.end());
    bytes_.resize(skipped_);
    text_.clear();
    decoder_.reset(encoding);
    feed(std::span<const uint8_t>(held), on_line);
}

} // namespace velmora::text
