// The "数据波形" view: the session's channels as a live chart, drawn anew every frame, with a
// row of controls above it ("暂停波形"/"恢复", "清空波形", "导出CSV...", "分别缩放").
//
// All the arithmetic (ranges, ticks, canvas, positions, colours, texts) is plot::build_chart()
// and the user's choices live in the session's plot::ViewState; this file reserves the
// canvas, turns the mouse over it into those choices (a click on a legend entry hides or
// shows its channel; while paused the wheel zooms the time axis around the pointer and a drag
// pans it) and paints what the scene holds, in its order, clipped to the canvas.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui.hpp"
#include "app/views.hpp"
#include "plot/chart.hpp"
#include "plot/view_state.hpp"

namespace velmora::app {

namespace {

// An anti-aliased segment wider than one pixel takes 8 vertices: 4000 of them fill half of
// what a draw list can index with 16 bits. A marker or a column fill takes 4.
constexpr std::size_t segments_per_layer = 4000;
constexpr std::size_t markers_per_layer = 8000;

// The chart is laid out in points from the canvas's top-left corner (plot::build_chart) and
// painted at the layout's scale: every position, inset and line width grows with it, and the
// texts are drawn at their point sizes (the painter scales those).
struct Mapping {
    ImVec2 origin{0, 0};
    float scale = 1.0f;
    ImVec2 operator()(plot::Vec2 v) const {
        return {origin.x + v.x * scale, origin.y + v.y * scale};
    }
};

ui::Rgb to_ui(plot::Rgb c) {
    return {c.r, c.g, c.b};
}

ui::Anchor to_ui(plot::Anchor a) {
    switch (a) {
    case plot::Anchor::LeftCenter:
        return ui::Anchor::LeftCenter;
    case plot::Anchor::RightCenter:
        return ui::Anchor::RightCenter;
    case plot::Anchor::CenterTop:
        return ui::Anchor::CenterTop;
    case plot::Anchor::CenterBottom:
        return ui::Anchor::CenterBottom;
    }
    return ui::Anchor::LeftCenter;
}

// A label centred in the row: the cursor moves to where a text of its width starts. A text
// wider than the row is wrapped at its right edge instead, so none of it is cut off.
void centred_label(std::string_view text) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = ui::text_width(text);
    if (width > avail) {
        ui::label_wrapped(text);
        return;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    ui::label(text);
}

void draw_empty_state() {
    ui::gap(ui::scaled(plot::empty_state_gap));
    centred_label(tr(Label::PlotEmptyTitle));
    centred_label(tr(Label::PlotEmptyHint));
}

void paint(ui::Painter& p, const Mapping& at, const plot::Segment& s) {
    // Lines a pixel wide or more stay a whole number of pixels wide at any scale: ImGui draws
    // those as textured anti-aliased lines, two triangles each instead of six.
    const float width = s.width * at.scale;
    p.line(at(s.a), at(s.b), to_ui(s.colour), width >= 1 ? std::round(width) : width);
}

void paint(ui::Painter& p, const Mapping& at, const plot::Text& t) {
    p.text(at(t.pos), to_ui(t.anchor), t.text, to_ui(t.colour), t.size);
}

void paint(ui::Painter& p, const Mapping& at, const plot::FilledRect& r) {
    p.rect_filled(at(r.rect.min), at(r.rect.max), to_ui(r.colour));
}

// Shapes spread over layers of `per_layer` each (see ui::begin_layer), clipped to the plot
// area.
template <class Shape>
void paint_layers(std::string_view name, const std::vector<Shape>& shapes, std::size_t per_layer,
                  const plot::ChartScene& scene, const Mapping& at) {
    const ImVec2 min = at(scene.canvas.min), max = at(scene.canvas.max);
    std::size_t layer = 0;
    for (std::size_t first = 0; first < shapes.size(); first += per_layer) {
        ui::begin_layer(std::string(name) + std::to_string(layer++), min, max);
        ui::Painter lp;
        lp.push_clip(at(scene.plot_area.min), at(scene.plot_area.max));
        const std::size_t end = std::min(shapes.size(), first + per_layer);
        for (std::size_t i = first; i < end; ++i) paint(lp, at, shapes[i]);
        lp.pop_clip();
        ui::end_layer();
    }
}

bool all_empty(const std::vector<plot::Channel>& channels) {
    return std::all_of(channels.begin(), channels.end(),
                       [](const plot::Channel& c) { return c.empty(); });
}

// "plot_20240105-123000.csv" with the local time of now.
std::string suggested_csv_name() {
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    return std::string("plot_") + stamp + ".csv";
}

void export_csv(session::Session& s, FileDialogs& dialogs) {
    const FileFilter filters[] = {{std::string(tr(Label::CsvFiles)), {"*.csv"}},
                                  {std::string(tr(Label::AllFiles)), {"*"}}};
    std::optional<std::filesystem::path> path = dialogs.save_file(suggested_csv_name(), filters);
    if (!path) return; // cancelled, or the dialog could not open
    s.plot().export_csv(*path);
}

// The row of controls above the chart.
void draw_controls(session::Session& s, FileDialogs& dialogs,
                   const std::vector<plot::Channel>& channels) {
    plot::ViewState& view = s.plot().view();
    // One width for both texts of the first button, so that the others stay in place.
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    const ui::ButtonOptions first{
        false,
        {std::max(ui::text_width(tr(Label::PausePlot)), ui::text_width(tr(Label::ResumePlot))) +
             pad,
         0}};
    if (view.paused()) {
        if (ui::button(tr_id(Label::ResumePlot, "##plot_pause"), first)) view.resume();
    } else if (ui::button(tr_id(Label::PausePlot, "##plot_pause"), first)) {
        const plot::ChartRanges r = plot::chart_ranges(channels, view.options());
        view.pause(channels, {r.tmin, r.tmax});
    }
    ui::same_line();
    if (ui::button(tr(Label::ClearPlot))) s.plot().clear();
    ui::same_line();
    ui::begin_disabled(s.plot().exporting());
    if (ui::button(tr(Label::ExportCsv))) export_csv(s, dialogs);
    ui::end_disabled();
    ui::same_line();
    ui::checkbox(tr(Label::SeparateScales), view.separate_scales);
    if (view.paused()) {
        ui::same_line();
        ui::label_dim_wrapped(tr(Label::PlotPausedHint));
    }
}

} // namespace

void draw_plot_view(session::Session& s, FileDialogs& dialogs) {
    session::PlotFeed& feed = s.plot();
    plot::ViewState& view = feed.view();
    // The paused chart shows what it held when it was paused.
    const std::vector<plot::Channel>& channels = feed.shown();
    if (all_empty(channels)) {
        draw_empty_state();
        return;
    }
    draw_controls(s, dialogs, channels);
    // The controls may have paused, resumed or cleared the chart.
    const std::vector<plot::Channel>& shown = feed.shown();

    // The scene wants the free space; canvas_area() takes it (grown to the minimum canvas)
    // and build_chart() applies the same minimum, so both agree on the canvas.
    const float k = ui::scale();
    ui::CanvasInput input;
    const ui::Area area = ui::canvas_area(
        "##plot_canvas", {ui::scaled(plot::min_canvas_width), ui::scaled(plot::min_canvas_height)},
        input, view.paused());
    const Mapping to_screen{area.min, k};
    // The mouse in the chart's points.
    const auto to_chart = [&](ImVec2 at) {
        return plot::Vec2{(at.x - area.min.x) / k, (at.y - area.min.y) / k};
    };
    std::optional<plot::Vec2> pointer;
    if (input.hovered) pointer = to_chart(input.pointer);
    const plot::ChartScene scene = plot::build_chart(
        shown, plot::Rect{{0, 0}, {(area.max.x - area.min.x) / k, (area.max.y - area.min.y) / k}},
        view.options(pointer));
    if (scene.empty) return;

    ui::Painter p;
    const ImVec2 min = to_screen(scene.canvas.min), max = to_screen(scene.canvas.max);
    p.push_clip(min, max);
    p.rect_filled(to_screen(scene.background.rect.min), to_screen(scene.background.rect.max),
                  to_ui(scene.background.colour));
    p.rect(to_screen(scene.border.rect.min), to_screen(scene.border.rect.max),
           to_ui(scene.border.colour), scene.border.width * k);
    for (const plot::Segment& g : scene.grid) paint(p, to_screen, g);
    for (const plot::Text& t : scene.labels) paint(p, to_screen, t);
    p.pop_clip();

    // Full channels make more vertices than one draw list can index (see ui::begin_layer):
    // the series go into layers, the legend into one above them.
    paint_layers("##fills", scene.column_fills, markers_per_layer, scene, to_screen);
    paint_layers("##series", scene.series, segments_per_layer, scene, to_screen);
    paint_layers("##markers", scene.markers, markers_per_layer, scene, to_screen);
    ui::begin_layer("##legend", min, max);
    ui::Painter lp;
    if (const auto& b = scene.legend_backdrop)
        lp.rect_filled(to_screen(b->rect.min), to_screen(b->rect.max), to_ui(b->colour),
                       plot::legend_backdrop_opacity);
    for (const plot::FilledRect& sw : scene.swatches) paint(lp, to_screen, sw);
    for (const plot::Text& t : scene.legend) paint(lp, to_screen, t);
    ui::end_layer();

    // The mouse acts on what this frame shows; the change is drawn from the next frame on.
    if (input.clicked)
        if (auto channel = plot::legend_channel_at(scene, to_chart(input.click_pos)))
            view.toggle(*channel);
    if (view.paused() && pointer) {
        if (input.wheel != 0 && scene.plot_area.contains(*pointer))
            view.zoom(input.wheel, plot::time_at(scene, pointer->x));
        if (input.drag.x != 0 && scene.plot_area.width() > 0)
            view.pan(-input.drag.x / k / scene.plot_area.width() *
                     (scene.ranges.tmax - scene.ranges.tmin));
    }
}

} // namespace velmora::app
