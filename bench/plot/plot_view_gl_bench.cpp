// The plot view's whole frame rendered for real by the program's OpenGL 3 renderer on Mesa's
// software renderer (llvmpipe) under a virtual X server, as on machines without a graphics
// driver, up to what the frame loop waits for when it hands a frame over (glFinish).
//
//   BM_PlotViewRendered/6/0   six smooth channels of 2000 points
//   BM_PlotViewRendered/32/0  32 channels of values that jump from line to line (a device
//                             printing lines of 10,000 numbers), 2000 points each
//   BM_PlotViewRendered/32/1  the same with every channel hidden: the frame without series
//     counters: process_cpu_ms (per frame, the renderer's threads included), vertices,
//     triangles (indices / 3), frames/s
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include "app/file_dialogs.hpp"
#include "app/fonts.hpp"
#include "app/panels.hpp"
#include "app/renderer.hpp"
#include "app/ui.hpp"
#include "app/views.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

namespace {

using namespace velmora;

struct NoDialogs final : app::FileDialogs {
    std::optional<std::filesystem::path> open_file() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const std::string&,
                                                   std::span<const app::FileFilter>) override {
        return std::nullopt;
    }
};

// CPU time of the whole process, the renderer's threads included: the work a frame costs,
// whatever else the machine is busy with.
double process_cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

void feed(session::Session& s, session::ManualClock& clock, int channels) {
    std::string line;
    if (channels == 32) {
        for (int k = 0; k < 10000; ++k) line += std::to_string((k * 37) % 1000 - 500) + ".25,";
        line += "\n";
        // Until every channel is full.
        while (s.plot().series().channels().size() < 32 ||
               s.plot().series().channels().back().size() < plot::Channel::capacity) {
            for (std::size_t at = 0; at < line.size(); at += 4096) {
                const std::string_view chunk = std::string_view(line).substr(at, 4096);
                s.on_received({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
            }
            clock.advance(std::chrono::milliseconds(5));
        }
        return;
    }
    for (int i = 0; i < 2500; ++i) {
        line.clear();
        for (int k = 0; k < channels; ++k)
            line += std::to_string(std::sin(i * 0.01 + k) * 100 * (k + 1)) + ",";
        line += "\n";
        s.on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
        clock.advance(std::chrono::milliseconds(10));
    }
}

void BM_PlotViewRendered(benchmark::State& state) {
    static test::VirtualDisplay display;
    if (display.name().empty()) return state.SkipWithError("Xvfb did not start");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    if (!glfwInit()) return state.SkipWithError("no GLFW");
    // The program's own OpenGL 3 renderer.
    const std::unique_ptr<app::Renderer> renderer = app::make_opengl3_renderer();
    renderer->window_hints();
    GLFWwindow* window = glfwCreateWindow(1040, 720, "plot view", nullptr, nullptr);
    if (!window) return state.SkipWithError("no window");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    app::FontManager fonts;
    fonts.build(*ImGui::GetIO().Fonts);
    app::ui::set_font_manager(&fonts);
    app::ui::set_scale(1.0f);
    if (!renderer->start(window).empty()) return state.SkipWithError("OpenGL 3 did not start");
    glfwSwapInterval(0);
    ImGui_ImplGlfw_InitForOpenGL(window, true);

    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    feed(s, clock, static_cast<int>(state.range(0)));
    if (state.range(1))
        for (std::size_t k = 0; k < s.plot().series().channels().size(); ++k)
            s.plot().view().toggle(k);
    NoDialogs dialogs;
    int vertices = 0, indices = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        renderer->new_frame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app::panels::Layout layout;
        layout.left("side", 280, 96, [] {});
        layout.central("plot", [&] { app::draw_plot_view(s, dialogs); });
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        renderer->render(*ImGui::GetDrawData(), ImVec4(0.1f, 0.1f, 0.1f, 1.0f), w, h);
        glFinish();
        renderer->present();
        glfwPollEvents();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        indices = ImGui::GetDrawData()->TotalIdxCount;
    }
    state.counters["process_cpu_ms"] =
        (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = indices / 3;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    renderer->stop();
    ImGui_ImplGlfw_Shutdown();
    app::ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
}
BENCHMARK(BM_PlotViewRendered)
    ->Args({6, 0})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
