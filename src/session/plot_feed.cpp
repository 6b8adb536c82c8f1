// The session's side of the plot beyond the feed itself (events.cpp): clearing the chart and
// exporting its points.
#include "session/session.hpp"

#include "session/utf8.hpp"

namespace velmora::session {

namespace {

// A path as UTF-8 text for messages; characters that are not valid text become U+FFFD.
std::string path_text(const std::filesystem::path& p) {
    try {
        const std::u8string s = p.u8string();
        return decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    } catch (...) { // a name the system cannot convert at all
        return "\xEF\xBF\xBD";
    }
}

} // namespace

void Session::clear_plot() {
    plot.reset();
    plot_view.clear();
}

void Session::export_plot(const std::filesystem::path& path) {
    if (plot_export.running()) {
        set_status("正在导出CSV，请稍候", true);
        return;
    }
    // A copy of what the chart holds: the thread writes it while the store goes on.
    const auto& held = plot_view.paused() ? plot_view.frozen() : plot.channels();
    if (!plot_export.start(std::vector<plot::Channel>(held.begin(), held.end()), path)) {
        set_status("导出CSV失败: 无法启动导出", true);
        return;
    }
    set_status("正在导出CSV: " + path_text(path), false);
}

void Session::finish_plot_export() {
    auto outcome = plot_export.take_outcome();
    if (!outcome) return;
    if (outcome->error)
        set_status("导出CSV失败: " + *outcome->error, true);
    else
        set_status("已导出CSV: " + path_text(outcome->path) + "（" + std::to_string(outcome->rows) +
                       " 行）",
                   false);
}

} // namespace velmora::session
