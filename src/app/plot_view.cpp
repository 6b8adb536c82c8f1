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
    centred_label(plot::empty_state_title);
    centred_label(plot::empty_state_hint);
}

void paint(ui::Painter& p, const Mapping& at, const plot::Segment& s) {
    p.line(at(s.a), at(s.b), to_ui(s.colour), s.width * at.scale);
}

void paint(ui::Painter& p, const Mapping& at, const plot::Text& t) {
    p.text(at(t.pos), to_ui(t.anchor), t.text, to_ui(t.colour), t.size);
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
    const float k = ui::scale();
    const ui::Area area =
        ui::reserve_area({ui::scaled(plot::min_canvas_width), ui::scaled(plot::min_canvas_height)});
    const Mapping to_screen{area.min, k};
    const plot::ChartScene scene = plot::build_chart(
        series, plot::Rect{{0, 0}, {(area.max.x - area.min.x) / k, (area.max.y - area.min.y) / k}});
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
    // the series go into layers of segments_per_layer each, the legend into one above them.
    std::size_t layer = 0;
    for (std::size_t first = 0; first < scene.series.size(); first += segments_per_layer) {
        ui::begin_layer("##series" + std::to_string(layer++), min, max);
        ui::Painter lp;
        const std::size_t end = std::min(scene.series.size(), first + segments_per_layer);
        for (std::size_t i = first; i < end; ++i) paint(lp, to_screen, scene.series[i]);
        ui::end_layer();
    }
    ui::begin_layer("##legend", min, max);
    ui::Painter lp;
    for (const plot::FilledRect& sw : scene.swatches)
        lp.rect_filled(to_screen(sw.rect.min), to_screen(sw.rect.max), to_ui(sw.colour));
    for (const plot::Text& t : scene.legend) paint(lp, to_screen, t);
    ui::end_layer();
}

} // namespace velmora::app
