// Network ports through the worker, against the same through a pseudo-terminal, on loopback.
//
// TcpIngest: bytes/s that reach the event queue from a local TCP peer writing as fast as it
// can, against the same volume fed into a pseudo-terminal in the same run (counter `ratio` =
// median of TCP / pseudo-terminal over the iterations, with its range; goal: at least 1).
// ConnectSetup: Port::open of tcp:// to a listener, and of rfc2217:// to ser2net with its
// negotiation and the confirmation of the line settings (microseconds per open).
// IdleCpu: CPU time of the worker thread's process while it holds an idle open port for two
// seconds: tcp:// against a pseudo-terminal (counter `ratio`; goal: at most 1).
#include "serial/net_connect.hpp"
#include "serial/port.hpp"
#include "serial/port_net.hpp"
#include "serial/worker.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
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

constexpr size_t volume = 32u << 20;

// The network kinds, as the program registers them at start-up.
const bool kinds_registered = (register_network_port_kinds(), true);

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A listener on a loopback port the system picked.
struct Listener {
    net::Socket socket;
    uint16_t port = 0;
    Listener() {
        (void)net::ensure_started();
        auto at = net::resolve_numeric("127.0.0.1", 0, net::SocketType::Stream, true);
        auto s = net::open_socket(at.value().front().family(), net::SocketType::Stream);
        if (!s || !net::bind_socket(s.value(), at.value().front(), false) ||
            !net::listen_socket(s.value()))
            throw std::runtime_error("no listener");
        socket = std::move(s.value());
        const std::string text = net::endpoint_text(net::local_endpoint(socket).value());
        port = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
    }
    net::Socket accept_one() {
        for (;;) {
            (void)net::wait_ready(socket, false, nullptr, 1000ms);
            auto s = net::accept_socket(socket, nullptr);
            if (s) return std::move(s.value());
        }
    }
};

