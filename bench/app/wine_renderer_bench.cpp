// The Windows program under Wine, drawn by Direct3D 11 against OpenGL 3 for the same work: the
// simulated device streaming its sensor lines into the plot view (a frame about every 30 ms),
// on Xvfb with Mesa's software renderer. Each renderer is forced with VELMORA_RENDERER, one
// after the other in one run.
//
//   BM_WineRendererCpu/<renderer>  counters: cpu_percent (of one core: the program's process),
//                                  xvfb_cpu_percent, wineserver_cpu_percent
//
// Needs the Windows build and a Wine prefix: VELMORA_WINE (wine64), VELMORA_WINESERVER,
// VELMORA_WINE_EXE (the .exe) and WINEPREFIX, as scripts/test-windows.sh sets them up;
// skipped otherwise. The prefix's Wine server is restarted on the benchmark's display.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "app/window.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "proc_stats.hpp"
#include "session/app_state.hpp"
#include "sim_port/sim_port.hpp"
#include "test_support.hpp"

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The pid of the process whose command line holds `part`, or -1.
int pid_of(const std::string& part, const test::TempDir& scratch) {
    auto [rc, out] = test::run_capture({"pgrep", "-f", "-n", part}, scratch);
    return rc == 0 ? std::atoi(out.c_str()) : -1;
}

// Where `text` is drawn in a fresh window of `cfg`, from the same frame headless.
ImVec2 where(const config::AppConfig& cfg, const char* text) {
    session::AppState state = session::AppState::from_config(cfg);
    app::testing::UiHarness ui({1040, 720});
    ui.set_frame([&] { app::frame(state); });
    ui.run_frames(2);
    const auto* w = ui.find(text);
    return w ? w->center() : ImVec2(-1, -1);
}

void BM_WineRendererCpu(benchmark::State& st, const char* renderer) {
    const std::string wine = env_text("VELMORA_WINE"), exe = env_text("VELMORA_WINE_EXE");
    const std::string wineserver = env_text("VELMORA_WINESERVER");
    if (wine.empty() || exe.empty() || wineserver.empty() || env_text("WINEPREFIX").empty())
        return st.SkipWithError(
            "needs VELMORA_WINE, VELMORA_WINESERVER, VELMORA_WINE_EXE and WINEPREFIX");
    static test::VirtualDisplay display;
    if (display.name().empty()) return st.SkipWithError("Xvfb did not start");
    const std::string d = "DISPLAY=" + display.name();
    static const bool server = [&] {
        // Wine's graphics driver follows the display its server's first programs saw.
        test::TempDir dir;
        test::run_capture({wineserver, "-k"}, dir);
        test::run_capture({wineserver, "-w"}, dir, 30000ms);
        return test::run_capture({"env", d, wineserver, "-p"}, dir).first == 0;
    }();
    if (!server) return st.SkipWithError("the Wine server did not start");
    for (auto _ : st) {
        test::TempDir scratch;
        // A fresh configuration in the prefix's profile: one Monitor session on the simulated
        // device, showing the plot; the port is opened by a click.
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].port = std::string(sim_port::kSimulatedPortName);
        cfg.sessions[0].tab_str = "Plot";
        cfg.sessions[0].show_plot = true;
        const ImVec2 open = where(cfg, "打开串口");
        auto [rc, appdata] =
            test::run_capture({"env", d, wine, "cmd", "/c", "echo", "%APPDATA%"}, scratch, 60000ms);
        while (!appdata.empty() && (appdata.back() == '\n' || appdata.back() == '\r'))
            appdata.pop_back();
        if (rc != 0 || appdata.size() < 3) return st.SkipWithError("no %APPDATA% in the prefix");
        std::string rest = appdata.substr(3);
        for (char& c : rest)
            if (c == '\\') c = '/';
        const std::filesystem::path folder = std::filesystem::path(env_text("WINEPREFIX")) /
                                             "dosdevices" / "c:" / rest / "VelmoraSerialTool";
        std::filesystem::remove_all(folder);
        const std::string home = folder.parent_path().string();
        (void)config::save_config(cfg, [home](std::string_view name) -> std::optional<std::string> {
            if (name == "APPDATA") return home;
            return std::nullopt;
        });

        test::Child program({"env", d, std::string("VELMORA_RENDERER=") + renderer, wine, exe}, -1,
                            -1, scratch.path());
        std::string id;
        if (!test::wait_until(
                [&] {
                    auto [found, out] = test::run_capture(
                        {"env", d, VELMORA_X11_PROBE, "find", app::app_name}, scratch);
                    if (found == 0) id = out.substr(0, out.find('\n'));
                    return found == 0;
                },
                60000ms))
            return st.SkipWithError("the window did not open");
        std::this_thread::sleep_for(3s);
        test::run_capture({"env", d, "xdotool", "mousemove", "--window", id,
                           std::to_string(static_cast<int>(open.x)),
                           std::to_string(static_cast<int>(open.y)), "click", "1"},
                          scratch);
        std::this_thread::sleep_for(5s); // the plot fills
        // Wine's loader runs the Windows program in the process it was started as.
        const int pid = program.pid();
        const int server = pid_of("wineserver", scratch);
        const double p0 = bench::run_seconds(pid), x0 = bench::run_seconds(display.pid());
        const double s0 = server > 0 ? bench::run_seconds(server) : 0;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double p1 = bench::run_seconds(pid);
        if (p0 < 0 || p1 < 0) return st.SkipWithError("the program did not keep running");
        st.counters["cpu_percent"] = 100 * (p1 - p0) / wall;
        st.counters["xvfb_cpu_percent"] = 100 * (bench::run_seconds(display.pid()) - x0) / wall;
        st.counters["wineserver_cpu_percent"] =
            server > 0 ? 100 * (bench::run_seconds(server) - s0) / wall : -1;
        test::run_capture({"env", d, VELMORA_X11_PROBE, "close", id}, scratch);
        program.wait(30000ms);
    }
}
BENCHMARK_CAPTURE(BM_WineRendererCpu, d3d11, "d3d11")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WineRendererCpu, opengl3, "opengl3")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
