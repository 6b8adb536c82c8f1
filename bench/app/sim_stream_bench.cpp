// What the simulated device costs: the real executable under Xvfb, its one session open in
// Monitor mode on the plot, receiving the simulated device's sensor lines, against the same
// program receiving the same lines (ten a second, the device's own format and waves) from a
// pseudo-terminal that this process feeds.
//
//   BM_SimAgainstPtyStreamCpu  five back-to-back pairs of 5 s measurements, the order
//                              alternating; counters: the program's CPU time as a percentage
//                              of one core for each source (medians), and the median of the
//                              pairs' ratios sim / pty
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "plot/chart.hpp"
#include "proc_stats.hpp"
#include "session/app_state.hpp"
#include "sim/device.hpp"
#include "sim_port/sim_port.hpp"
#include "test_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using velmora::test::Child;
using velmora::test::run_capture;
using velmora::test::TempDir;

using velmora::bench::cpu_ticks;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts the program on `port`, clicks "打开串口" and returns its CPU percentage over 5 s,
// or -1. `feed` runs beside the measurement (the pseudo-terminal's device).
double program_cpu(const velmora::test::VirtualDisplay& display, const std::string& port,
                   const std::function<void(std::atomic<bool>&)>& feed) {
    TempDir home;
    const std::string h = home.path().string();
    velmora::config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = port;
    cfg.sessions[0].mode = velmora::config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Plot";
    auto env = [h](std::string_view name) -> std::optional<std::string> {
        if (name == "APPDATA") return h;
        return std::nullopt;
    };
    if (!velmora::config::save_config(cfg, env).ok()) return -1;
    ImVec2 open_button;
    {
        velmora::session::AppState state = velmora::session::AppState::from_config(cfg);
        velmora::app::testing::UiHarness ui({1040, 720});
        velmora::app::testing::ScriptedDialogs dialogs;
        ui.set_frame([&] { velmora::app::frame(state, dialogs); });
        ui.run_frames(2);
        if (!ui.find("打开串口")) return -1;
        open_button = ui.find("打开串口")->center();
    }
    Child program({"env", "DISPLAY=" + display.name(), "HOME=" + h, "APPDATA=" + h,
                   "USERPROFILE=" + h, VELMORA_EXE},
                  -1, -1, home.path());
    std::string id;
    if (!velmora::test::wait_until(
            [&] {
                auto [rc, out] = run_capture({"env", "DISPLAY=" + display.name(), VELMORA_X11_PROBE,
                                              "find", "Velmora串口工具"},
                                             home);
                if (rc == 0) id = out.substr(0, out.find('\n'));
                return rc == 0;
            },
            15000ms))
        return -1;
    std::this_thread::sleep_for(1s); // past the start-up
    run_capture({"env", "DISPLAY=" + display.name(), "xdotool", "mousemove", "--window", id,
                 std::to_string(static_cast<int>(open_button.x)),
                 std::to_string(static_cast<int>(open_button.y)), "click", "1"},
                home);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] { feed(feeding); });
    std::this_thread::sleep_for(1s); // the plot has its channels
    const long before = cpu_ticks(program.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(5s);
    const long after = cpu_ticks(program.pid());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // The measurement counts only if the lines reached the plot: its third channel's colour
    // covers a line across the chart.
    const auto shot = home / "shot.png";
    char colour[32];
    const velmora::plot::Rgb c = velmora::plot::channel_colour(2);
    std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
    const bool taken =
        run_capture({"import", "-display", display.name(), "-window", id, shot.string()}, home)
            .first == 0;
    auto [rc, out] = run_capture({"convert", shot.string(), "-fuzz", "8%", "-fill", "black",
                                  "+opaque", colour, "-fill", "white", "-opaque", colour, "-format",
                                  "%[fx:round(mean*w*h)]", "info:"},
                                 home);
    feeding = false;
    feeder.join();
    program.kill_now();
    if (!taken || rc != 0 || std::atoi(out.c_str()) < 200) return -2;
    if (before < 0 || after < 0) return -1;
    return 100.0 * static_cast<double>(after - before) / sysconf(_SC_CLK_TCK) / wall;
}

void BM_SimAgainstPtyStreamCpu(benchmark::State& state) {
    velmora::test::VirtualDisplay display;
    if (display.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    std::vector<double> sim, pty, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int pair = 0; pair < 5; ++pair) {
            double s = 0, p = 0;
            for (int k = 0; k < 2; ++k) {
                if ((pair + k) % 2 == 0) {
                    s = program_cpu(display, std::string(velmora::sim_port::kSimulatedPortName),
                                    [](std::atomic<bool>&) {});
                } else {
                    velmora::test::PtyPair port;
                    p = program_cpu(display, port.port_path(), [&port](std::atomic<bool>& on) {
                        // The device's lines on its own schedule, from the same waves.
                        const auto start = Clock::now();
                        auto next = start;
                        while (on.load()) {
                            const double t = std::chrono::duration<double>(next - start).count();
                            port.device_write(
                                velmora::sim::format_sensor_line(velmora::sim::sensor_waves(t)));
                            next += velmora::sim::kSensorPeriod;
                            std::this_thread::sleep_until(next);
                        }
                    });
                }
            }
            if (s == -2 || p == -2) {
                state.SkipWithError("the lines did not reach the plot");
                return;
            }
            if (s < 0 || p <= 0) {
                state.SkipWithError("the program did not run");
                return;
            }
            sim.push_back(s);
            pty.push_back(p);
            ratios.push_back(s / p);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["sim_cpu_percent"] = median(sim);
    state.counters["pty_cpu_percent"] = median(pty);
    state.counters["sim_over_pty"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_SimAgainstPtyStreamCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
