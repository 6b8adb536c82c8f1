// The plot's share of handling received data: cut lines and decode them (one step, as the
// session does), extract the numbers and append them to full channels. Reported as bytes of
// received data per second.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"
#include "plot/series.hpp"
#include "text/line_cutter.hpp"

namespace {

using namespace velmora;

std::string device_output(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "temp=" + std::to_string(20 + i % 10) + "." + std::to_string(i % 7) +
               ",hum=" + std::to_string(40 + i % 30) + "\r\n";
    return out;
}

void BM_FeedPlot(benchmark::State& state) {
    const std::string data = device_output(1 << 20);
    text::LineCutter cutter;
    plot::SeriesStore store;
    double t = 0;
    for (auto _ : state) {
        // In chunks of 4096 bytes, as the worker delivers them.
        for (std::size_t i = 0; i < data.size(); i += 4096) {
            cutter.feed(std::string_view(data).substr(i, 4096),
                        [&](const text::Line& l) { store.add_line(l.text, t); });
            t += 0.001;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FeedPlot)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf8(benchmark::State& state) {
    std::string data = device_output(1 << 20);
    if (state.range(0)) { // Chinese text instead of ASCII
        data.clear();
        while (data.size() < (1 << 20)) data += "温度=25.5℃ 湿度=60%\r\n";
    }
    for (auto _ : state) {
        std::string text = base::decode_utf8_lossy(data);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DecodeUtf8)->Arg(0)->Arg(1);

} // namespace
