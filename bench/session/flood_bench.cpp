// Sessions flooded at the highest rate a pseudo-terminal takes: each device side is fed
// random bytes by a thread of its own while the sessions are served as the frame loop serves
// them (one frame's event budget shared by all sessions, then the frame's wait of 30 ms).
// Arguments: sessions, seconds, recording (0 none, 1 every entry as "开始记录..." writes it,
// 2 the received bytes only), each session to a file of its own in a folder under /tmp.
// Reported:
//   ingest_MBps        bytes the sessions took per second
//   longest_frame_ms   the longest time one frame spent on the sessions' events and timers
//   peak_rss_growth_MiB the peak resident size above the size before the flood
//   rx_equals_written  1 when, after the flood, every session counted exactly the bytes its
//                      device wrote
// and with a recording:
//   record_MBps        bytes the recordings wrote to their files per second of the flood
//   record_dropped_MiB what the recordings' queues could not take (the disk fell behind)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "proc_status.hpp"
#include "session/session.hpp"
#include "session_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;
using velmora::bench::status_kib;

namespace {

constexpr auto frame_wait = 30ms;

void flood(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto flood_time = std::chrono::seconds(state.range(1));
    std::vector<std::unique_ptr<velmora::test::PtyPair>> ptys;
    std::vector<std::unique_ptr<Session>> sessions;
    for (size_t i = 0; i < n; ++i) {
        ptys.push_back(std::make_unique<velmora::test::PtyPair>());
        sessions.push_back(velmora::test::session_on(ptys.back()->port_path(), steady_clock()));
        if (!velmora::test::open_and_wait(*sessions.back())) {
            state.SkipWithError("a port did not open");
            return;
        }
    }
    const int record = static_cast<int>(state.range(2));
    std::unique_ptr<velmora::test::TempDir> record_dir;
    if (record != 0) {
        record_dir = std::make_unique<velmora::test::TempDir>();
        for (size_t i = 0; i < n; ++i) {
            // Built by appending, which GCC 12 does not mistake for an overlapping copy.
            std::string name = "s";
            name += std::to_string(i);
            name += ".log";
            if (!sessions[i]->start_recording(record_dir->path() / name, record == 1
                                                                             ? RecordMode::Entries
                                                                             : RecordMode::Raw)) {
                state.SkipWithError("a recording did not start");
                return;
            }
        }
    }
    const auto chunk = velmora::test::random_bytes(64 * 1024, 3);
    const std::string block(chunk.begin(), chunk.end());
    for (auto _ : state) {
        const long rss_before = status_kib("VmRSS:");
        std::atomic<bool> stop{false};
        std::vector<uint64_t> written(n, 0);
        std::vector<std::thread> devices;
        for (size_t i = 0; i < n; ++i)
            devices.emplace_back([&, i] {
                while (!stop.load()) {
                    ptys[i]->device_write(block);
                    written[i] += block.size();
                }
            });
        const auto share =
            std::chrono::nanoseconds(Session::frame_pump_budget) / static_cast<long>(n);
        std::chrono::nanoseconds longest{0};
        uint64_t rx_before = 0;
        for (auto& s : sessions) rx_before += s->rx_bytes();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < flood_time) {
            const auto t0 = std::chrono::steady_clock::now();
            for (auto& s : sessions) s->service(share);
            longest = std::max(longest, std::chrono::steady_clock::now() - t0);
            std::this_thread::sleep_for(frame_wait);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint64_t recorded = 0;
        for (auto& s : sessions) recorded += s->recording().size();
        uint64_t rx = 0;
        for (auto& s : sessions) rx += s->rx_bytes();
        stop.store(true);
        // Let the writers finish their last block, then take everything that is left.
        const auto all_taken = [&] {
            for (auto& s : sessions) s->drain_events();
            for (size_t i = 0; i < n; ++i)
                if (sessions[i]->rx_bytes() != written[i]) return false;
            return true;
        };
        bool all_equal = velmora::test::wait_until(all_taken, 20000ms);
        for (auto& d : devices) d.join();
        all_equal = all_equal && velmora::test::wait_until(all_taken, 20000ms);
        state.SetIterationTime(seconds);
        state.counters["ingest_MBps"] = static_cast<double>(rx - rx_before) / seconds / 1e6;
        state.counters["longest_frame_ms"] =
            std::chrono::duration<double, std::milli>(longest).count();
        state.counters["peak_rss_growth_MiB"] =
            static_cast<double>(status_kib("VmHWM:") - rss_before) / 1024.0;
        state.counters["rx_equals_written"] = all_equal ? 1 : 0;
        if (record != 0) {
            uint64_t dropped = 0;
            for (auto& s : sessions) dropped += s->recording().dropped();
            for (auto& s : sessions) s->stop_recording();
            state.counters["record_MBps"] = static_cast<double>(recorded) / seconds / 1e6;
            state.counters["record_dropped_MiB"] = static_cast<double>(dropped) / 1048576.0;
        }
    }
}
BENCHMARK(flood)
    ->Name("BM_FloodMaxRate")
    ->Args({1, 10, 0})
    ->Args({4, 10, 0})
    ->Args({4, 60, 0})
    ->Args({1, 10, 1})
    ->Args({4, 10, 1})
    ->Args({1, 10, 2})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
