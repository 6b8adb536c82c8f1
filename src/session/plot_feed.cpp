#include "session/plot_feed.hpp"

#include <algorithm>
#include <string>

#include "base/path_text.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

void PlotFeed::add(std::span<const double> numbers, std::span<const uint32_t> counts,
                   TimePoint at) {
    if (counts.empty()) return;
    // One instant per read: its lines arrived together.
    const double t = std::max(0.0, std::chrono::duration<double>(at - link_.time_base()).count());
    const bool noted = series_.overflowed();
    size_t i = 0;
    for (uint32_t n : counts) {
        if (i + n > numbers.size()) break;
        series_.add_numbers(numbers.subspan(i, n), t);
        i += n;
    }
    // Once until the plot starts afresh: a device printing long lines does not fill the log
    // with it.
    if (!noted && series_.overflowed())
        log_.append_monitor(LogKind::INFO,
                            texts::format(texts::Msg1::PlotChannelLimit,
                                          std::to_string(plot::SeriesStore::max_channels)));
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
