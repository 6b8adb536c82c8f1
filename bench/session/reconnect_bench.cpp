// What a session costs while nothing happens on its port: an idle open port beside a port
// that stays away while "断线自动重连" waits for it (a socat pair ended and never started
// again). The frame loop is asleep meanwhile; the session is served once a second, as a
// wake for the window would. Arguments: 0 the idle open port, 1 the port that stays away;
// seconds measured. Reported:
//   cpu_ms_per_s   the process's processor time (all threads) per second of wall time
//   waiting        1 when the session was waiting for its port all the time (argument 1)
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "session/session.hpp"
#include "session_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;

namespace {

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void quiet_port(benchmark::State& state) {
    const bool away = state.range(0) == 1;
    const auto seconds = std::chrono::seconds(state.range(1));
    velmora::test::TempDir dir;
    velmora::test::SocatPair pair(dir.path());
    auto s = velmora::test::session_on(pair.a(), steady_clock());
    if (!velmora::test::open_and_wait(*s)) {
        state.SkipWithError("the port did not open");
        return;
    }
    if (away) {
        pair.end();
        if (!velmora::test::wait_until([&] {
                s->service();
                return s->is_waiting();
            })) {
            state.SkipWithError("the lost port was not waited for");
            return;
        }
    }
    for (auto _ : state) {
        bool waiting = true;
        const double cpu0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < seconds) {
            std::this_thread::sleep_for(1s);
            s->service();
            waiting = waiting && s->is_waiting();
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_s"] = (process_cpu_seconds() - cpu0) * 1000.0 / wall;
        state.counters["waiting"] = away && waiting ? 1 : 0;
    }
}
BENCHMARK(quiet_port)
    ->Name("BM_QuietPortCpu")
    ->Args({0, 10})
    ->Args({1, 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
