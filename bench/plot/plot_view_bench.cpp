// The plot view's whole frame on the CPU with every channel full (six channels of 2000
// points): the chart scene plus the painting into ImGui's draw lists (anti-aliased segments
// become triangles here), in a headless ImGui context with the program's font atlas.
// What is left for the GPU is one upload and draw of those vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <imgui.h>

#include "app/file_dialogs.hpp"
#include "app/fonts.hpp"
#include "app/panels.hpp"
#include "app/ui.hpp"
#include "app/views.hpp"
#include "plot/chart.hpp"
#include "session/session.hpp"

namespace {

using namespace velmora;

// No file dialog is opened here; the view only needs something to hand its button.
struct NoDialogs final : app::FileDialogs {
    std::optional<std::filesystem::path> open_file() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const std::string&,
                                                   std::span<const app::FileFilter>) override {
        return std::nullopt;
    }
};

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

// What a device printing lines of 10,000 numbers leaves: 32 full channels of values that
// jump from line to line, through the session's own handling of received data.
void fill_noisy(session::Session& s, session::ManualClock& clock) {
    std::string line;
    for (int k = 0; k < 10000; ++k) line += std::to_string((k * 37) % 1000 - 500) + ".25,";
    line += "\n";
    const auto& channels = s.plot().series().channels();
    while (channels.size() < 32 || channels.back().size() < velmora::plot::Channel::capacity) {
        for (std::size_t at = 0; at < line.size(); at += 4096) {
            const std::string_view chunk = std::string_view(line).substr(at, 4096);
            s.on_received({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
        }
        clock.advance(std::chrono::milliseconds(5));
    }
}

// BM_PlotViewFrame/6:  six smooth channels of 2000 points
// BM_PlotViewFrame/32: 32 noisy channels of 2000 points (fill_noisy)
//   counters: vertices, segments, fills (column fills), stroke_px (the area the series' strokes
//   cover: what a software renderer has to fill), frames/s
void BM_PlotViewFrame(benchmark::State& state) {
    session::ManualClock clock;
    session::Session s(0, session::SessionContext{&clock, {}});
    if (state.range(0) == 32)
        fill_noisy(s, clock);
    else
        fill(s, clock);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1040, 720);
    io.DeltaTime = 1.0f / 33;
    app::FontManager fonts;
    fonts.build(*io.Fonts);
    app::ui::set_font_manager(&fonts);

    NoDialogs dialogs;
    int vertices = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        app::panels::Layout layout;
        layout.left("side", 280, 96, [] {});
        layout.central("plot", [&] { app::draw_plot_view(s, dialogs); });
        ImGui::Render();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = vertices;
    const plot::ChartScene scene = plot::build_chart(s.plot().series(), {{280, 60}, {1040, 720}});
    double stroke = 0;
    for (const plot::Segment& seg : scene.series)
        stroke += (std::hypot(seg.b.x - seg.a.x, seg.b.y - seg.a.y) + 1) * (seg.width + 1);
    state.counters["segments"] = static_cast<double>(scene.series.size());
    state.counters["fills"] = static_cast<double>(scene.column_fills.size());
    state.counters["stroke_px"] = stroke;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    app::ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
}
BENCHMARK(BM_PlotViewFrame)->Arg(6)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
