// How well the worker passes a pseudo-terminal's bytes on as events.
//
// WorkerForwarding: bytes/s that reach the event queue while a feeder writes into the device
// side as fast as it takes them, against a plain poll/read loop on an identical link in the
// same run (counter `ratio` = median of worker / plain over the iterations, with its range).
// OneByteLatency: from a device write of one byte to its event being taken from the queue,
// with the worker idle on an open port (counters in microseconds).
#include "serial/worker.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace velmora::serial;
using velmora::test::PtyPair;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Writes `total` bytes into the device side as fast as the terminal accepts them.
std::thread feed(int fd, size_t total) {
    return std::thread([fd, total] {
        std::vector<uint8_t> chunk(65536, 0x55);
        size_t done = 0;
        while (done < total) {
            ssize_t n = ::write(fd, chunk.data(), std::min(chunk.size(), total - done));
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    });
}

constexpr size_t volume = 32u << 20;

double plain_read_rate() {
    PtyPair pty;
    int fd = ::open(pty.port_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::vector<uint8_t> buf(4096);
    auto start = Clock::now();
    auto feeder = feed(pty.device_fd(), volume);
    size_t got = 0;
    while (got < volume) {
        struct pollfd p {
            fd, POLLIN, 0
        };
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) got += static_cast<size_t>(n);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    feeder.join();
    ::close(fd);
    return static_cast<double>(got) / seconds;
}

double worker_rate() {
    PtyPair pty;
    WorkerLink link = start_worker();
    link.send(OpenCommand{pty.port_path(), 115200});
    while (true) {
        auto e = link.try_next_event();
        if (e && std::holds_alternative<OpenedEvent>(*e)) break;
        if (e) throw std::runtime_error("open failed");
        std::this_thread::sleep_for(1ms);
    }
    auto start = Clock::now();
    auto feeder = feed(pty.device_fd(), volume);
    size_t got = 0;
    while (got < volume) {
        auto e = link.try_next_event();
        if (!e) {
            std::this_thread::yield();
            continue;
        }
        if (auto* d = std::get_if<PortDataEvent>(&*e)) got += d->bytes.size();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    feeder.join();
    return static_cast<double>(got) / seconds;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration runs both loops back to back and keeps their ratio; the median of those
// ratios stands up to a host whose speed drifts between runs far better than one ratio of
// sums does.
void WorkerForwarding(benchmark::State& state) {
    std::vector<double> plain, worker, ratio;
    for (auto _ : state) {
        plain.push_back(plain_read_rate());
        worker.push_back(worker_rate());
        ratio.push_back(worker.back() / plain.back());
    }
    state.counters["plain_MBps"] = median_of(plain) / 1e6;
    state.counters["worker_MBps"] = median_of(worker) / 1e6;
    state.counters["ratio"] = median_of(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
}
BENCHMARK(WorkerForwarding)->Unit(benchmark::kMillisecond)->Iterations(9);

void OneByteLatency(benchmark::State& state) {
    PtyPair pty;
    WorkerLink link = start_worker();
    link.send(OpenCommand{pty.port_path(), 115200});
    while (true) {
        auto e = link.try_next_event();
        if (e && std::holds_alternative<OpenedEvent>(*e)) break;
        std::this_thread::sleep_for(1ms);
    }
    std::vector<double> samples;
    uint8_t byte = 'x';
    for (auto _ : state) {
        // Let the worker settle into its read wait, at a varying point of it.
        std::this_thread::sleep_for(
            std::chrono::microseconds(3000 + (samples.size() * 1237) % 20000));
        auto start = Clock::now();
        if (::write(pty.device_fd(), &byte, 1) != 1) break;
        while (true) {
            auto e = link.try_next_event();
            if (e && std::holds_alternative<PortDataEvent>(*e)) break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
    }
}
BENCHMARK(OneByteLatency)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
