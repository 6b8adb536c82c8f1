// Reading a large configuration: documents of 80k to 320k JSON objects, in two shapes.
//
//   BM_ReadQuickCommands/N  one session whose quick-command list holds N - 2 objects (about
//                           40 bytes each)
//   BM_ReadUnknownObjects/N one session and, under a key the program does not know, a list
//                           of N - 2 small objects (about 10 bytes each; skipped, but parsed)
//   BM_ReadLinearity        both shapes at 80k and 320k objects in one run: the ratio of the
//                           times (4 for a linear reader, 16 for a quadratic one)
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "config/json_io.hpp"

using namespace velmora::config;

namespace {

// A document of `objects` JSON objects in all: the top level, one session, and the rest in
// one list.
std::string document(size_t objects, bool quick) {
    AppConfig cfg;
    cfg.sessions.emplace_back();
    const size_t rest = objects - 2;
    if (quick) {
        cfg.sessions[0].quick.reserve(rest);
        for (size_t i = 0; i < rest; ++i) {
            std::string label = "q";
            label.append(std::to_string(i));
            cfg.sessions[0].quick.push_back({std::move(label), "AT", false});
        }
        return write_config(cfg);
    }
    std::string text = write_config(cfg);
    std::string list = "\"extra\": [";
    for (size_t i = 0; i < rest; ++i) {
        if (i) list.push_back(',');
        list.append("{\"v\":");
        list.append(std::to_string(i % 1000));
        list.push_back('}');
    }
    list += "],\n  ";
    text.insert(text.find("\"sessions\""), list);
    return text;
}

double seconds_to_read(const std::string& text) {
    auto start = std::chrono::steady_clock::now();
    ReadResult r = read_config(text);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok()) return -1;
    benchmark::DoNotOptimize(r);
    return s;
}

void read(benchmark::State& state, bool quick) {
    const std::string text = document(static_cast<size_t>(state.range(0)), quick);
    for (auto _ : state) {
        double s = seconds_to_read(text);
        if (s < 0) {
            state.SkipWithError("the document was refused");
            return;
        }
        state.SetIterationTime(s);
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadQuickCommands(benchmark::State& st) {
    read(st, true);
}
void BM_ReadUnknownObjects(benchmark::State& st) {
    read(st, false);
}
// Both reads at 80 000, 160 000 and 320 000 entries, three timed reads each.
void entry_counts(benchmark::internal::Benchmark* b) {
    b->Arg(80'000)->Arg(160'000)->Arg(320'000)->UseManualTime()->Iterations(3)->Unit(
        benchmark::kMillisecond);
}
BENCHMARK(BM_ReadQuickCommands)->Apply(entry_counts);
BENCHMARK(BM_ReadUnknownObjects)->Apply(entry_counts);

void BM_ReadLinearity(benchmark::State& state) {
    for (auto _ : state) {
        for (bool quick : {true, false}) {
            const double small = seconds_to_read(document(80'000, quick));
            const double large = seconds_to_read(document(320'000, quick));
            state.counters[quick ? "quick_320k_over_80k" : "unknown_320k_over_80k"] =
                small > 0 ? large / small : -1;
            state.counters[quick ? "quick_320k_ms" : "unknown_320k_ms"] = large * 1000.0;
        }
    }
}
BENCHMARK(BM_ReadLinearity)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
