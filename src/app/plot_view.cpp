// The "数据波形" view: the session's channels as a live chart, drawn anew every frame.
//
// All the arithmetic (ranges, canvas, positions, colours, texts) is plot::build_chart();
// this file only reserves the canvas in the layout and paints what the scene holds, in its
// order, clipped to the canvas.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/ui.hpp"
#include "app/views.hpp"
#include "plot/chart.hpp"

namespace velmora::app {

namespace {

// An anti-aliased segment wider than one pixel takes 8 vertices: 4000 of them fill half of
// what a draw list can index with 16 bits.
constexpr std::size_t segments_per_layer = 4000;

ImVec2 to_imgui(plot::Vec2 v) {
    return {v.x, v.y};
}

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
    ui::gap(plot::empty_state_gap);
    centred_label(plot::empty_state_title);
    centred_label(plot::empty_state_hint);
}

void paint(ui::Painter& p, const plot::Segment& s) {
    p.line(to_imgui(s.a), to_imgui(s.b), to_ui(s.colour), s.width);
}

void paint(ui::Painter& p, const plot::Text& t) {
    p.text(to_imgui(t.pos), to_ui(t.anchor), t.text, to_ui(t.colour), t.size);
}

} // namespace

void draw_plot_view(session::Session& s) {
    const plot::SeriesStore& series = s.plot().series();
    if (series.empty()) {
        draw_empty_state();
        return;
    }
    // The scene wants the free space; reserve_area() takes it (grown to the minimum canvas)
    // and build_chart() applies the same minimum, so both agree on the canvas.
    const ui::Area area = ui::reserve_area({plot::min_canvas_width, plot::min_canvas_height});
    const plot::ChartScene scene =
        plot::build_chart(series, plot::Rect{{area.min.x, area.min.y}, {area.max.x, area.max.y}});
    if (scene.empty) return;

    ui::Painter p;
    p.push_clip(to_imgui(scene.canvas.min), to_imgui(scene.canvas.max));
    p.rect_filled(to_imgui(scene.background.rect.min), to_imgui(scene.background.rect.max),
                  to_ui(scene.background.colour));
    p.rect(to_imgui(scene.border.rect.min), to_imgui(scene.border.rect.max),
           to_ui(scene.border.colour), scene.border.width);
    for (const plot::Segment& g : scene.grid) paint(p, g);
    for (const plot::Text& t : scene.labels) paint(p, t);
    p.pop_clip();

    // Full channels make more vertices than one draw list can index (see ui::begin_layer):
    // the series go into layers of segments_per_layer each, the legend into one above them.
    const ImVec2 min = to_imgui(scene.canvas.min), max = to_imgui(scene.canvas.max);
    std::size_t layer = 0;
    for (std::size_t first = 0; first < scene.series.size(); first += segments_per_layer) {
        ui::begin_layer("##series" + std::to_string(layer++), min, max);
        ui::Painter lp;
        const std::size_t end = std::min(scene.series.size(), first + segments_per_layer);
        for (std::size_t i = first; i < end; ++i) paint(lp, scene.series[i]);
        ui::end_layer();
    }
    ui::begin_layer("##legend", min, max);
    ui::Painter lp;
    for (const plot::FilledRect& sw : scene.swatches)
        lp.rect_filled(to_imgui(sw.rect.min), to_imgui(sw.rect.max), to_ui(sw.colour));
    for (const plot::Text& t : scene.legend) paint(lp, t);
    ui::end_layer();
}

} // namespace velmora::app
