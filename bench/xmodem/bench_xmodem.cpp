// XMODEM speed: the CRC in bytes per second, and transfer throughput on a pseudo-terminal
// against lrzsz, with lrzsz talking to itself as the reference, all measured in one run.
//
// Each transfer is run with a small and a large file and only the difference counts, so
// start-up, handshake and lrzsz's own pause after the EOT drop out. Every set-up has the
// same shape: one end on a pseudo-terminal, socat, the other end on pipes; each of ours is
// compared with lrzsz in the same place.
//   ours -> rx:  xmodem_send on the terminal | socat | rx -c
//   reference:   sx on the terminal          | socat | rx -c
//   sx -> ours:  sx | socat | xmodem_receive on the terminal
//   reference:   sx | socat | rx -c on the terminal
#include "fd_link.hpp"
#include "test_support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

namespace {

namespace vt = velmora::test;
using velmora::xmodem::test::FdLink;
using namespace velmora::xmodem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

void BM_Crc16(benchmark::State& state) {
    const Bytes data = vt::random_bytes(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(crc16_xmodem(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(128)->Arg(1 << 20);

void BM_Checksum(benchmark::State& state) {
    const Bytes data = vt::random_bytes(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(checksum8(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Checksum)->Arg(1 << 20);

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void write_input(const vt::TempDir& dir, size_t size) {
    const Bytes data = vt::random_bytes(size, static_cast<uint32_t>(size));
    vt::write_file(dir / "in.bin", std::string(data.begin(), data.end()));
}

double ours_to_rx(size_t size) {
    vt::TempDir dir;
    const Bytes data = vt::random_bytes(size, static_cast<uint32_t>(size));
    std::atomic<bool> cancel{false};
    const auto t0 = Clock::now();
    vt::SocatExec peer(dir / "tty", {"rx", "-q", "-c", "out.bin"}, dir.path());
    FdLink link(peer.path());
    auto r = xmodem_send(link, data, cancel, {});
    const double t = seconds_since(t0);
    if (!r.ok()) throw std::runtime_error("send to rx: " + r.error().text());
    return t;
}

double sx_to_ours(size_t size) {
    vt::TempDir dir;
    write_input(dir, size);
    std::atomic<bool> cancel{false};
    const auto t0 = Clock::now();
    vt::SocatExec peer(dir / "tty", {"sx", "-q", "in.bin"}, dir.path());
    FdLink link(peer.path());
    auto r = xmodem_receive(link, cancel, {});
    const double t = seconds_since(t0);
    if (!r.ok()) throw std::runtime_error("receive from sx: " + r.error().text());
    return t;
}

// lrzsz with itself; `sx_on_terminal` puts sx on the terminal side (the place of our sender),
// otherwise rx is there (the place of our receiver).
double lrzsz_pair(size_t size, bool sx_on_terminal) {
    vt::TempDir dir;
    write_input(dir, size);
    const std::string terminal = ",pty,raw,echo=0", pipes = ",pipes";
    const auto t0 = Clock::now();
    vt::Child socat({"socat", "-b65536", "EXEC:sx -q in.bin" + (sx_on_terminal ? terminal : pipes),
                     "EXEC:rx -q -c out.bin" + (sx_on_terminal ? pipes : terminal)},
                    -1, -1, dir.path());
    if (socat.wait(std::chrono::minutes(2)) != 0) throw std::runtime_error("sx | rx failed");
    const double t = seconds_since(t0);
    if (std::filesystem::file_size(dir / "out.bin") < size)
        throw std::runtime_error("sx | rx lost data");
    return t;
}
double sx_to_rx_sx_on_terminal(size_t size) {
    return lrzsz_pair(size, true);
}
double sx_to_rx_rx_on_terminal(size_t size) {
    return lrzsz_pair(size, false);
}

// Bytes per second of the part of a transfer that grows with the file, one figure per
// iteration; the best is reported. Disturbances only ever slow a run down: the load of a
// shared machine, and lrzsz on a terminal now and then discarding a block that is already on
// its way and waiting seconds for it.
struct Rate {
    std::vector<double> rates;
    void add(double (*run)(size_t), size_t small, size_t large) {
        const double ts = run(small);
        const double tl = run(large);
        rates.push_back(tl > ts ? static_cast<double>(large - small) / (tl - ts) : 0);
    }
    double best() const {
        return rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
    }
};

void BM_XmodemThroughput(benchmark::State& state) {
    const size_t small = 64 * 1024;
    const size_t large = static_cast<size_t>(state.range(0));
    Rate send, send_reference, receive, receive_reference;
    try {
        for (auto _ : state) {
            // Interleaved, so a change in the machine's load hits all of them alike.
            send.add(ours_to_rx, small, large);
            send_reference.add(sx_to_rx_sx_on_terminal, small, large);
            receive.add(sx_to_ours, small, large);
            receive_reference.add(sx_to_rx_rx_on_terminal, small, large);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["ours_to_rx_Bps"] = send.best();
    state.counters["sx_to_rx_Bps(sx on pty)"] = send_reference.best();
    state.counters["send_ratio"] = send.best() / send_reference.best();
    state.counters["sx_to_ours_Bps"] = receive.best();
    state.counters["sx_to_rx_Bps(rx on pty)"] = receive_reference.best();
    state.counters["receive_ratio"] = receive.best() / receive_reference.best();
}
BENCHMARK(BM_XmodemThroughput)->Arg(2 << 20)->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
