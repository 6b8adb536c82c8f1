// "导出CSV..." of many points: the copy made on the user-interface thread at the click, and
// the whole export (CSV text written to a file by the export's own thread) until its outcome
// is collected, as the session does once per frame.
//
//   BM_ExportCsv/points:1000000  32 channels of 31,250 points each (a store made with room for
//                                them; the program's own channels hold 2000 points each)
//   BM_ExportCsv/points:64000    the program's largest chart: 32 full channels of 2000
//     counters: ui_thread_ms (copy of the channels and the thread's start), total_ms (click to
//     outcome), rows, file_mb, mb_per_s (of the file)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "plot/series.hpp"
#include "session/plot_export.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void BM_ExportCsv(benchmark::State& state) {
    const std::size_t points = static_cast<std::size_t>(state.range(0));
    const std::size_t per_channel = points / plot::SeriesStore::max_channels;
    plot::SeriesStore store(per_channel);
    std::vector<double> numbers(plot::SeriesStore::max_channels);
    // Readings as devices print them: a few decimals, changing from line to line.
    for (std::size_t i = 0; i < per_channel; ++i) {
        for (std::size_t k = 0; k < numbers.size(); ++k)
            numbers[k] =
                std::round(std::sin(static_cast<double>(i) * 0.01 + k) * 1000 * (k + 1)) / 100;
        store.add_numbers(numbers, static_cast<double>(i) * 0.01);
    }
    const auto file = std::filesystem::temp_directory_path() / "velmora_bench_export.csv";
    double ui_ms = 0, total_ms = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        session::PlotExport job;
        const auto click = Clock::now();
        const auto& held = store.channels();
        job.start(std::vector<plot::Channel>(held.begin(), held.end()), file);
        ui_ms = ms_since(click);
        std::optional<session::PlotExport::Outcome> outcome;
        while (!(outcome = job.take_outcome()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        total_ms = ms_since(click);
        if (outcome->error) {
            state.SkipWithError(outcome->error->c_str());
            break;
        }
        rows = outcome->rows;
        state.SetIterationTime(total_ms / 1000);
    }
    std::error_code ec;
    const double mb = static_cast<double>(std::filesystem::file_size(file, ec)) / 1e6;
    std::filesystem::remove(file, ec);
    state.counters["ui_thread_ms"] = ui_ms;
    state.counters["total_ms"] = total_ms;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_mb"] = mb;
    state.counters["mb_per_s"] = total_ms > 0 ? mb / (total_ms / 1000) : 0;
}
BENCHMARK(BM_ExportCsv)
    ->ArgName("points")
    ->Arg(1000000)
    ->Arg(64000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