void wait_opened(WorkerLink& link) {
    const auto give_up = Clock::now() + 10s;
    while (Clock::now() < give_up) {
        auto e = link.try_next_event();
        if (e && std::holds_alternative<OpenedEvent>(*e)) return;
        if (e && std::holds_alternative<ErrorEvent>(*e))
            throw std::runtime_error(std::get<ErrorEvent>(*e).text());
        std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no opening");
}

// Takes port data events until `total` bytes came; bytes/s from `start`.
double take_all(WorkerLink& link, Clock::time_point start, size_t total) {
    size_t got = 0;
    while (got < total) {
        auto e = link.try_next_event();
        if (!e) {
            std::this_thread::yield();
            continue;
        }
        if (auto* d = std::get_if<PortDataEvent>(&*e)) got += d->bytes.size();
    }
    return static_cast<double>(got) / std::chrono::duration<double>(Clock::now() - start).count();
}

double pty_rate() {
    PtyPair pty;
    WorkerLink link = start_worker();
    link.send(OpenCommand{pty.port_path(), 115200});
    wait_opened(link);
    auto start = Clock::now();
    std::thread feeder([&] {
        std::vector<uint8_t> chunk(65536, 0x55);
        size_t done = 0;
        while (done < volume) {
            ssize_t n =
                ::write(pty.device_fd(), chunk.data(), std::min(chunk.size(), volume - done));
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    });
    double rate = take_all(link, start, volume);
    feeder.join();
    return rate;
}

double tcp_rate() {
    Listener listener;
    WorkerLink link = start_worker();
    link.send(OpenCommand{"tcp://127.0.0.1:" + std::to_string(listener.port), 115200});
    net::Socket peer = listener.accept_one();
    wait_opened(link);
    auto start = Clock::now();
    std::thread feeder([&] {
        std::vector<uint8_t> chunk(65536, 0x55);
        size_t done = 0;
        while (done < volume) {
            auto sent = net::send_some(
                peer,
                std::span<const uint8_t>(chunk.data(), std::min(chunk.size(), volume - done)));
            if (sent) {
                done += sent.value();
                continue;
            }
            if (sent.error().kind != PortErrorKind::WouldBlock) return;
            (void)net::wait_ready(peer, true, nullptr, 100ms);
        }
    });
    double rate = take_all(link, start, volume);
    feeder.join();
    return rate;
}

void TcpIngest(benchmark::State& state) {
    std::vector<double> pty, tcp, ratio;
    for (auto _ : state) {
        pty.push_back(pty_rate());
        tcp.push_back(tcp_rate());
        ratio.push_back(tcp.back() / pty.back());
    }
    state.counters["pty_MBps"] = median_of(pty) / 1e6;
    state.counters["tcp_MBps"] = median_of(tcp) / 1e6;
    state.counters["ratio"] = median_of(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
}
BENCHMARK(TcpIngest)->Unit(benchmark::kMillisecond)->Iterations(7);

void ConnectSetupTcp(benchmark::State& state) {
    Listener listener;
    const std::string name = "tcp://127.0.0.1:" + std::to_string(listener.port);
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        auto port = Port::open(name, PortSettings{}, 20ms);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!port) throw std::runtime_error(port.error().text);
        state.PauseTiming();
        (void)listener.accept_one();
        state.ResumeTiming();
    }
    state.counters["median_us"] = median_of(samples);
}
BENCHMARK(ConnectSetupTcp)->Unit(benchmark::kMicrosecond)->Iterations(200);

// ser2net in telnet(rfc2217) mode on a pseudo-terminal, as in the tests.
void ConnectSetupRfc2217(benchmark::State& state) {
    if (!velmora::test::have_program("ser2net")) {
        state.SkipWithError("ser2net is missing");
        return;
    }
    velmora::test::TempDir dir;
    PtyPair pty;
    uint16_t port = Listener().port; // free once the listener is gone
    velmora::test::write_file(dir / "s.yaml",
                              "connection: &c1\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                  std::to_string(port) + "\n  connector: serialdev," +
                                  pty.port_path() + ",115200n81,local\n");
    velmora::test::Child server(
        {"ser2net", "-n", "-u", "-c", (dir / "s.yaml").string(), "-P", (dir / "s.pid").string()});
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(port);
    velmora::test::wait_until([&] { return Port::open(name, PortSettings{}, 20ms).ok(); }, 5000ms);
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        auto opened = Port::open(name, PortSettings{9600}, 20ms);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!opened) {
            state.SkipWithError(opened.error().text.c_str());
            return;
        }
    }
    state.counters["median_us"] = median_of(samples);
}
BENCHMARK(ConnectSetupRfc2217)->Unit(benchmark::kMicrosecond)->Iterations(30);

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds per second of the process while a worker holds the port open and idle.
double idle_cpu(const std::string& name, const std::function<void()>& accept) {
    WorkerLink link = start_worker();
    link.send(OpenCommand{name, 115200});
    if (accept) accept();
    wait_opened(link);
    std::this_thread::sleep_for(200ms);
    const double cpu = process_cpu_seconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(2s);
    const double spent = process_cpu_seconds() - cpu;
    return spent / std::chrono::duration<double>(Clock::now() - start).count();
}

void IdleCpu(benchmark::State& state) {
    std::vector<double> pty, tcp, ratio;
    for (auto _ : state) {
        PtyPair p;
        pty.push_back(idle_cpu(p.port_path(), {}));
        Listener listener;
        net::Socket peer;
        tcp.push_back(idle_cpu("tcp://127.0.0.1:" + std::to_string(listener.port),
                               [&] { peer = listener.accept_one(); }));
        ratio.push_back(tcp.back() / pty.back());
    }
    state.counters["pty_cpu_pct"] = median_of(pty) * 100;
    state.counters["tcp_cpu_pct"] = median_of(tcp) * 100;
    state.counters["ratio"] = median_of(ratio);
}
BENCHMARK(IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
