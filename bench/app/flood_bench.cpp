// The window under data, each case under Xvfb with Mesa's software renderer, in one run.
//
//   BM_GlyphFrameGaps/fresh      300 random bytes every 250 ms for 10 s into a Monitor session,
//                                straight after start-up; the real window loop in this process
//   BM_GlyphFrameGaps/after_cjk  the same once 20,000 distinct CJK characters have been shown
//   BM_FloodFrameGaps/sessions:N N sessions, each fed random bytes as fast as the pseudo-
//                                terminal takes them (blocking writes, like `cat /dev/urandom`)
//                                for VELMORA_FLOOD_SECONDS (default 60); then the feeding stops
//                                and the RX counters must reach the bytes written
//     counters: longest_gap_ms and gaps_over_50ms_ms (the time between frames, summed over the
//     gaps longer than 50 ms), frames, peak_rss_mb (of this process), rx_equals_written,
//     drain_s (from the end of the feeding to equal counters), feed_mb_per_s
//   BM_PlotFlood/<feed>          one Monitor session showing "数据波形", its port fed as fast
//                                as the pseudo-terminal takes it for VELMORA_FLOOD_SECONDS:
//                                random bytes, or lines of 10,000 numbers each; meanwhile
//                                "分别缩放" is clicked through the window system every 0.5 s
//                                (.../numbers_10000_log_view: the same lines with the log
//                                shown, and "十六进制显示" clicked)
//     counters: as BM_FloodFrameGaps, and click_ms_max / click_ms_median (from the start of
//     the click, xdotool's own start-up included, to the end of the frame that shows it),
//     clicks, channels and points held at the end
//   BM_IdleCpu/<peer>_<logs>     the real executable with its port open and nothing arriving,
//                                in each view (Debug; Monitor's log, plot, Modbus master and
//                                terminal),
//                                logs empty or full (5000 short lines; 4096-byte Monitor rows),
//                                beside GTKTerm (with the modem-line shim) with the same data
//   BM_TerminalCat               10 MB of text `cat` into a Monitor session showing "终端"
//     counters: terminal_mb_per_s (until all is counted and run through the terminal), the
//     frame gaps and memory as above, history_lines
//   BM_CloseUnderFlood           the real executable, its port flooded with random bytes at
//                                the highest rate for 10 s, then closed as the window manager
//                                closes it while the flood goes on
//     counters: close_to_exit_ms (from the close request to the end of the process),
//     exit_status, rss_mb_at_close
//   BM_PacedCpu/<peer>/<kB/s>    a paced stream of text lines for 10 s into the real executable
//                                in each mode and the plot view, GTKTerm (with the modem-line
//                                shim) and `cat`
//     counters: cpu_percent (of one core, the program's process) and xvfb_cpu_percent (what the
//     X server spent meanwhile, which is where an X11 client's own drawing partly goes), and
//     main_thread_cpu_percent (the program's first thread: the window's, the rest being the
//     serial workers' and the toolkit's); the idle cases count the same, measured once the
//     program has worked through what it was sent (settle_s: how long that took after the
//     filling and four seconds)
//
//   BM_Ingest/<peer>/<text>      20 MB of 26-byte numbered lines written into the pseudo-
//                                terminal as fast as the peer takes them: the real executable
//                                with every feature on (Debug lines with their numbers, the
//                                plot parsing, ANSI colours) in the Debug view, the Monitor log
//                                and the plot view, beside GTKTerm (with the modem-line shim)
//                                and `cat`; <text> ascii (a UTF-8 session), or the same Chinese
//                                lines in UTF-8 or in GB18030 (a session in that encoding)
//     counters: mb_per_s (20 MB over the time the writes took: the pseudo-terminal holds only a
//     few kB, so the writes end when the peer has read nearly all), rx_mb (what the program
//     counted at the end, when it still runs), still_running, rss_mb
//
// The machine is shared: compare figures of one run, not across runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/ui.hpp"
#include "app/window.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "proc_stats.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

