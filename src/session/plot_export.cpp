#include "session/plot_export.hpp"

#include <system_error>
#include <utility>

#include "base/file_writer.hpp"
#include "plot/csv.hpp"

namespace velmora::session {

namespace {

PlotExport::Outcome write_file(const std::vector<plot::Channel>& channels,
                               const std::filesystem::path& path) {
    PlotExport::Outcome outcome{path, 0, std::nullopt};
    base::FileWriter out;
    if ((outcome.error = out.open(path))) return outcome;
    const auto rows = plot::write_csv(channels, [&](std::string_view piece) {
        outcome.error = out.append(piece);
        return !outcome.error;
    });
    if (outcome.error) return outcome;
    if ((outcome.error = out.close())) return outcome;
    outcome.rows = rows.value_or(0);
    return outcome;
}

} // namespace

PlotExport::~PlotExport() {
    if (thread_.joinable()) thread_.join();
}

bool PlotExport::start(std::vector<plot::Channel> channels, std::filesystem::path path) {
    if (running()) return false;
    finished_ = false;
    try {
        thread_ = std::thread([this, channels = std::move(channels), path = std::move(path)] {
            outcome_ = write_file(channels, path);
            finished_.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) { // no thread to be had
        return false;
    }
    return true;
}

std::optional<PlotExport::Outcome> PlotExport::take_outcome() {
    if (!thread_.joinable() || !finished_.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
    return std::exchange(outcome_, Outcome{});
}

} // namespace velmora::session
