// The session's side of the plot beyond the feed itself (events.cpp): clearing the chart and
// exporting its points.
#include "session/session.hpp"

#include "base/path_text.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

void Session::clear_plot() {
    plot.reset();
    plot_view.clear();
}

void Session::export_plot(const std::filesystem::path& path) {
    if (plot_export.running()) {
        set_status(std::string(texts::text(texts::Msg::PlotExportBusy)), true);
        return;
    }
    // A copy of what the chart holds: the thread writes it while the store goes on.
    const auto& held = plot_view.paused() ? plot_view.frozen() : plot.channels();
    if (!plot_export.start(std::vector<plot::Channel>(held.begin(), held.end()), path)) {
        set_status(texts::format(texts::Msg1::PlotExportFailed,
                                 texts::text(texts::Msg::PlotExportNoThread)),
                   true);
        return;
    }
    set_status(texts::format(texts::Msg1::PlotExporting, base::path_text(path)), false);
}

void Session::finish_plot_export() {
    auto outcome = plot_export.take_outcome();
    if (!outcome) return;
    if (outcome->error)
        set_status(texts::format(texts::Msg1::PlotExportFailed, *outcome->error), true);
    else
        set_status(texts::format(texts::Msg2::PlotExported, base::path_text(outcome->path),
                                 std::to_string(outcome->rows)),
                   false);
}

} // namespace velmora::session