test::VirtualDisplay& display() {
    static test::VirtualDisplay d;
    return d;
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A configuration folder with one session per port, all in `mode` (and in Monitor mode
// showing `view`, "Log", "Plot" or "Modbus"), plot parsing on for the plot, or as asked.
struct Home {
    test::TempDir dir;
    config::AppConfig cfg;
    Home(const std::vector<std::string>& ports, config::SessionMode mode,
         const std::string& view = "Log", std::optional<bool> plot_parsing = std::nullopt,
         text::Encoding encoding = text::Encoding::Utf8, bool numbers = false) {
        for (const auto& p : ports) {
            config::SessionConfig s;
            s.port = p;
            s.mode = mode;
            s.tab_str = view;
            s.show_plot = plot_parsing.value_or(view == "Plot");
            s.encoding = encoding;
            s.dbg_parse = numbers;
            cfg.sessions.push_back(s);
        }
        const std::string h = dir.path().string();
        (void)config::save_config(cfg, [h](std::string_view name) -> std::optional<std::string> {
            if (name == "APPDATA" || name == "HOME" || name == "USERPROFILE") return h;
            return std::nullopt;
        });
    }
    std::string path() const { return dir.path().string(); }
};

// Writes all of `data` to `fd`, waiting at most `limit` in all; false when it could not.
bool write_all(int fd, const char* data, size_t n, std::chrono::milliseconds limit = 10000ms) {
    const auto end = Clock::now() + limit;
    while (n > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) {
            if (Clock::now() > end) return false;
            continue;
        }
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string random_text(size_t n, uint32_t seed) {
    auto bytes = test::random_bytes(n, seed);
    return std::string(bytes.begin(), bytes.end());
}

void reset_peak_rss() {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return;
    (void)!::write(fd, "5", 1);
    ::close(fd);
}

// Frame start times of a window loop, and what they say about gaps.
struct Frames {
    std::vector<double> at;
    double longest() const {
        double m = 0;
        for (size_t i = 1; i < at.size(); ++i) m = std::max(m, at[i] - at[i - 1]);
        return m;
    }
    double over(double limit) const {
        double sum = 0;
        for (size_t i = 1; i < at.size(); ++i)
            if (at[i] - at[i - 1] > limit) sum += at[i] - at[i - 1];
        return sum;
    }
};

void set_program_env(const Home& home) {
    ::setenv("DISPLAY", display().name().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("APPDATA", home.path().c_str(), 1);
    ::setenv("USERPROFILE", home.path().c_str(), 1);
}

// The phases of an in-process run: the feeder moves them on, the window loop watches.
enum Phase { Opening, Warming, Measuring, Draining, Done };

struct Run {
    std::atomic<int> phase{Opening};
    std::atomic<bool> fonts_settled{false};
    std::vector<std::atomic<uint64_t>> written;
    Frames frames;
    Clock::time_point start = Clock::now();
    Clock::time_point drain_start;
    double drain_s = -1;
    bool equal = false;
    bool asked = false;
    explicit Run(size_t sessions) : written(sessions) {}

    // The per-frame hook: opens the ports, records frame starts while measuring, and ends the
    // loop once the counters match after the feeding (or after two minutes of draining).
    bool after_frame(session::AppState& state) {
        const double now = since(start);
        if (phase == Opening) {
            if (!asked) {
                for (auto& s : state.sessions) s->open_or_close();
                asked = true;
            }
            bool all = true;
            for (auto& s : state.sessions) all = all && s->is_open();
            if (all) phase = Warming;
            if (now > 20) phase = Done; // the ports did not open
        }
        if (const app::FontManager* f = app::ui::font_manager())
            fonts_settled = !f->building() && !f->rebuild_pending();
        if (phase == Measuring || phase == Draining) frames.at.push_back(now);
        if (phase == Draining) {
            if (drain_s < 0) drain_start = Clock::now(), drain_s = 0;
            bool match = true;
            for (size_t i = 0; i < state.sessions.size(); ++i)
                match = match && state.sessions[i]->rx_bytes() == written[i].load();
            if (match) {
                equal = true;
                drain_s = since(drain_start);
                phase = Done;
            } else if (since(drain_start) > 120) {
                phase = Done;
            }
        }
        return phase != Done;
    }
};

void report(benchmark::State& st, const Run& run) {
    st.counters["longest_gap_ms"] = run.frames.longest() * 1000;
    st.counters["gaps_over_50ms_ms"] = run.frames.over(0.050) * 1000;
    st.counters["frames"] = static_cast<double>(run.frames.at.size());
    st.counters["peak_rss_mb"] = static_cast<double>(bench::status_kb(::getpid(), "VmHWM")) / 1024;
    st.counters["rx_equals_written"] = run.equal ? 1 : 0;
    st.counters["drain_s"] = run.drain_s;
}

bool wait_phase(const Run& run, int phase, double limit_s) {
    const auto t0 = Clock::now();
    while (run.phase.load() < phase) {
        if (since(t0) > limit_s) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void BM_GlyphFrameGaps(benchmark::State& st, bool after_cjk) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    for (auto _ : st) {
        test::PtyPair pty;
        Home home({pty.port_path()}, config::SessionMode::Monitor);
        set_program_env(home);
        reset_peak_rss();
        Run run(1);
        std::thread feeder([&] {
            if (!wait_phase(run, Warming, 20)) return void(run.phase = Done);
            if (after_cjk) {
                // 20,000 distinct ideographs, U+4E00 on, 1000 to a chunk.
                for (unsigned base = 0x4E00; base < 0x4E00 + 20000; base += 1000) {
                    std::string chunk;
                    for (unsigned cp = base; cp < base + 1000; ++cp) {
                        chunk += static_cast<char>(0xE0 | (cp >> 12));
                        chunk += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        chunk += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    write_all(pty.device_fd(), chunk.data(), chunk.size());
                    run.written[0] += chunk.size();
                    std::this_thread::sleep_for(100ms);
                }
                // The atlas holds them once no build is running or pending for a while.
                const auto t0 = Clock::now();
                int quiet = 0;
                while (since(t0) < 60 && quiet < 20) {
                    quiet = run.fonts_settled ? quiet + 1 : 0;
                    std::this_thread::sleep_for(50ms);
                }
            }
            run.phase = Measuring;
            for (int i = 0; i < 40; ++i) {
                std::string chunk = random_text(300, 1000u + static_cast<uint32_t>(i));
                write_all(pty.device_fd(), chunk.data(), chunk.size());
                run.written[0] += chunk.size();
                std::this_thread::sleep_for(250ms);
            }
            run.phase = Draining;
        });
        app::RunOptions options;
        options.after_frame = [&](session::AppState& s) { return run.after_frame(s); };
        app::run(options);
        run.phase = Done;
        feeder.join();
        report(st, run);
    }
}
BENCHMARK_CAPTURE(BM_GlyphFrameGaps, fresh, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GlyphFrameGaps, after_cjk, true)->Iterations(1)->Unit(benchmark::kSecond);

double flood_seconds() {
    const char* v = std::getenv("VELMORA_FLOOD_SECONDS");
    return v ? std::max(1.0, std::atof(v)) : 60.0;
}

void BM_FloodFrameGaps(benchmark::State& st) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    const size_t n = static_cast<size_t>(st.range(0));
    const double seconds = flood_seconds();
    for (auto _ : st) {
        std::vector<std::unique_ptr<test::PtyPair>> ptys;
        std::vector<std::string> ports;
        for (size_t i = 0; i < n; ++i) {
            ptys.push_back(std::make_unique<test::PtyPair>());
            ports.push_back(ptys.back()->port_path());
        }
        Home home(ports, config::SessionMode::Monitor);
        set_program_env(home);
        reset_peak_rss();
        Run run(n);
        std::atomic<bool> too_big{false};
        std::vector<std::thread> feeders;
        const std::string pool = random_text(1 << 20, 77);
        for (size_t i = 0; i < n; ++i)
            feeders.emplace_back([&, i] {
                if (!wait_phase(run, Warming, 20)) return;
                if (i == 0) run.phase = Measuring;
                wait_phase(run, Measuring, 5);
                const auto t0 = Clock::now();
                size_t off = (i * 4099) % pool.size();
                while (since(t0) < seconds && !too_big) {
                    pollfd p{ptys[i]->device_fd(), POLLOUT, 0};
                    if (::poll(&p, 1, 100) <= 0) continue;
                    size_t len = std::min<size_t>(65536, pool.size() - off);
                    ssize_t w = ::write(ptys[i]->device_fd(), pool.data() + off, len);
                    if (w > 0) {
                        run.written[i] += static_cast<uint64_t>(w);
                        off = (off + static_cast<size_t>(w)) % pool.size();
                    }
                    // A window that does not hold its memory must not take the machine down.
                    if (i == 0 && bench::status_kb(::getpid(), "VmRSS") > 3L * 1024 * 1024)
                        too_big = true;
                }
            });
        std::thread mover([&] {
            for (auto& f : feeders) f.join();
            if (run.phase < Draining) run.phase = Draining;
        });
        app::RunOptions options;
        options.after_frame = [&](session::AppState& s) { return run.after_frame(s); };
        const auto t0 = Clock::now();
        app::run(options);
        run.phase = Done;
        mover.join();
        report(st, run);
        uint64_t total = 0;
        for (auto& w : run.written) total += w;
        st.counters["feed_mb_per_s"] = static_cast<double>(total) / 1e6 / seconds;
        st.counters["rss_limit_hit"] = too_big ? 1 : 0;
        st.SetIterationTime(since(t0));
    }
}
BENCHMARK(BM_FloodFrameGaps)
    ->ArgName("sessions")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

enum class PlotFeed { Random, Numbers };

// What the clicks of a flood run toggle: in the plot view "分别缩放", in the log view
// "十六进制显示" of "显示选项" (a section that is opened by a click first). Positions come from
// the same frame drawn headless at the window's size; (-1, -1) where there is nothing to click.
struct ClickTarget {
    ImVec2 section{-1, -1};
    ImVec2 box{-1, -1};
    bool plot = true;
    bool state(const session::Session& s) const {
        return plot ? s.plot().view().separate_scales : s.settings.hex_mode;
    }
};

ClickTarget click_target(const config::AppConfig& cfg, bool plot) {
    session::AppState state = session::AppState::from_config(cfg);
    const std::string line = "1,2\n";
    state.sessions[0]->on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    app::testing::UiHarness ui({1040, 720});
    app::testing::ScriptedDialogs dialogs;
    ui.set_frame([&] { app::frame(state, dialogs); });
    ui.run_frames(2);
    ClickTarget t;
    t.plot = plot;
    if (!plot) {
        const auto* header = ui.find("显示选项");
        if (!header) return t;
        t.section = header->center();
        ui.click_at(t.section);
    }
    if (const auto* w = ui.find(plot ? "分别缩放" : "十六进制显示")) t.box = w->center();
    return t;
}

void BM_PlotFlood(benchmark::State& st, PlotFeed feed, const char* view) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    const double seconds = flood_seconds();
    for (auto _ : st) {
        test::PtyPair pty;
        // Plot parsing on in both views, so that they differ only in what is drawn.
        Home home({pty.port_path()}, config::SessionMode::Monitor, view, true);
        const ClickTarget target = click_target(home.cfg, std::string_view(view) == "Plot");
        set_program_env(home);
        reset_peak_rss();
        Run run(1);
        std::string data;
        if (feed == PlotFeed::Numbers) {
            for (int k = 0; k < 10000; ++k) data += std::to_string((k * 37) % 1000 - 500) + ".25,";
            data += "\n";
        } else {
            data = random_text(1 << 20, 55);
        }
        std::atomic<bool> flag{false};
        std::atomic<int64_t> flag_changed_ns{0};
        std::vector<double> clicks_ms;
        std::thread feeder([&] {
            if (!wait_phase(run, Warming, 20)) return;
            run.phase = Measuring;
            const auto t0 = Clock::now();
            size_t off = 0;
            while (since(t0) < seconds) {
                pollfd p{pty.device_fd(), POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                ssize_t w = ::write(pty.device_fd(), data.data() + off,
                                    std::min<size_t>(65536, data.size() - off));
                if (w > 0) {
                    run.written[0] += static_cast<uint64_t>(w);
                    off = (off + static_cast<size_t>(w)) % data.size();
                }
            }
            run.phase = Draining;
        });
        std::thread clicker([&] {
            if (!wait_phase(run, Measuring, 30)) return;
            test::TempDir scratch;
            const std::string d = "DISPLAY=" + display().name();
            auto [rc, out] =
                test::run_capture({"env", d, VELMORA_X11_PROBE, "find", app::app_name}, scratch);
            if (rc != 0) return;
            const std::string id = out.substr(0, out.find('\n'));
            const auto click = [&](ImVec2 at) {
                test::run_capture({"env", d, "xdotool", "mousemove", "--window", id,
                                   std::to_string(static_cast<int>(at.x)),
                                   std::to_string(static_cast<int>(at.y)), "click", "1"},
                                  scratch);
            };
            if (target.section.x >= 0) click(target.section);
            while (target.box.x >= 0 && run.phase.load() == Measuring) {
                std::this_thread::sleep_for(500ms);
                if (run.phase.load() != Measuring) break;
                const bool before = flag.load();
                const auto start = Clock::now();
                click(target.box);
                const auto limit = start + 30s;
                while (flag.load() == before && Clock::now() < limit)
                    std::this_thread::sleep_for(1ms);
                const auto at = Clock::time_point(Clock::duration(flag_changed_ns.load()));
                clicks_ms.push_back(
                    flag.load() == before
                        ? 30000.0
                        : std::chrono::duration<double, std::milli>(at - start).count());
            }
        });
        size_t channels = 0, points = 0;
        app::RunOptions options;
        options.after_frame = [&](session::AppState& s) {
            const bool now = target.state(*s.sessions[0]);
            if (now != flag.load()) {
                flag_changed_ns = Clock::now().time_since_epoch().count();
                flag = now;
            }
            channels = s.sessions[0]->plot().series().channels().size();
            points = 0;
            for (const auto& c : s.sessions[0]->plot().series().channels()) points += c.size();
            return run.after_frame(s);
        };
        app::run(options);
        run.phase = Done;
        feeder.join();
        clicker.join();
        report(st, run);
        st.counters["feed_mb_per_s"] = static_cast<double>(run.written[0].load()) / 1e6 / seconds;
        std::sort(clicks_ms.begin(), clicks_ms.end());
        st.counters["clicks"] = static_cast<double>(clicks_ms.size());
        st.counters["click_ms_max"] = clicks_ms.empty() ? -1 : clicks_ms.back();
        st.counters["click_ms_median"] = clicks_ms.empty() ? -1 : clicks_ms[clicks_ms.size() / 2];
        st.counters["channels"] = static_cast<double>(channels);
        st.counters["points"] = static_cast<double>(points);
    }
}
BENCHMARK_CAPTURE(BM_PlotFlood, random, PlotFeed::Random, "Plot")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PlotFlood, numbers_10000, PlotFeed::Numbers, "Plot")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// The same lines in the log view, for comparison (its clicks toggle "十六进制显示").
BENCHMARK_CAPTURE(BM_PlotFlood, numbers_10000_log_view, PlotFeed::Numbers, "Log")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// --- Separate processes: the real executable and its peers.

// Where the port toolbar's open button is in a fresh window with `cfg`: the same frame drawn
// headless at the window's size.
ImVec2 open_button(const config::AppConfig& cfg) {
    session::AppState state = session::AppState::from_config(cfg);
    app::testing::UiHarness ui({1040, 720});
    app::testing::ScriptedDialogs dialogs;
    ui.set_frame([&] { app::frame(state, dialogs); });
    ui.run_frames(2);
    const auto* w = ui.find("打开串口");
    return w ? w->center() : ImVec2(-1, -1);
}

std::unique_ptr<test::Child> start_program(const Home& home, test::TempDir& scratch) {
    const std::string d = "DISPLAY=" + display().name();
    auto program = std::make_unique<test::Child>(
        std::vector<std::string>{"env", d, "HOME=" + home.path(), "APPDATA=" + home.path(),
                                 "USERPROFILE=" + home.path(), VELMORA_EXE},
        -1, -1, home.dir.path());
    std::string id;
    if (!test::wait_until(
            [&] {
                auto [rc, out] = test::run_capture(
                    {"env", d, VELMORA_X11_PROBE, "find", app::app_name}, scratch);
                if (rc == 0) id = out.substr(0, out.find('\n'));
                return rc == 0;
            },
            15000ms))
        return nullptr;
    ImVec2 at = open_button(home.cfg);
    std::this_thread::sleep_for(500ms);
    test::run_capture({"env", d, "xdotool", "mousemove", "--window", id,
                       std::to_string(static_cast<int>(at.x)),
                       std::to_string(static_cast<int>(at.y)), "click", "1"},
                      scratch);
    std::this_thread::sleep_for(1000ms); // the port opens
    return program;
}

struct CpuReading {
    double program = 0, xvfb = 0;
    double main_thread = 0; // the program's first thread: for this program the window's
};

// CPU of `pid` and of the X server over `seconds`, as percentages of one core, while `during`
// runs (called every 10 ms with the time since the start).
template <class During> CpuReading measure_cpu(int pid, double seconds, During&& during) {
    const int x = display().pid();
    const double p0 = bench::run_seconds(pid), x0 = x > 0 ? bench::run_seconds(x) : 0;
    const double m0 = bench::thread_run_seconds(pid, pid);
    const auto t0 = Clock::now();
    while (since(t0) < seconds) {
        during(since(t0));
        std::this_thread::sleep_for(10ms);
    }
    const double wall = since(t0);
    CpuReading r;
    r.program = 100 * (bench::run_seconds(pid) - p0) / wall;
    r.xvfb = x > 0 ? 100 * (bench::run_seconds(x) - x0) / wall : -1;
    r.main_thread = 100 * (bench::thread_run_seconds(pid, pid) - m0) / wall;
    return r;
}

enum class Peer {
    Cat,
    GtkTerm,
    VelmoraDebug,
    VelmoraMonitor,
    VelmoraPlot,
    VelmoraModbus,
    VelmoraTerminal
};

constexpr const char* gtkterm_settings = R"([default]
port	= /dev/ttyS0
speed	= 115200
bits	= 8
stopbits	= 1
parity	= none
flow	= none
wait_delay	= 0
wait_char	= -1
rs485_rts_time_before_tx	= 30
rs485_rts_time_after_tx	= 30
echo	= False
crlfauto	= False
timestamp	= False
font	= "Monospace 12"
term_block_cursor	= True
term_rows	= 80
term_columns	= 25
term_scrollback	= 10000
term_visual_bell	= True
term_foreground_red	= 0.660000
term_foreground_blue	= 0.660000
term_foreground_green	= 0.660000
term_foreground_alpha	= 1.000000
term_background_red	= 0.000000
term_background_blue	= 0.000000
term_background_green	= 0.000000
term_background_alpha	= 1.000000
)";

// Starts `peer` on the pseudo-terminal `pty` with its port open; null when it did not start.
std::unique_ptr<test::Child> start_peer(Peer peer, test::PtyPair& pty, test::TempDir& scratch,
                                        std::unique_ptr<Home>& home, std::string& problem) {
    const std::string d = "DISPLAY=" + display().name();
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::unique_ptr<test::Child> program;
    switch (peer) {
    case Peer::Cat:
        program = std::make_unique<test::Child>(std::vector<std::string>{"cat", pty.port_path()},
                                                -1, devnull);
        break;
    case Peer::GtkTerm:
        if (!test::have_program("gtkterm")) {
            problem = "gtkterm is not installed (apt-get install gtkterm)";
            break;
        }
        // Without a settings file GTKTerm writes one and says so in a dialog that holds the
        // port shut until it is answered; this is the file it writes, defaults only.
        std::filesystem::create_directories(scratch.path() / ".config");
        test::write_file(scratch.path() / ".config" / ".gtktermrc", gtkterm_settings);
        program = std::make_unique<test::Child>(
            std::vector<std::string>{"env", d, std::string("LD_PRELOAD=") + VELMORA_TIOCM_SHIM,
                                     "HOME=" + scratch.path().string(), "gtkterm", "--port",
                                     pty.port_path(), "--speed", "115200"},
            -1, devnull, scratch.path(), devnull);
        std::this_thread::sleep_for(2s); // its window and the port
        break;
    case Peer::VelmoraDebug:
    case Peer::VelmoraMonitor:
    case Peer::VelmoraPlot:
    case Peer::VelmoraModbus:
    case Peer::VelmoraTerminal:
        home = std::make_unique<Home>(std::vector<std::string>{pty.port_path()},
                                      peer == Peer::VelmoraDebug ? config::SessionMode::Debug
                                                                 : config::SessionMode::Monitor,
                                      peer == Peer::VelmoraPlot       ? "Plot"
                                      : peer == Peer::VelmoraModbus   ? "Modbus"
                                      : peer == Peer::VelmoraTerminal ? "Terminal"
                                                                      : "Log");
        program = start_program(*home, scratch);
        if (!program) problem = "the window did not open";
        break;
    }
    ::close(devnull);
    return program;
}

enum class Fill { Empty, ShortLines, LongRows };

void BM_IdleCpu(benchmark::State& st, Peer peer, Fill fill) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    for (auto _ : st) {
        test::PtyPair pty;
        std::unique_ptr<Home> home;
        test::TempDir scratch;
        std::string problem;
        auto program = start_peer(peer, pty, scratch, home, problem);
        if (!program) return st.SkipWithError(problem.c_str());
        const int fd = pty.device_fd();
        if (fill == Fill::ShortLines) {
            // One line at a time, so that the Monitor rows are short too.
            for (int i = 0; i < 6000; ++i) {
                std::string line = "line " + std::to_string(i) + " temp=23.5 hum=41\n";
                write_all(fd, line.data(), line.size());
                if (i % 4 == 0) std::this_thread::sleep_for(1ms);
            }
        } else if (fill == Fill::LongRows) {
            // Output of `yes`, 24 MB in 4096-byte writes: full reads, 4096-byte Monitor rows.
            std::string block;
            while (block.size() < 4096) block += "y\n";
            for (int i = 0; i < 6000; ++i) write_all(fd, block.data(), block.size(), 60000ms);
        }
        // What was sent is handled, the window settles. A view still working through what
        // the device sent (the terminal scrolls 12 million lines of `yes`) is waited for: the
        // program's use of a core drops below 5 % over a second (at most four minutes).
        std::this_thread::sleep_for(4s);
        const auto settling = Clock::now();
        while (since(settling) < 240 && measure_cpu(program->pid(), 1, [](double) {}).program > 5) {
        }
        st.counters["settle_s"] = since(settling);
        CpuReading r = measure_cpu(program->pid(), 10, [](double) {});
        st.counters["cpu_percent"] = r.program;
        // The rest is the workers' and the toolkit's other threads.
        st.counters["main_thread_cpu_percent"] = r.main_thread;
        st.counters["xvfb_cpu_percent"] = r.xvfb;
        program->kill_now();
    }
}
// Registered fill by fill, GTKTerm beside each of the program's views.
[[maybe_unused]] const int idle_registered = [] {
    const std::pair<const char*, Fill> fills[] = {
        {"empty", Fill::Empty}, {"short_lines", Fill::ShortLines}, {"long_rows", Fill::LongRows}};
    const std::pair<const char*, Peer> peers[] = {
        {"gtkterm", Peer::GtkTerm},        {"debug", Peer::VelmoraDebug},
        {"monitor", Peer::VelmoraMonitor}, {"plot", Peer::VelmoraPlot},
        {"modbus", Peer::VelmoraModbus},   {"terminal", Peer::VelmoraTerminal}};
    for (auto [fill_name, fill] : fills)
        for (auto [peer_name, peer] : peers)
            benchmark::RegisterBenchmark(
                (std::string("BM_IdleCpu/") + peer_name + "_" + fill_name).c_str(), BM_IdleCpu,
                peer, fill)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    return 0;
}();

// 10 MB of text lines (with a colour change in every tenth) written by `cat` into the port of
// one Monitor session showing "终端", in the real window loop of this process: from the start
// of `cat` until every byte has been counted and run through the terminal.
//   counters: terminal_mb_per_s, longest_gap_ms, gaps_over_50ms_ms, frames, peak_rss_mb,
//   rx_equals_written, history_lines (the scrollback at the end)
void BM_TerminalCat(benchmark::State& st) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    for (auto _ : st) {
        test::PtyPair pty;
        test::TempDir scratch;
        std::string text;
        for (int i = 0; text.size() < (10u << 20); ++i) {
            text += (i % 10 == 0 ? "\x1b[32mline " : "line ") + std::to_string(i) +
                    ": the quick brown fox jumps over the lazy dog 0123456789" +
                    (i % 10 == 0 ? "\x1b[0m\r\n" : "\r\n");
        }
        const auto file = scratch.path() / "text.txt";
        test::write_file(file, text);
        Home home({pty.port_path()}, config::SessionMode::Monitor, "Terminal");
        set_program_env(home);
        reset_peak_rss();
        Run run(1);
        run.written[0] = text.size();
        std::unique_ptr<test::Child> cat;
        Clock::time_point cat_start, done_at;
        app::RunOptions options;
        options.after_frame = [&](session::AppState& state) {
            session::Session& s = *state.sessions[0];
            if (run.phase == Opening) {
                if (!run.asked) s.open_or_close(), run.asked = true;
                if (s.is_open() && s.terminal().started()) {
                    run.phase = Measuring;
                    cat_start = Clock::now();
                    cat = std::make_unique<test::Child>(
                        std::vector<std::string>{"cat", file.string()}, -1, pty.device_fd());
                }
                if (since(run.start) > 20) run.phase = Done;
                return run.phase != Done;
            }
            run.frames.at.push_back(since(run.start));
            if (s.rx_bytes() == text.size() && !s.terminal().busy()) {
                run.equal = true;
                done_at = Clock::now();
                st.counters["history_lines"] = s.terminal().terminal()->history_lines();
                return false;
            }
            return since(cat_start) < 300;
        };
        const auto t0 = Clock::now();
        app::run(options);
        if (cat) cat->wait(10000ms);
        report(st, run);
        st.counters["terminal_mb_per_s"] =
            run.equal ? static_cast<double>(text.size()) / 1e6 /
                            std::chrono::duration<double>(done_at - cat_start).count()
                      : 0;
        st.SetIterationTime(since(t0));
    }
}
BENCHMARK(BM_TerminalCat)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CloseUnderFlood(benchmark::State& st) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    for (auto _ : st) {
        test::PtyPair pty;
        Home home({pty.port_path()}, config::SessionMode::Monitor);
        test::TempDir scratch;
        auto program = start_program(home, scratch);
        if (!program) return st.SkipWithError("the window did not open");
        std::atomic<bool> feeding{true};
        const std::string pool = random_text(1 << 20, 91);
        // Non-blocking: once the program has gone nobody reads, and a blocking write would
        // wait for ever.
        ::fcntl(pty.device_fd(), F_SETFL, ::fcntl(pty.device_fd(), F_GETFL) | O_NONBLOCK);
        std::thread feeder([&] {
            size_t off = 0;
            while (feeding) {
                pollfd p{pty.device_fd(), POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                ssize_t w = ::write(pty.device_fd(), pool.data() + off,
                                    std::min<size_t>(65536, pool.size() - off));
                if (w > 0) off = (off + static_cast<size_t>(w)) % pool.size();
                if (w < 0) std::this_thread::sleep_for(1ms); // full, or the program has gone
            }
        });
        std::this_thread::sleep_for(10s);
        const std::string d = "DISPLAY=" + display().name();
        auto [rc, out] =
            test::run_capture({"env", d, VELMORA_X11_PROBE, "find", app::app_name}, scratch);
        const double rss_mb = static_cast<double>(bench::status_kb(program->pid(), "VmRSS")) / 1024;
        const auto t0 = Clock::now();
        if (rc == 0)
            test::run_capture({"env", d, VELMORA_X11_PROBE, "close", out.substr(0, out.find('\n'))},
                              scratch);
        const int status = program->wait(60000ms);
        const double took = since(t0);
        feeding = false;
        feeder.join();
        if (rc != 0) return st.SkipWithError("the window was not found");
        st.counters["close_to_exit_ms"] = took * 1000;
        st.counters["exit_status"] = status;
        st.counters["rss_mb_at_close"] = rss_mb;
    }
}
BENCHMARK(BM_CloseUnderFlood)->Iterations(1)->Unit(benchmark::kSecond);

// Text lines like a sensor's: numbers that change, about 40 bytes each.
std::string paced_text(size_t n, uint64_t& seq) {
    std::string out;
    char line[96];
    while (out.size() < n) {
        int len = std::snprintf(
            line, sizeof line, "T=%02u.%02u,H=%02u.%u,P=%u,seq=%08llu\r\n",
            static_cast<unsigned>(20 + seq % 9), static_cast<unsigned>(seq % 97),
            static_cast<unsigned>(40 + seq % 13), static_cast<unsigned>(seq % 10),
            static_cast<unsigned>(1000 + seq % 29), static_cast<unsigned long long>(seq));
        out.append(line, static_cast<size_t>(len));
        ++seq;
    }
    out.resize(n);
    return out;
}

void BM_PacedCpu(benchmark::State& st, Peer peer) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    const double bytes_per_s = static_cast<double>(st.range(0)) * 1000.0;
    for (auto _ : st) {
        test::PtyPair pty;
        test::TempDir scratch;
        std::unique_ptr<Home> home;
        std::string problem;
        std::unique_ptr<test::Child> program = start_peer(peer, pty, scratch, home, problem);
        if (!program) return st.SkipWithError(problem.c_str());
        uint64_t seq = 0;
        double sent = 0;
        auto pace = [&](double t) {
            const double due = t * bytes_per_s;
            if (due <= sent) return;
            std::string chunk = paced_text(static_cast<size_t>(due - sent), seq);
            write_all(pty.device_fd(), chunk.data(), chunk.size(), 1000ms);
            sent += static_cast<double>(chunk.size());
        };
        // Two seconds to reach the steady state, then ten measured.
        double offset = 0;
        measure_cpu(program->pid(), 2, [&](double t) { pace(t); });
        offset = 2;
        CpuReading r = measure_cpu(program->pid(), 10, [&](double t) { pace(t + offset); });
        st.counters["cpu_percent"] = r.program;
        st.counters["main_thread_cpu_percent"] = r.main_thread;
        st.counters["xvfb_cpu_percent"] = r.xvfb;
        st.counters["sent_mb_per_s"] = sent / 12.0 / 1e6;
        st.counters["still_running"] = program->running() ? 1 : 0;
        program->kill_now();
    }
}

