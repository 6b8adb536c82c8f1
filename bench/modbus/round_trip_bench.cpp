// One Modbus read of 10 holding registers, from the session's send to the decoded result,
// through the real worker and a real libmodbus RTU slave.
//
// The worker's port and the slave's port are two pseudo-terminals; this program relays the
// bytes between their master sides and notes when the request has passed (request written)
// and when the last byte of the answer has been handed on (last response byte). So each
// round trip splits into
//   line_ms    request written -> last response byte (the slave and the relay),
//   tail_ms    last response byte -> result in the session (the silent read that ends the
//              answer, then the event and the decoding),
//   total_ms   send -> result,
// and the program's own share is total - line - one silent read, where the silent read is a
// 20 ms poll() on an idle pseudo-terminal measured in the same run. Counters are medians.
//
// The share splits in two: to_request_written_ms, the wait until the worker takes the command
// (it takes commands between reads of up to 20 ms, so this is up to one read: the whole read
// when sends follow answers back to back, Arg 0; anywhere in it for sends at random moments,
// Arg 1), and own_after_answer_ms = tail - silent read, the program's work on the answer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "session/session.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velmora::test::PtyPair;

// The libmodbus slave on `device`, started and waited for until it says "ready".
class Slave {
  public:
    explicit Slave(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], 1);
            ::execl(VELMORA_MODBUS_SLAVE, VELMORA_MODBUS_SLAVE, device.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string said;
        auto end = Clock::now() + 10s;
        while (said.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p{ready[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            ssize_t n = ::read(ready[0], buf, sizeof buf);
            if (n <= 0) break;
            said.append(buf, static_cast<size_t>(n));
        }
        ::close(ready[0]);
        if (said != "ready\n") throw std::runtime_error("the slave did not start");
    }
    ~Slave() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

// Forwards bytes between the two master sides and time-stamps the request and the answer.
class Relay {
  public:
    Relay(int worker_side, int slave_side, size_t request_size, size_t response_size)
        : worker_(worker_side), slave_(slave_side), request_size_(request_size),
          response_size_(response_size), thread_([this] { run(); }) {}
    ~Relay() {
        stop_ = true;
        thread_.join();
    }

    // Starts counting a new exchange.
    void arm() {
        request_seen_ = 0;
        response_seen_ = 0;
        request_done_ = Clock::time_point{};
        response_done_ = Clock::time_point{};
    }
    Clock::time_point request_written() const { return request_done_.load(); }
    Clock::time_point last_response_byte() const { return response_done_.load(); }

  private:
    void run() {
        std::vector<uint8_t> buf(512);
        while (!stop_) {
            pollfd p[2] = {{worker_, POLLIN, 0}, {slave_, POLLIN, 0}};
            if (::poll(p, 2, 10) <= 0) continue;
            if (p[0].revents & POLLIN) {
                ssize_t n = ::read(worker_, buf.data(), buf.size());
                if (n > 0) {
                    request_seen_ += static_cast<size_t>(n);
                    if (request_seen_ >= request_size_ &&
                        request_done_.load() == Clock::time_point{})
                        request_done_ = Clock::now();
                    write_all(slave_, buf.data(), static_cast<size_t>(n));
                }
            }
            if (p[1].revents & POLLIN) {
                ssize_t n = ::read(slave_, buf.data(), buf.size());
                if (n > 0) {
                    write_all(worker_, buf.data(), static_cast<size_t>(n));
                    response_seen_ += static_cast<size_t>(n);
                    if (response_seen_ >= response_size_ &&
                        response_done_.load() == Clock::time_point{})
                        response_done_ = Clock::now();
                }
            }
        }
    }
    static void write_all(int fd, const uint8_t* data, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd, data, n);
            if (w > 0) {
                data += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            }
        }
    }

    int worker_, slave_;
    size_t request_size_, response_size_;
    std::atomic<size_t> request_seen_{0}, response_seen_{0};
    std::atomic<Clock::time_point> request_done_{}, response_done_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What one silent 20 ms read costs here: poll() on an idle pseudo-terminal.
double silent_read_ms() {
    PtyPair idle;
    int fd = ::open(idle.port_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::vector<double> samples;
    for (int i = 0; i < 25; ++i) {
        pollfd p{fd, POLLIN, 0};
        auto start = Clock::now();
        ::poll(&p, 1, 20);
        samples.push_back(ms(Clock::now() - start));
    }
    ::close(fd);
    return median(samples);
}

void ModbusRoundTrip(benchmark::State& state) {
    using velmora::session::Session;
    using velmora::session::SessionContext;
    PtyPair worker_pty, slave_pty;
    Slave slave(slave_pty.port_path());
    // Read of 10 registers: 8-byte request, answer 1 + 1 + 1 + 20 + 2 = 25 bytes.
    Relay relay(worker_pty.device_fd(), slave_pty.device_fd(), 8, 25);

    std::string port = worker_pty.port_path();
    Session s(0, SessionContext{&velmora::session::steady_clock(),
                                [port] { return std::vector<std::string>{port}; }});
    s.open_or_close();
    auto until = Clock::now() + 5s;
    while (!s.is_open() && Clock::now() < until) {
        s.drain_events();
        std::this_thread::sleep_for(1ms);
    }
    if (!s.is_open()) {
        state.SkipWithError("the port did not open");
        return;
    }
    s.settings.mb_slave = 1;
    s.settings.mb_func_idx = 2; // read holding registers
    s.settings.mb_addr = 0;
    s.settings.mb_qty = 10;

    // Arg 1: each send comes at a random moment, as a frame would, instead of right after the
    // previous answer (the pause is outside the timed span).
    const bool random_phase = state.range(0) == 1;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause_us(0, 25'000);
    std::vector<double> total, line, tail, before_write;
    for (auto _ : state) {
        if (random_phase) std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        relay.arm();
        const uint64_t answers = s.modbus().answers();
        auto start = Clock::now();
        s.modbus().send_request();
        while (s.modbus().answers() == answers) {
            s.drain_events();
            if (Clock::now() - start > 2s) break;
        }
        auto done = Clock::now();
        if (s.modbus().last_result_failed() || s.modbus().answers() == answers ||
            s.status_error()) {
            state.SkipWithError(
                ("no good answer: " + s.modbus().last_result() + s.status()).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        total.push_back(ms(done - start));
        line.push_back(ms(relay.last_response_byte() - relay.request_written()));
        tail.push_back(ms(done - relay.last_response_byte()));
        before_write.push_back(ms(relay.request_written() - start));
    }
    double silent = silent_read_ms();
    std::vector<double> own, own_after_answer;
    for (size_t i = 0; i < total.size(); ++i) {
        own.push_back(total[i] - line[i] - silent);
        own_after_answer.push_back(tail[i] - silent);
    }
    state.counters["total_ms"] = median(total);
    state.counters["line_ms"] = median(line);
    state.counters["tail_ms"] = median(tail);
    state.counters["to_request_written_ms"] = median(before_write);
    state.counters["silent_read_ms"] = silent;
    state.counters["own_share_ms"] = median(own);
    state.counters["own_after_answer_ms"] = median(own_after_answer);
}

} // namespace

BENCHMARK(ModbusRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
