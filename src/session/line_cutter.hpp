// Cuts received bytes into lines, keeping the unfinished line between calls.
//
// LF ends a line, also an empty one. CR ends a line only when one is in progress, so CR LF
// gives the line and then an empty line, LF CR only the line. Any other byte joins the line;
// a line that already holds max_line - 1 bytes ends right after the next byte, so a stream
// without line ends comes out in lines of max_line bytes. CR and LF are never part of a line.
// Each consumer of received data (the Debug log, the plot) owns its own cutter. Not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::session {

class LineCutter {
  public:
    static constexpr std::size_t max_line = 4097;

    // Calls `on_line(std::span<const uint8_t>)` for every line that `bytes` completes, in
    // order. The span is valid only during the call (it may point into `bytes` itself); the
    // callback must not use this cutter. Bytes after the last line end stay buffered.
    template <class OnLine> void feed(std::span<const uint8_t> bytes, OnLine&& on_line);
    template <class OnLine> void feed(std::string_view bytes, OnLine&& on_line) {
        feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
             on_line);
    }

    // Drops the unfinished line.
    void clear() { buf_.clear(); }

    // The unfinished line (never longer than max_line - 1 bytes).
    std::span<const uint8_t> pending() const { return buf_; }

  private:
    std::vector<uint8_t> buf_;
};

// Index of the first CR or LF in p[0, n), or n.
std::size_t find_line_end(const uint8_t* p, std::size_t n);

template <class OnLine> void LineCutter::feed(std::span<const uint8_t> bytes, OnLine&& on_line) {
    const uint8_t* p = bytes.data();
    std::size_t pos = 0;
    const std::size_t n = bytes.size();
    while (pos < n) {
        // The buffer holds at most max_line - 1 bytes, so `room` is at least 1.
        const std::size_t room = max_line - buf_.size();
        const std::size_t scan = n - pos < room ? n - pos : room;
        const std::size_t len = find_line_end(p + pos, scan);
        bool emit;
        std::size_t next;
        if (len < scan) {
            // Stopped at CR or LF.
            emit = p[pos + len] == '\n' || len > 0 || !buf_.empty();
            next = pos + len + 1;
        } else if (scan == room) {
            emit = true; // the line reached max_line bytes
            next = pos + len;
        } else {
            buf_.insert(buf_.end(), p + pos, p + n);
            return;
        }
        if (emit) {
            if (buf_.empty()) {
                on_line(std::span<const uint8_t>(p + pos, len));
            } else {
                buf_.insert(buf_.end(), p + pos, p + pos + len);
                on_line(std::span<const uint8_t>(buf_));
                buf_.clear();
            }
        }
        pos = next;
    }
}

} // namespace velmora::session
