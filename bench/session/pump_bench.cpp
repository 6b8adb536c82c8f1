// Ingest rate of the whole road of received bytes: a device writes 26-byte text lines into a
// pseudo-terminal as fast as it takes them, the session's worker reads them, and the session
// applies its events as fast as it can (no frame pacing), all features on: Monitor log, Debug
// lines with numbers, plot. Reported as bytes per second (MB/s in the counters) once every
// byte has been counted. /ascii: ASCII lines in a UTF-8 session; /chinese_utf8 and
// /chinese_gb18030: the same Chinese lines in the session's encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "session/session.hpp"
#include "session_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;

namespace {

constexpr size_t total = 64u << 20;

void BM_PumpFromThePort(benchmark::State& state, int text) {
    velmora::test::PtyPair pty;
    auto s = velmora::test::session_on(pty.port_path(), steady_clock());
    if (!velmora::test::open_and_wait(*s)) {
        state.SkipWithError("the port did not open");
        return;
    }
    s->settings.dbg_parse = true;
    s->settings.show_plot = true;
    if (text == 2) s->settings.encoding = velmora::text::Encoding::Gb18030;
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i) {
        char buf[96];
        if (text == 0)
            std::snprintf(buf, sizeof buf, "t=%05d,v1=3.14,v2=-2.5\r\n", i % 100000);
        else if (text == 1)
            std::snprintf(buf, sizeof buf, "温度=%05d 值=3.14 正常\r\n", i % 100000);
        else // the same characters in GB18030
            std::snprintf(buf, sizeof buf,
                          "\xCE\xC2\xB6\xC8=%05d \xD6\xB5=3.14 \xD5\xFD\xB3\xA3\r\n", i % 100000);
        lines += buf;
    }
    for (auto _ : state) {
        const uint64_t before = s->rx_bytes();
        std::thread device([&] {
            for (size_t sent = 0; sent < total; sent += lines.size()) pty.device_write(lines);
        });
        const auto start = std::chrono::steady_clock::now();
        while (s->rx_bytes() - before < total) s->drain_events();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        device.join();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK_CAPTURE(BM_PumpFromThePort, ascii, 0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PumpFromThePort, chinese_utf8, 1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PumpFromThePort, chinese_gb18030, 2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
