// Ingest rate of the event pump: 4096-byte port data events of 26-byte text lines through a
// session whose two logs are already full, reported as bytes per second (MB/s in the
// counters). BM_IngestChinese/<encoding>: the same with every feature on for lines of Chinese
// text, in UTF-8 and in GB18030 (the session in that encoding), the cost of decoding it. The last
// benchmark reports the resident size of one session whose logs are full of the longest possible
// lines.
#include <benchmark/benchmark.h>

#include <string>

#include "proc_status.hpp"
#include "session/session.hpp"

using namespace velmora::session;
using velmora::bench::status_kib;

namespace {

std::vector<uint8_t> make_chunk() {
    std::string lines;
    int i = 0;
    while (lines.size() < 4096 * 4) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "t=%05d,v1=3.14,v2=-2.5\r\n", i++ % 100000);
        lines += buf;
    }
    return std::vector<uint8_t>(lines.begin(), lines.begin() + 4096 * 4);
}

void fill_logs(Session& s) {
    for (size_t i = 0; i < Log::max_entries; ++i) {
        s.log().append_monitor(LogKind::RX, "filler line of the Monitor log");
        s.log().append_debug(LogKind::RX, "filler line of the Debug log");
    }
}

// Lines of Chinese text with numbers, 4096 * 4 bytes of them, in UTF-8 or GB18030.
std::vector<uint8_t> make_chinese_chunk(bool gb18030) {
    std::string lines;
    for (int i = 0; lines.size() < 4096 * 4; ++i) {
        char buf[96];
        if (gb18030) // 温度 CE C2 B6 C8, 值 D6 B5, 正常 D5 FD B3 A3
            std::snprintf(buf, sizeof buf,
                          "\xCE\xC2\xB6\xC8=%05d \xD6\xB5=3.14 \xD5\xFD\xB3\xA3\r\n", i % 100000);
        else
            std::snprintf(buf, sizeof buf, "温度=%05d 值=3.14 正常\r\n", i % 100000);
        lines += buf;
    }
    return std::vector<uint8_t>(lines.begin(), lines.begin() + 4096 * 4);
}

void BM_IngestChinese(benchmark::State& state, velmora::text::Encoding encoding) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    fill_logs(s);
    s.settings.show_plot = true;
    s.settings.dbg_parse = true;
    s.settings.encoding = encoding;
    auto data = make_chinese_chunk(encoding == velmora::text::Encoding::Gb18030);
    size_t off = 0;
    for (auto _ : state) {
        s.on_received(std::span<const uint8_t>(data.data() + off, 4096));
        off = (off + 4096) % data.size();
        clock.advance(std::chrono::microseconds(50));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK_CAPTURE(BM_IngestChinese, utf8, velmora::text::Encoding::Utf8)
    ->Iterations(16384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IngestChinese, gb18030, velmora::text::Encoding::Gb18030)
    ->Iterations(16384)
    ->Unit(benchmark::kMillisecond);

enum Features { All, MonitorOnly, Hex };

void ingest(benchmark::State& state, Features f) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    fill_logs(s);
    s.settings.show_plot = f != MonitorOnly;
    s.settings.dbg_parse = f != MonitorOnly;
    s.settings.hex_mode = f == Hex;
    s.settings.dbg_hex = f == Hex;
    auto data = make_chunk();
    size_t off = 0;
    for (auto _ : state) {
        s.on_received(std::span<const uint8_t>(data.data() + off, 4096));
        off = (off + 4096) % data.size();
        clock.advance(std::chrono::microseconds(50));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

void BM_IngestAllFeatures(benchmark::State& st) {
    ingest(st, All);
}
void BM_IngestMonitorLogOnly(benchmark::State& st) {
    ingest(st, MonitorOnly);
}
void BM_IngestHexDisplay(benchmark::State& st) {
    ingest(st, Hex);
}
// 64 MB per run at least: 16384 events of 4096 bytes.
BENCHMARK(BM_IngestAllFeatures)->Iterations(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IngestMonitorLogOnly)->Iterations(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IngestHexDisplay)->Iterations(16384)->Unit(benchmark::kMillisecond);

void BM_MemoryFullSession(benchmark::State& state) {
    for (auto _ : state) {
        long before = status_kib("VmRSS:");
        ManualClock clock;
        auto s = std::make_unique<Session>(0, SessionContext{&clock, {}});
        std::vector<uint8_t> line(4097, 'x');
        line.push_back('\n');
        for (size_t i = 0; i < Log::max_entries + 10; ++i) s->on_received(line);
        long after = status_kib("VmRSS:");
        state.counters["session_MiB"] = static_cast<double>(after - before) / 1024.0;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MemoryFullSession)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
