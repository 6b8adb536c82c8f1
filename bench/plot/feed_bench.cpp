// The plot's share of handling received data: cut lines, decode them, extract the numbers
// and append them to full channels. Reported as bytes of received data per second.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"
#include "plot/series.hpp"
#include "session/line_cutter.hpp"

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
    session::LineCutter cutter;
    plot::SeriesStore store;
    std::string text;
    double t = 0;
    for (auto _ : state) {
        // In chunks of 4096 bytes, as the worker delivers them.
        for (std::size_t i = 0; i < data.size(); i += 4096) {
            cutter.feed(std::string_view(data).substr(i, 4096), [&](std::span<const uint8_t> l) {
                text.clear();
                base::append_utf8_lossy(text, {reinterpret_cast<const char*>(l.data()), l.size()});
                store.add_line(text, t);
            });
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
