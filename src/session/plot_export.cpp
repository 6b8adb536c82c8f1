#include "session/plot_export.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "plot/csv.hpp"

namespace velmora::session {

namespace {

std::string errno_text(int err, std::errc fallback) {
    return std::make_error_code(err != 0 ? std::errc(err) : fallback).message();
}

PlotExport::Outcome write_file(const std::vector<plot::Channel>& channels,
                               const std::filesystem::path& path) {
    PlotExport::Outcome outcome{path, 0, std::nullopt};
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        outcome.error = errno_text(errno, std::errc::permission_denied);
        return outcome;
    }
    const auto rows = plot::write_csv(channels, [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return static_cast<bool>(out);
    });
    out.close();
    if (!rows || !out) {
        outcome.error = errno_text(errno, std::errc::io_error);
        return outcome;
    }
    outcome.rows = *rows;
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
