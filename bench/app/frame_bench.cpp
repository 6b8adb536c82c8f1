// CPU time of one frame of the real window, headless (ImGui context with the program's font
// atlas, no window, no GPU), with the active session's logs full: 5000 entries each, text,
// Chinese and multi-line bodies mixed.
//
//   BM_Frame/monitor        Monitor mode, the log view, no filter
//   BM_Frame/monitor_filter Monitor mode with a filter that lets a fifth of the entries through
//   BM_Frame/debug          Debug mode
//   BM_HugeTextFields       one frame with a port name (tab title, port combo, status line) of
//                           50 MB against the same frame with a short name, alternating in one
//                           run; counters: the CPU time of each (µs) and `huge_over_short`
//   BM_ManySessionsFrame    one frame with 10,000 sessions (each a tab; none open) against one
//                           with a single session, alternating in one run; counters: the CPU
//                           time of each (µs) and `many_over_one`
//   BM_LogListAgainstAllRows the Monitor log list alone, in a full-window area, against a list
//                           that lays out every row, alternating in one run; counters: the CPU
//                           time of each (µs) and `all_rows_over_visible`
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include <imgui.h>

#include "app/file_dialogs.hpp"
#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "app/panels.hpp"
#include "session/app_state.hpp"

namespace {

using namespace velmora;

const session::SessionContext& no_ports() {
    static const session::SessionContext ctx{&session::steady_clock(),
                                             [] { return std::vector<std::string>{}; }};
    return ctx;
}

class NoDialogs final : public app::FileDialogs {
  public:
    std::optional<std::filesystem::path> open_file() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const std::string&,
                                                   std::span<const app::FileFilter>) override {
        return std::nullopt;
    }
};

std::string body(int i) {
    switch (i % 5) {
    case 0:
        return "temp=" + std::to_string(20 + i % 10) + ".5,hum=" + std::to_string(40 + i % 30);
    case 1:
        return "设备状态：正常，第 " + std::to_string(i) + " 帧数据已接收";
    case 2:
        return "AT+CSQ\r\n+CSQ: 23,99\r\nOK\r\n";
    case 3:
        return "01 03 04 00 0A 01 00 DB A1";
    default:
        return "电压 3.3V 电流 0.25A line " + std::to_string(i);
    }
}

// An ImGui context with the program's fonts and settings, 1040 x 720, and a session with full
// logs.
struct Window {
    ImGuiContext* ctx;
    app::FontManager fonts;
    session::AppState state = session::AppState::from_config(config::AppConfig{}, no_ports());
    NoDialogs dialogs;

    Window() {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // As the program's window: keyboard navigation costs too. It needs the keys mapped,
        // which the window's platform layer does; here each key is its own index.
        app::enable_keyboard_use(io);
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        io.DisplaySize = ImVec2(1040, 720);
        io.DeltaTime = 0.03f;
        fonts.build(*io.Fonts);
        app::ui::set_font_manager(&fonts);
        session::Session& s = state.active_session();
        for (int i = 0; i < 5000; ++i) {
            s.log().append_monitor(i % 7 == 3 ? session::LogKind::TX : session::LogKind::RX,
                                   body(i));
            s.log().append_debug(i % 7 == 3 ? session::LogKind::TX : session::LogKind::RX, body(i));
        }
    }
    ~Window() {
        app::ui::set_font_manager(nullptr);
        ImGui::DestroyContext(ctx);
    }
    template <class F> void run(F&& draw) {
        // Grown atlases take their place as in the window loop (no texture to upload here);
        // the bench waits for a build it started, so every frame measured has its glyphs.
        const auto upload = [](ImFontAtlas&) { return true; };
        if (!fonts.between_frames(ImGui::GetIO(), upload) && fonts.building()) {
            fonts.wait_for_build();
            fonts.between_frames(ImGui::GetIO(), upload);
        }
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    void warm_up() {
        for (int i = 0; i < 10; ++i) run([&] { app::frame(state, dialogs); });
    }
};

void BM_Frame(benchmark::State& st, config::SessionMode mode, std::string filter) {
    Window w;
    session::Session& s = w.state.active_session();
    s.settings.mode = mode;
    s.input.filter = filter;
    w.warm_up();
    for (auto _ : st) w.run([&] { app::frame(w.state, w.dialogs); });
    st.counters["entries"] = static_cast<double>(s.log().monitor().size());
}
BENCHMARK_CAPTURE(BM_Frame, monitor, config::SessionMode::Monitor, std::string())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, monitor_filter, config::SessionMode::Monitor, std::string("temp="))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, debug, config::SessionMode::Debug, std::string())
    ->Unit(benchmark::kMicrosecond);

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// A port name as a hand-edited (or hostile) configuration can hold it: it is the tab's title,
// the port combo's text and, after a failed open, part of the status line.
void BM_HugeTextFields(benchmark::State& st) {
    const std::string huge(50u << 20, 'x');
    config::AppConfig cfg;
    cfg.sessions.resize(2);
    cfg.sessions[0].port = huge;
    cfg.sessions[1].port = "/dev/ttyUSB0";
    Window w;
    w.state = session::AppState::from_config(cfg, no_ports());
    w.state.sessions[0]->set_status("无法打开 " + huge + ": No such file or directory", true);
    w.state.sessions[1]->set_status("无法打开 /dev/ttyUSB0: No such file or directory", true);
    const auto frame_of = [&](size_t active) {
        w.state.active = active;
        w.run([&] { app::frame(w.state, w.dialogs); });
    };
    for (int i = 0; i < 3; ++i) {
        frame_of(0);
        frame_of(1);
    }
    double huge_us = 0, short_us = 0;
    int64_t n = 0;
    for (auto _ : st) {
        double t0 = thread_cpu_us();
        frame_of(0);
        double t1 = thread_cpu_us();
        frame_of(1);
        double t2 = thread_cpu_us();
        huge_us += t1 - t0;
        short_us += t2 - t1;
        ++n;
    }
    st.counters["huge_name_frame_us"] = huge_us / static_cast<double>(n);
    st.counters["short_name_frame_us"] = short_us / static_cast<double>(n);
    st.counters["huge_over_short"] = huge_us / short_us;
}
BENCHMARK(BM_HugeTextFields)->Unit(benchmark::kMicrosecond);