void paced_rates(benchmark::internal::Benchmark* b) {
    b->ArgName("kB_per_s")->Iterations(1)->Unit(benchmark::kSecond);
}

// Registered rate by rate, every peer at one rate before the next, so that each comparison is
// made side by side.
[[maybe_unused]] const int registered = [] {
    for (int rate : {100, 1000, 5000}) {
        const std::pair<const char*, Peer> peers[] = {
            {"BM_PacedCpu/cat", Peer::Cat},
            {"BM_PacedCpu/gtkterm", Peer::GtkTerm},
            {"BM_PacedCpu/velmora_debug", Peer::VelmoraDebug},
            {"BM_PacedCpu/velmora_monitor", Peer::VelmoraMonitor},
            {"BM_PacedCpu/velmora_plot", Peer::VelmoraPlot}};
        for (auto [name, peer] : peers)
            paced_rates(benchmark::RegisterBenchmark(name, BM_PacedCpu, peer)->Arg(rate));
    }
    return 0;
}();

// 26-byte numbered lines: ASCII, or Chinese ones in UTF-8 or in GB18030 (26 bytes in GB18030).
enum class IngestText { Ascii, ChineseUtf8, ChineseGb18030 };

std::string ingest_text(IngestText kind, size_t n) {
    std::string out;
    out.reserve(n + 64);
    char line[96];
    for (unsigned i = 0; out.size() < n; ++i) {
        int len = 0;
        if (kind == IngestText::Ascii)
            len = std::snprintf(line, sizeof line, "t=%06u,v1=3.14,v2=-2.5\r\n", i % 1000000);
        else if (kind == IngestText::ChineseUtf8)
            len = std::snprintf(line, sizeof line, "温度%06u, 值=3.14,-2.5\r\n", i % 1000000);
        else // the same characters in GB18030: 温 CE C2, 度 B6 C8, 值 D6 B5
            len = std::snprintf(line, sizeof line, "\xCE\xC2\xB6\xC8%06u, \xD6\xB5=3.14,-2.5\r\n",
                                i % 1000000);
        out.append(line, static_cast<size_t>(len));
    }
    out.resize(n);
    return out;
}

