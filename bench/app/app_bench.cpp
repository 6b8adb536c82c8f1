// Start-up and idle cost of the application shell, each under its own Xvfb.
//
//   BM_StartupToFirstFrame  the start-up path of the program (window, OpenGL context, font
//                           atlas, application state, first frame handed to the screen),
//                           in this process; the first iteration is the coldest
//   BM_FontAtlasBuild       the font atlas alone, on the CPU; reports the atlas size
//   BM_IdleFrameLoopCpu     the real executable left idle with its one closed session for
//                           5 s: CPU time used as a percentage of one core
//   BM_IdleFrameInterval    the window loop in this process, idle for 5 s after its first
//                           second: the time from one frame to the next (the loop asks for
//                           one every 30 ms, counted from the frame's start), mean and 95th
//                           percentile, and frames per second
//   BM_StartupWithLargeConfig
//                           the start-up path as above, once with a configuration of one
//                           session and once with the same session and 320k small objects
//                           under a key the program does not know (3.2 MB): both times to
//                           the first frame, side by side
//   BM_ManySessions         the real executable with a configuration of 1 and of 10,000
//                           sessions (ports chosen, none open), side by side: time from the
//                           start of the process to its window's first frame (seen as the
//                           window on the display), its threads then, and its CPU over 5 s idle
//                           afterwards (percent of one core)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/fonts.hpp"
#include "app/window.hpp"
#include "config/json_io.hpp"
#include "proc_stats.hpp"
#include "test_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;

