// One frame of the plot view with every channel full: six channels of 2000 points each,
// i.e. the ranges over 12000 points and 6 × 1999 segments. The frame budget is about 30 ms;
// the chart should take well under 1 ms of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "plot/chart.hpp"

namespace {

using namespace velmora::plot;

SeriesStore full_store() {
    SeriesStore store;
    for (int i = 0; i < 2500; ++i) {
        const double t = i * 0.01;
        std::string line;
        for (int k = 0; k < 6; ++k) line += std::to_string(std::sin(t + k) * 100 * (k + 1)) + ",";
        store.add_line(line, t);
    }
    return store;
}

void BM_ChartFrame(benchmark::State& state) {
    const SeriesStore store = full_store();
    const Rect area{{0, 0}, {1200, 700}};
    for (auto _ : state) {
        ChartScene scene = build_chart(store, area);
        benchmark::DoNotOptimize(scene.series.data());
    }
    state.counters["segments"] = static_cast<double>(build_chart(store, area).series.size());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChartFrame)->Unit(benchmark::kMicrosecond);

void BM_ChartRanges(benchmark::State& state) {
    const SeriesStore store = full_store();
    for (auto _ : state) {
        ChartRanges r = chart_ranges(store.channels());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ChartRanges)->Unit(benchmark::kMicrosecond);

} // namespace