void BM_ManySessionsFrame(benchmark::State& st) {
    config::AppConfig many_cfg;
    many_cfg.sessions.resize(10'000);
    for (size_t i = 0; i < many_cfg.sessions.size(); ++i)
        many_cfg.sessions[i].port = "/dev/ttyUSB" + std::to_string(i);
    Window w;
    session::AppState many = session::AppState::from_config(many_cfg, no_ports());
    session::AppState one = session::AppState::from_config(config::AppConfig{}, no_ports());
    const auto frame_of = [&](session::AppState& state) {
        w.run([&] { app::frame(state, w.dialogs); });
    };
    for (int i = 0; i < 3; ++i) {
        frame_of(many);
        frame_of(one);
    }
    double many_us = 0, one_us = 0;
    int64_t n = 0;
    for (auto _ : st) {
        double t0 = thread_cpu_us();
        frame_of(many);
        double t1 = thread_cpu_us();
        frame_of(one);
        double t2 = thread_cpu_us();
        many_us += t1 - t0;
        one_us += t2 - t1;
        ++n;
    }
    st.counters["many_frame_us"] = many_us / static_cast<double>(n);
    st.counters["one_frame_us"] = one_us / static_cast<double>(n);
    st.counters["many_over_one"] = many_us / one_us;
}
BENCHMARK(BM_ManySessionsFrame)->Unit(benchmark::kMicrosecond);

void BM_LogListAgainstAllRows(benchmark::State& st) {
    Window w;
    session::Session& s = w.state.active_session();
    auto visible_only = [&] {
        app::panels::Layout layout;
        layout.central("list", [&] { app::draw_monitor_log(s); });
    };
    auto all_rows = [&] {
        app::panels::Layout layout;
        layout.central("list_all", [&] {
            app::ui::begin_scroll_area("##all");
            for (const auto& e : s.log().monitor()) {
                app::ui::label_colored("[" + e.time + "] RX", app::rx_color);
                app::ui::same_line();
                app::ui::label(e.body);
            }
            app::ui::scroll_to_bottom();
            app::ui::end_scroll_area();
        });
    };
    for (int i = 0; i < 5; ++i) {
        w.run(visible_only);
        w.run(all_rows);
    }
    double visible_us = 0, all_us = 0;
    int64_t n = 0;
    for (auto _ : st) {
        double t0 = thread_cpu_us();
        w.run(visible_only);
        double t1 = thread_cpu_us();
        w.run(all_rows);
        double t2 = thread_cpu_us();
        visible_us += t1 - t0;
        all_us += t2 - t1;
        ++n;
    }
    st.counters["visible_rows_us"] = visible_us / static_cast<double>(n);
    st.counters["all_rows_us"] = all_us / static_cast<double>(n);
    st.counters["all_rows_over_visible"] = all_us / visible_us;
}
BENCHMARK(BM_LogListAgainstAllRows)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
