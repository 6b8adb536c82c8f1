#include "session/plot_feed.hpp"

#include <algorithm>
#include <string>

#include "base/path_text.hpp"
#include "plot/numbers.hpp"
#include "texts/texts.hpp"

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
    const bool noted = series_.overflowed();
    series_.add_numbers(numbers, time_);
    // Once until the plot starts afresh: a device printing long lines does not fill the log
    // with it.
    if (!noted && series_.overflowed())
        log_.append_monitor(LogKind::INFO,
                            texts::format(texts::Msg1::PlotChannelLimit,
                                          std::to_string(plot::SeriesStore::max_channels)));
}

void PlotFeed::finish(std::span<const uint8_t> bytes, const LineCutter& debug, bool show_plot,
                      bool shared) {
    if (!show_plot || shared) return;
    line_buffer_.feed(bytes, [&](std::span<const uint8_t> raw) {
        // Numbers are made of ASCII only, and decoding turns invalid bytes (all >= 0x80) into
        // U+FFFD (also all >= 0x80): the raw bytes give the same numbers as the decoded text,
        // without building it.
        plot::extract_numbers(
            std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), numbers_,
            numbers_wanted);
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

void PlotFeed::clear() {
    series_.reset();
    view_.clear();
}

void PlotFeed::export_csv(const std::filesystem::path& path) {
    if (export_.running()) {
        status_.set(std::string(texts::text(texts::Msg::PlotExportBusy)), true);
        return;
    }
    // A copy of what the chart holds: the thread writes it while the store goes on.
    const auto& held = shown();
    if (!export_.start(std::vector<plot::Channel>(held.begin(), held.end()), path)) {
        status_.set(texts::format(texts::Msg1::PlotExportFailed,
                                  texts::text(texts::Msg::PlotExportNoThread)),
                    true);
        return;
    }
    status_.set(texts::format(texts::Msg1::PlotExporting, base::path_text(path)), false);
}

void PlotFeed::finish_export() {
    auto outcome = export_.take_outcome();
    if (!outcome) return;
    if (outcome->error)
        status_.set(texts::format(texts::Msg1::PlotExportFailed, *outcome->error), true);
    else
        status_.set(texts::format(texts::Msg2::PlotExported, base::path_text(outcome->path),
                                  std::to_string(outcome->rows)),
                    false);
}

} // namespace velmora::session
