// Time from the "关闭串口" click to the closed port when the device never reads, the session
// served as the frame loop serves it (a frame every 30 ms) and, after the click, polled
// every millisecond so the figure is the program's and not the frame pace's:
//
//   BM_CloseBehindTimedSend   a timed send of 2000 characters every 10 ms for 1 s before the
//                             click: the first write stalls, the rest queue behind it
//   BM_CloseWhilePolling      Modbus polling every 50 ms of a slave that never answers, for
//                             1 s before the click
//
// Each reports the median, lowest and highest of five closes, and how many bytes the close
// dropped. A close that has not happened 20 s after the click counts as 20 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "session/session.hpp"
#include "session_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;

namespace {

constexpr auto frame_wait = 30ms;
constexpr auto give_up = 20s;

enum class Load { TimedSend, Polling };

double close_once(Load load, uint64_t& dropped) {
    velmora::test::PtyPair pty;
    auto s = velmora::test::session_on(pty.port_path(), steady_clock());
    if (!velmora::test::open_and_wait(*s)) return -1;
    s->settings.newline = velmora::config::Newline::None;
    if (load == Load::TimedSend) {
        s->input.send_text.assign(2000, 'x');
        s->settings.auto_interval_ms = 10;
        s->settings.auto_send = true;
    } else {
        s->settings.mb_func_idx = 2;
        s->settings.mb_interval_ms = 50;
        s->modbus().set_polling(true);
    }
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 1s) {
        s->service();
        std::this_thread::sleep_for(frame_wait);
    }
    const uint64_t tx_before = s->tx_bytes();
    const auto click = std::chrono::steady_clock::now();
    s->open_or_close();
    while (s->is_open() && std::chrono::steady_clock::now() - click < give_up) {
        s->service();
        std::this_thread::sleep_for(1ms);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - click).count();
    dropped = tx_before - s->tx_bytes();
    return seconds;
}

void run_close(benchmark::State& state, Load load) {
    std::vector<double> ms;
    uint64_t dropped = 0;
    for (auto _ : state) {
        double s = close_once(load, dropped);
        if (s < 0) {
            state.SkipWithError("the port did not open");
            return;
        }
        ms.push_back(s * 1000.0);
        state.SetIterationTime(s);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
    state.counters["tx_dropped_bytes"] = static_cast<double>(dropped);
}

void BM_CloseBehindTimedSend(benchmark::State& st) {
    run_close(st, Load::TimedSend);
}
void BM_CloseWhilePolling(benchmark::State& st) {
    run_close(st, Load::Polling);
}
BENCHMARK(BM_CloseBehindTimedSend)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWhilePolling)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
