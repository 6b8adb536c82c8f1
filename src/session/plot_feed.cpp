#include "session/plot_feed.hpp"

#include <algorithm>

#include "plot/numbers.hpp"

namespace velmora::session {

bool PlotFeed::begin(const LineCutter& debug, bool show_plot, TimePoint at) {
    // A plot switched off keeps the line it had: from here on its buffer is its own.
    if (!show_plot) part_from(debug);
    at_ = at;
    time_ = -1;
    return show_plot && follows_debug_;
}

void PlotFeed::add_numbers(std::span<const double> numbers) {
    if (numbers.empty()) return;
    // One instant per port data event: its lines arrived together.
    if (time_ < 0)
        time_ = std::max(0.0, std::chrono::duration<double>(at_ - link_.time_base()).count());
    series_.add_numbers(numbers, time_);
}

void PlotFeed::finish(std::span<const uint8_t> bytes, const LineCutter& debug, bool show_plot,
                      bool shared) {
    if (!show_plot || shared) return;
    line_buffer_.feed(bytes, [&](std::span<const uint8_t> raw) {
        // Numbers are made of ASCII only, and decoding turns invalid bytes (all >= 0x80) into
        // U+FFFD (also all >= 0x80): the raw bytes give the same numbers as the decoded text,
        // without building it.
        plot::extract_numbers(
            std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), numbers_);
        add_numbers(numbers_);
    });
    auto a = line_buffer_.pending(), b = debug.pending();
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) follows_debug_ = true;
}

void PlotFeed::reset(const LineCutter& debug) {
    series_.reset();
    line_buffer_.clear();
    // The Debug line buffer keeps its unfinished line, so the two buffers part unless it is
    // empty.
    follows_debug_ = debug.pending().empty();
}

void PlotFeed::part_from(const LineCutter& debug) {
    if (!follows_debug_) return;
    line_buffer_ = debug;
    follows_debug_ = false;
}

} // namespace velmora::session
