// The terminal engine under a flood: 10 MB of text through bounded feeds, as the window will
// run them (one feed_for per frame with a budget of a few milliseconds), at a console's size
// and at a large window's. Reports the rate (bytes/s, MB/s in the counters), the longest
// single feed call and how far it ran past its budget, also for output that makes libvterm
// work hardest per byte (erases, inserted lines, scrolling regions). The last benchmark
// reports the memory of a full scrollback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "proc_status.hpp"
#include "term/terminal.hpp"

using namespace velmora::term;
using velmora::bench::status_kib;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t flood_bytes = 10u * 1000 * 1000;

// Lines of a busy console: a coloured tag, a counter, text, about 70 bytes each.
std::string text_flood() {
    std::string s;
    int n = 0;
    while (s.size() < flood_bytes) {
        s += "\x1b[3" + std::to_string(1 + n % 6) + "m[" + std::to_string(n) +
             "]\x1b[0m sensor t=23.5 h=41 p=1013 status ok, 中文 mixed in\r\n";
        ++n;
    }
    return s;
}

// Output that costs libvterm the most per byte: whole-screen erases, line inserts and deletes
// inside a scrolling region, reverse index at the top.
std::string heavy_flood() {
    std::string s;
    while (s.size() < flood_bytes)
        s += "\x1b[2J\x1b[5;20r\x1b[5H\x1b[3L\x1b[2M\x1bM\x1b[r\x1b[H\x1b[K#\x1b[10;1H\x1b[J";
    return s;
}

// Pushes `data` through `t` as a frame loop would: push what fits, one feed_for per frame.
void flood(benchmark::State& state, const std::string& data, int cols, int rows) {
    const auto budget = std::chrono::milliseconds(state.range(0));
    double longest_ms = 0, worst_overrun_ms = 0;
    size_t calls = 0;
    for (auto _ : state) {
        Options o;
        o.cols = cols;
        o.rows = rows;
        Terminal t(o);
        std::string_view rest = data;
        while (!rest.empty() || t.queued() > 0) {
            rest.remove_prefix(t.push(rest));
            const auto start = Clock::now();
            t.feed_for(budget);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest_ms = std::max(longest_ms, ms);
            worst_overrun_ms = std::max(worst_overrun_ms, ms - static_cast<double>(budget.count()));
            ++calls;
        }
        benchmark::DoNotOptimize(t.revision());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["MB_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * data.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["longest_feed_ms"] = longest_ms;
    state.counters["overrun_ms"] = worst_overrun_ms;
    state.counters["feed_calls"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_TextFlood80x24(benchmark::State& state) {
    static const std::string data = text_flood();
    flood(state, data, 80, 24);
}
void BM_TextFlood200x60(benchmark::State& state) {
    static const std::string data = text_flood();
    flood(state, data, 200, 60);
}
void BM_HeavyFlood80x24(benchmark::State& state) {
    static const std::string data = heavy_flood();
    flood(state, data, 80, 24);
}
void BM_HeavyFlood200x60(benchmark::State& state) {
    static const std::string data = heavy_flood();
    flood(state, data, 200, 60);
}
// The argument is the budget of one feed_for call in milliseconds.
BENCHMARK(BM_TextFlood80x24)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFlood200x60)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyFlood80x24)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyFlood200x60)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

// The resident memory a terminal adds once its 10,000 lines of scrollback are full of
// coloured text lines the width of the screen, and what the lines themselves hold.
void BM_MemoryFullScrollback(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const long before = status_kib("VmRSS:");
        Options o;
        o.cols = cols;
        auto t = std::make_unique<Terminal>(o);
        std::string line;
        for (int c = 0; c < cols - 1; ++c) {
            if (c % 10 == 0) line += "\x1b[3" + std::to_string(c / 10 % 8) + "m";
            line += static_cast<char>('a' + c % 26);
        }
        line += "\r\n";
        for (int i = 0; i < 10100; ++i) {
            t->push(line);
            t->feed(line.size());
        }
        const long after = status_kib("VmRSS:");
        state.counters["terminal_MiB"] = static_cast<double>(after - before) / 1024.0;
        state.counters["scrollback_MiB"] =
            static_cast<double>(t->history_bytes()) / (1024.0 * 1024.0);
        state.counters["lines"] = t->history_lines();
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_MemoryFullScrollback)->Arg(80)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
