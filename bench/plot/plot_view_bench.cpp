// The plot view's whole frame on the CPU with every channel full (six channels of 2000
// points): the chart scene plus the painting into ImGui's draw lists (anti-aliased segments
// become triangles here), in a headless ImGui context with the program's font atlas.
// What is left for the GPU is one upload and draw of those vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <imgui.h>

#include "app/fonts.hpp"
#include "app/panels.hpp"
#include "app/ui.hpp"
#include "app/views.hpp"
#include "session/session.hpp"

namespace {

using namespace velmora;

// Six channels full: 2500 lines received 10 ms apart, fed as the event pump feeds them.
void fill(session::Session& s, session::ManualClock& clock) {
    for (int i = 0; i < 2500; ++i) {
        const double t = i * 0.01;
        std::string line;
        for (int k = 0; k < 6; ++k) line += std::to_string(std::sin(t + k) * 100 * (k + 1)) + ",";
        line += '\n';
        s.on_received(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        clock.advance(std::chrono::milliseconds(10));
    }
}

void BM_PlotViewFrame(benchmark::State& state) {
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    fill(s, clock);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1040, 720);
    io.DeltaTime = 1.0f / 33;
    app::FontManager fonts;
    fonts.build(*io.Fonts);
    app::ui::set_font_manager(&fonts);

    int vertices = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        app::panels::Layout layout;
        layout.left("side", 280, 96, [] {});
        layout.central("plot", [&] { app::draw_plot_view(s); });
        ImGui::Render();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = vertices;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    app::ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
}
BENCHMARK(BM_PlotViewFrame)->Unit(benchmark::kMicrosecond);

} // namespace
