// Panels: the window divided into strips and areas, each a borderless ImGui window of its
// own. A Layout starts with the whole window and hands out space in placement order: a top
// strip takes the full width at the top of what is left, a bottom strip the full width at
// its bottom, a left side panel the full height at its left, and the central area all that
// remains. So the order of the calls fixes the arrangement.
//
//     panels::Layout layout;                       // the whole window
//     layout.top("session_bar", [&] { ... });      // full width, as high as its content
//     layout.left("debug_side", 300, 96, [&] { ... });
//     layout.bottom("debug_send", [&] { ... });    // right of the side panel
//     layout.central("debug_log", [&] { ... });
//
// Strips are at least 20 points high and grow with their content (their height follows the
// content of the previous frame); they are not resizable. The side panel starts at its start
// width and the user can drag its inner edge, down to its minimum width; ImGui keeps the
// dragged width for the run of the program (per panel id), and the panel scrolls vertically
// when its content is taller. Every strip and the side panel draw a separator line on their
// inner edge. Panel ids must be unique within a frame.
//
// Tab moves the keyboard focus through the controls of a panel and, past its last one, on to
// the first control of the next panel in placement order (after the last panel, the first
// again), so every control of the window can be reached with Tab; Shift+Tab goes the same
// round backward, before a panel's first control on to the last control of the panel before
// it. From an area that holds no control but took the focus (a log list, clicked), Tab goes
// on to the next panel and Shift+Tab back to the last control of the area's own panel.
// finish_frame() does the moving on; call it once after the last panel of a frame.
#pragma once

#include <string_view>

#include <imgui.h>

namespace velmora::app::panels {

// The colour the panels show: the style's window background over `under` (panels paint no
// background of their own; the frame is cleared in this colour).
ImVec4 panel_background(ImVec4 under = ImVec4(0.1f, 0.1f, 0.1f, 1.0f));

class Layout {
  public:
    Layout(); // the main viewport's work area
    Layout(ImVec2 min, ImVec2 max);

    // Each begin_* opens the region's window; the body is drawn into it until end().
    void begin_top(std::string_view id);
    void begin_bottom(std::string_view id);
    void begin_left(std::string_view id, float start_width, float min_width);
    void begin_central(std::string_view id);
    void end();

    template <class Body> void top(std::string_view id, Body&& body) {
        begin_top(id);
        body();
        end();
    }
    template <class Body> void bottom(std::string_view id, Body&& body) {
        begin_bottom(id);
        body();
        end();
    }
    template <class Body>
    void left(std::string_view id, float start_width, float min_width, Body&& body) {
        begin_left(id, start_width, min_width);
        body();
        end();
    }
    template <class Body> void central(std::string_view id, Body&& body) {
        begin_central(id);
        body();
        end();
    }

    // Hands Tab on to the next panel when it has gone past the last control of one.
    static void finish_frame();

    // The top-left corner of what is still free.
    ImVec2 remaining_min() const { return min_; }

    // In points, like the widths handed to begin_left(): all are scaled by ui::scale().
    static constexpr float strip_min_height = 20.0f;
    static constexpr float splitter_width = 4.0f;

  private:
    enum class Open { None, Top, Bottom, Left, Central };
    Open open_ = Open::None;
    ImVec2 min_, max_;
    float* side_width_ = nullptr; // the dragged width of the open side panel
    float side_min_width_ = 0.0f;

    static void enter_panel(); // the current window is the one holding a panel's controls
};

} // namespace velmora::app::panels
