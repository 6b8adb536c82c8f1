// Rate of the two interval timers as the frame loop serves them: a session on a real
// pseudo-terminal, served once per frame for 10 s with the window's frame pacing (a wait of
// the frame interval after each frame), timed send and batch send each at 100 ms. Reported as
// sends per second and the ratio to the rate the user set (1.0 when the average interval is
// the one chosen).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "session/session.hpp"
#include "session_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;

namespace {

constexpr auto frame_wait = 30ms; // the window asks for the next frame within 30 ms
constexpr auto measured = 10s;
constexpr uint64_t interval_ms = 100;

enum class Timer { Timed, Batch };

void run_timer(benchmark::State& state, Timer timer) {
    velmora::test::PtyPair pty;
    auto s = velmora::test::session_on(pty.port_path(), steady_clock());
    if (!velmora::test::open_and_wait(*s)) {
        state.SkipWithError(("port did not open: " + s->status()).c_str());
        return;
    }
    s->settings.newline = velmora::config::Newline::None;
    double per_second = 0;
    for (auto _ : state) {
        if (timer == Timer::Timed) {
            s->input.send_text.assign(1, 'T'); // not = "T": GCC 12 warns falsely at -O3
            s->settings.auto_interval_ms = interval_ms;
            s->settings.auto_send = true;
            // Off since the last run, the timer is behind: its first send goes out at once, and
            // the sends measured are those of the schedule that starts with it.
            s->automation().timed_send_tick();
            if (pty.device_read(1, 5000ms).size() != 1) {
                state.SkipWithError("the device did not get the first send");
                return;
            }
        }
        const uint64_t before = s->tx_bytes();
        if (timer == Timer::Batch) {
            s->settings.batch_interval_ms = interval_ms;
            s->input.batch_text.clear();
            for (int i = 0; i < 1000; ++i) s->input.batch_text += "B\n";
            s->automation().start_batch();
        }
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < measured) {
            s->service();
            std::this_thread::sleep_for(frame_wait);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s->settings.auto_send = false;
        s->automation().stop_batch();
        const uint64_t sends = s->tx_bytes() - before; // one byte per send
        // Everything counted also reached the device.
        if (pty.device_read(sends, 5000ms).size() != sends) {
            state.SkipWithError("the device did not get every send");
            return;
        }
        per_second = static_cast<double>(sends) / seconds;
    }
    state.counters["sends_per_s"] = per_second;
    state.counters["of_set_rate"] = per_second / (1000.0 / interval_ms);
}

void BM_TimedSend100ms(benchmark::State& st) {
    run_timer(st, Timer::Timed);
}
void BM_BatchSend100ms(benchmark::State& st) {
    run_timer(st, Timer::Batch);
}
BENCHMARK(BM_TimedSend100ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BatchSend100ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