void BM_Ingest(benchmark::State& st, Peer peer, IngestText kind) {
    if (display().name().empty()) return st.SkipWithError("Xvfb did not start");
    constexpr size_t total = 20u << 20;
    const std::string data = ingest_text(kind, total);
    for (auto _ : st) {
        test::PtyPair pty;
        test::TempDir scratch;
        std::unique_ptr<Home> home;
        std::unique_ptr<test::Child> program;
        std::string problem;
        if (peer == Peer::VelmoraDebug || peer == Peer::VelmoraMonitor ||
            peer == Peer::VelmoraPlot) {
            // Every feature on: numbers in the Debug lines, the plot parsing, ANSI colours.
            home = std::make_unique<Home>(
                std::vector<std::string>{pty.port_path()},
                peer == Peer::VelmoraDebug ? config::SessionMode::Debug
                                           : config::SessionMode::Monitor,
                peer == Peer::VelmoraPlot ? "Plot" : "Log", true,
                kind == IngestText::ChineseGb18030 ? text::Encoding::Gb18030 : text::Encoding::Utf8,
                true);
            program = start_program(*home, scratch);
            if (!program) problem = "the window did not open";
        } else {
            program = start_peer(peer, pty, scratch, home, problem);
        }
        if (!program) return st.SkipWithError(problem.c_str());
        const auto t0 = Clock::now();
        size_t off = 0;
        bool ok = true;
        while (off < data.size() && ok) {
            const size_t n = std::min<size_t>(65536, data.size() - off);
            ok = write_all(pty.device_fd(), data.data() + off, n, 60000ms);
            off += n;
        }
        const double took = since(t0);
        if (!ok) return st.SkipWithError("the peer stopped reading");
        std::this_thread::sleep_for(1s);
        st.counters["mb_per_s"] = static_cast<double>(total) / 1e6 / took;
        st.counters["still_running"] = program->running() ? 1 : 0;
        st.counters["rss_mb"] =
            static_cast<double>(bench::status_kb(program->pid(), "VmRSS")) / 1024;
        program->kill_now();
    }
}

// Registered text by text, every peer beside the others.
[[maybe_unused]] const int ingest_registered = [] {
    const std::pair<const char*, IngestText> texts[] = {
        {"ascii", IngestText::Ascii},
        {"chinese_utf8", IngestText::ChineseUtf8},
        {"chinese_gb18030", IngestText::ChineseGb18030}};
    const std::pair<const char*, Peer> peers[] = {{"cat", Peer::Cat},
                                                  {"gtkterm", Peer::GtkTerm},
                                                  {"velmora_debug", Peer::VelmoraDebug},
                                                  {"velmora_monitor", Peer::VelmoraMonitor},
                                                  {"velmora_plot", Peer::VelmoraPlot}};
    for (auto [text_name, kind] : texts)
        for (auto [peer_name, peer] : peers) {
            // GTKTerm and cat take bytes as bytes: GB18030 would tell nothing new.
            if (kind == IngestText::ChineseGb18030 && (peer == Peer::Cat || peer == Peer::GtkTerm))
                continue;
            benchmark::RegisterBenchmark(
                (std::string("BM_Ingest/") + peer_name + "/" + text_name).c_str(), BM_Ingest, peer,
                kind)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