velmora::test::VirtualDisplay& display() {
    static velmora::test::VirtualDisplay d;
    return d;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", display().name().c_str(), 1);
    double first = -1;
    for (auto _ : state) {
        auto start = Clock::now();
        Clock::time_point shown{};
        velmora::app::RunOptions options;
        options.frame_limit = 1;
        options.after_first_frame = [&] { shown = Clock::now(); };
        int rc = velmora::app::run(options);
        if (rc != 0 || shown == Clock::time_point{}) {
            state.SkipWithError("the window did not open");
            return;
        }
        double s = std::chrono::duration<double>(shown - start).count();
        if (first < 0) first = s;
        state.SetIterationTime(s);
    }
    state.counters["first_run_ms"] = first * 1000.0;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A configuration of one session, with `extra` small objects beside it (skipped, but read).
std::string config_with(size_t extra) {
    std::string text = "{\n  \"x\": [";
    for (size_t i = 0; i < extra; ++i) {
        if (i) text.push_back(',');
        text.append("{\"v\":");
        text.append(std::to_string(i % 1000));
        text.push_back('}');
    }
    text.append("],\n  \"sessions\": [\n    {\n      \"port\": null, \"baud\": 115200, "
                "\"databits_idx\": 3, \"parity_idx\": 0, \"stopbits_idx\": 0, \"flow_idx\": 0, "
                "\"mode\": \"Monitor\", \"tab_str\": \"Monitor\", \"hex_mode\": false, "
                "\"autoscroll\": true, \"show_plot\": true, \"send_hex\": false, "
                "\"newline\": \"CRLF\", \"auto_send\": false, \"auto_interval_ms\": 1000, "
                "\"dbg_hex\": false, \"dbg_show_ts\": true, \"dbg_parse\": false, "
                "\"quick\": [], \"batch_interval_ms\": 500, \"auto_reply\": false, "
                "\"auto_reply_text\": \"\", \"auto_reply_hex\": false, \"mb_slave\": 1, "
                "\"mb_func_idx\": 2, \"mb_addr\": 0, \"mb_qty\": 2, \"mb_interval_ms\": 500\n"
                "    }\n  ],\n  \"active\": 0\n}");
    return text;
}

void BM_StartupWithLargeConfig(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", display().name().c_str(), 1);
    velmora::test::TempDir home;
    const std::filesystem::path file = home.path() / ".velmora_serial_tool" / "config.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string small = config_with(0), large = config_with(320'000 - 2);
    // The store looks at USERPROFILE before HOME.
    const char* old_profile = std::getenv("USERPROFILE");
    const char* old_home = std::getenv("HOME");
    const std::string saved_profile = old_profile ? old_profile : "";
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("USERPROFILE", home.path().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    auto first_frame = [&](const std::string& config) {
        velmora::test::write_file(file, config); // the exit rewrites it
        auto start = Clock::now();
        Clock::time_point shown{};
        velmora::app::RunOptions options;
        options.frame_limit = 1;
        options.after_first_frame = [&] { shown = Clock::now(); };
        if (velmora::app::run(options) != 0 || shown == Clock::time_point{}) return -1.0;
        return std::chrono::duration<double>(shown - start).count();
    };
    double small_s = 0, large_s = 0;
    for (auto _ : state) {
        small_s = first_frame(small);
        large_s = first_frame(large);
        if (small_s < 0 || large_s < 0) {
            state.SkipWithError("the window did not open");
            break;
        }
        state.SetIterationTime(large_s);
    }
    if (old_profile)
        ::setenv("USERPROFILE", saved_profile.c_str(), 1);
    else
        ::unsetenv("USERPROFILE");
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    state.counters["one_session_ms"] = small_s * 1000.0;
    state.counters["with_320k_objects_ms"] = large_s * 1000.0;
    state.counters["config_MB"] = static_cast<double>(large.size()) / 1e6;
}
BENCHMARK(BM_StartupWithLargeConfig)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FontAtlasBuild(benchmark::State& state) {
    ImGui::CreateContext();
    velmora::app::FontManager fonts;
    for (auto _ : state) fonts.build(*ImGui::GetIO().Fonts);
    state.counters["atlas_width"] = fonts.atlas_width();
    state.counters["atlas_height"] = fonts.atlas_height();
    state.counters["glyphs"] = fonts.regular()->Glyphs.Size + fonts.bold()->Glyphs.Size;
    ImGui::DestroyContext();
}
BENCHMARK(BM_FontAtlasBuild)->Iterations(5)->Unit(benchmark::kMillisecond);

using velmora::bench::cpu_ticks;

void BM_IdleFrameLoopCpu(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    velmora::test::TempDir home;
    const std::string h = home.path().string();
    for (auto _ : state) {
        // `exec` keeps the program's own pid, so /proc shows the program and not env.
        velmora::test::Child program({"env", "DISPLAY=" + display().name(), "HOME=" + h,
                                      "APPDATA=" + h, "USERPROFILE=" + h, VELMORA_EXE},
                                     -1, -1, home.path());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // past the start-up
        long before = cpu_ticks(program.pid());
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        long after = cpu_ticks(program.pid());
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (before < 0 || after < 0) {
            state.SkipWithError("the program did not keep running");
            return;
        }
        double cpu_s =
            static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu_s / wall;
        state.SetIterationTime(wall);
        program.kill_now();
    }
}
BENCHMARK(BM_IdleFrameLoopCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Points the configuration store at `dir` while it lives (it looks at USERPROFILE, then HOME),
// so a window run in this process neither reads nor writes the user's own file.
class ConfigHomeAt {
  public:
    explicit ConfigHomeAt(const std::filesystem::path& dir) {
        for (Saved& v : saved_) {
            const char* old = std::getenv(v.name);
            v.had = old != nullptr;
            if (old) v.value = old;
            ::setenv(v.name, dir.c_str(), 1);
        }
    }
    ~ConfigHomeAt() {
        for (const Saved& v : saved_) {
            if (v.had)
                ::setenv(v.name, v.value.c_str(), 1);
            else
                ::unsetenv(v.name);
        }
    }

  private:
    struct Saved {
        const char* name;
        bool had = false;
        std::string value;
    };
    Saved saved_[2] = {{"USERPROFILE", false, {}}, {"HOME", false, {}}};
};

void BM_IdleFrameInterval(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", display().name().c_str(), 1);
    velmora::test::TempDir home;
    ConfigHomeAt config_home(home.path());
    std::vector<double> gaps_ms;
    for (auto _ : state) {
        gaps_ms.clear();
        Clock::time_point start = Clock::now(), last{};
        velmora::app::RunOptions options;
        options.after_frame = [&](velmora::session::AppState&) {
            const auto now = Clock::now();
            if (now - start > std::chrono::seconds(1)) { // past the start-up
                if (last != Clock::time_point{})
                    gaps_ms.push_back(
                        std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            }
            return now - start < std::chrono::seconds(6);
        };
        if (velmora::app::run(options) != 0 || gaps_ms.size() < 10) {
            state.SkipWithError("the window did not run");
            return;
        }
        double sum = 0;
        for (double g : gaps_ms) sum += g;
        state.SetIterationTime(sum / 1000.0);
    }
    double sum = 0;
    for (double g : gaps_ms) sum += g;
    std::sort(gaps_ms.begin(), gaps_ms.end());
    const double mean = sum / static_cast<double>(gaps_ms.size());
    state.counters["mean_interval_ms"] = mean;
    state.counters["p95_interval_ms"] = gaps_ms[gaps_ms.size() * 95 / 100];
    state.counters["frames_per_s"] = 1000.0 / mean;
}
BENCHMARK(BM_IdleFrameInterval)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The threads of process `pid`.
long thread_count(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

void BM_ManySessions(benchmark::State& state) {
    if (display().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    struct Reading {
        double first_frame_ms = -1, idle_cpu = -1;
        long threads = -1;
    };
    const auto measure = [&](size_t sessions) {
        Reading r;
        velmora::test::TempDir home;
        velmora::config::AppConfig cfg;
        cfg.sessions.resize(sessions);
        for (size_t i = 0; i < sessions; ++i)
            cfg.sessions[i].port = "/dev/ttyVELMORA" + std::to_string(i);
        const auto file = home.path() / ".velmora_serial_tool" / "config.json";
        std::filesystem::create_directories(file.parent_path());
        velmora::test::write_file(file, velmora::config::write_config(cfg));
        const std::string h = home.path().string();
        {
            // The start-up path in this process, to the first frame handed to the screen.
            ::setenv("DISPLAY", display().name().c_str(), 1);
            ConfigHomeAt config_home(home.path());
            const auto start = Clock::now();
            Clock::time_point shown{};
            velmora::app::RunOptions options;
            options.frame_limit = 1;
            options.after_first_frame = [&] { shown = Clock::now(); };
            if (velmora::app::run(options) != 0 || shown == Clock::time_point{}) return r;
            r.first_frame_ms = std::chrono::duration<double, std::milli>(shown - start).count();
            velmora::test::write_file(file, velmora::config::write_config(cfg)); // the exit saved
        }
        velmora::test::Child program({"env", "-u", "APPDATA", "-u", "USERPROFILE",
                                      "DISPLAY=" + display().name(), "HOME=" + h, VELMORA_EXE},
                                     -1, -1, home.path());
        std::this_thread::sleep_for(std::chrono::seconds(4)); // past the start-up
        r.threads = thread_count(program.pid());
        const double c0 = velmora::bench::run_seconds(program.pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        r.idle_cpu = 100 * (velmora::bench::run_seconds(program.pid()) - c0) / wall;
        program.kill_now();
        return r;
    };
    Reading one, many;
    for (auto _ : state) {
        one = measure(1);
        many = measure(10'000);
        if (one.first_frame_ms < 0 || many.first_frame_ms < 0) {
            state.SkipWithError("the window did not appear");
            return;
        }
        state.SetIterationTime(many.first_frame_ms / 1000.0);
    }
    state.counters["one_first_frame_ms"] = one.first_frame_ms;
    state.counters["many_first_frame_ms"] = many.first_frame_ms;
    state.counters["one_threads"] = static_cast<double>(one.threads);
    state.counters["many_threads"] = static_cast<double>(many.threads);
    state.counters["one_idle_cpu_percent"] = one.idle_cpu;
    state.counters["many_idle_cpu_percent"] = many.idle_cpu;
}
BENCHMARK(BM_ManySessions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
