#include "app/panels.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/ui.hpp"

namespace velmora::app::panels {

namespace {

// The panels tile the window and paint no background of their own: the window loop clears
// the frame in the panels' background colour (panel_background()), which costs a software
// renderer far less than blending a rectangle over every pixel of the window again.
constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;

std::string name_of(std::string_view id) {
    std::string name(id);
    return name;
}

void edge_line(ImVec2 a, ImVec2 b, ImGuiCol col = ImGuiCol_Separator) {
    ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(col), 1.0f);
}

// Keyboard focus from panel to panel. ImGui's Tab stays inside one window; these notes let it
// go on to the next panel (Shift+Tab: the previous one) instead of wrapping round to the
// first (last) control of the same one, and out of an area that holds no control at all (a
// log list that took the focus with a click), where ImGui's Tab finds nothing.
struct TabRing {
    ImGuiContext* context = nullptr;
    int frame = -1;
    std::vector<ImGuiID> order; // windows holding each panel's controls, this frame, in order
    ImGuiID pending = 0;        // the panel whose first (last) control takes the focus this frame
    ImGuiID requested = 0;      // the panel asked for that this frame
    bool backward = false;      // pending and requested: its last control
    size_t hops = 0;            // panels passed over in a row for having no control
};
TabRing g_ring;

bool tabbing_request(const ImGuiContext& g) {
    return g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) &&
           !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi);
}

TabRing& ring() {
    ImGuiContext& g = *GImGui;
    if (g_ring.context != &g) {
        g_ring = TabRing{};
        g_ring.context = &g;
    }
    if (g_ring.frame != g.FrameCount) {
        g_ring.frame = g.FrameCount;
        g_ring.order.clear();
        // ImGui 1.86 starts Tab over from the first control of the window whenever no
        // control is being edited, as if nothing had the focus; from a focused button or
        // check box it goes on to the control after it instead.
        if (tabbing_request(g) && g.NavTabbingDir == 0 && g.NavId != 0) g.NavTabbingDir = +1;
    }
    return g_ring;
}

size_t position_of(const std::vector<ImGuiID>& order, const ImGuiWindow* window) {
    for (; window; window = window->ParentWindow) {
        auto it = std::find(order.begin(), order.end(), window->ID);
        if (it != order.end()) return static_cast<size_t>(it - order.begin());
    }
    return order.size();
}

// The first (last) tab stop of the current window takes the focus, as Tab (Shift+Tab) from
// outside it would. Unlike SetKeyboardFocusHere(), only tab stops count: a scrolling list is
// an item of its window too, yet no control. Forward, the first tab stop met is the result;
// backward, from no control of the window, every tab stop met is kept, so the last one wins.
void focus_control_here(bool last) {
    ImGuiContext& g = *GImGui;
    g.NavWindow = ImGui::GetCurrentWindow();
    ImGui::NavMoveRequestSubmit(
        ImGuiDir_None, last ? ImGuiDir_Up : ImGuiDir_Down, ImGuiNavMoveFlags_Tabbing,
        ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingDir = last ? -1 : +1;
    g.NavTabbingCounter = last ? -1 : 1;
    g.NavTabbingResultFirst.Clear();
}

} // namespace

void Layout::enter_panel() {
    TabRing& r = ring();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    r.order.push_back(window->ID);
    if (r.pending == window->ID) {
        r.pending = 0;
        r.requested = window->ID;
        focus_control_here(r.backward);
    }
}

void Layout::finish_frame() {
    TabRing& r = ring();
    ImGuiContext& g = *GImGui;
    if (r.order.empty()) return;
    const size_t n = r.order.size();
    auto next_after = [&](size_t i) { return r.order[(i + 1) % n]; };
    auto before = [&](size_t i) { return r.order[(i + n - 1) % n]; };
    auto hand_on = [&](ImGuiID panel, bool backward) {
        ImGui::NavMoveRequestCancel();
        r.pending = panel;
        r.backward = backward;
    };
    if (r.requested) {
        // A panel without a control to stop at is passed over.
        const size_t at = static_cast<size_t>(
            std::find(r.order.begin(), r.order.end(), r.requested) - r.order.begin());
        if (ImGui::NavMoveRequestButNoResultYet() && at < n && ++r.hops < n) {
            hand_on(r.backward ? before(at) : next_after(at), r.backward);
        } else {
            r.hops = 0;
        }
        r.requested = 0;
        return;
    }
    if (!tabbing_request(g)) return;
    if (!g.NavWindow || (g.NavWindow->Flags & ImGuiWindowFlags_Popup)) return;
    const size_t at = position_of(r.order, g.NavWindow);
    if (at == n) return;
    // The focus is in an area below a panel's window that holds no control (a log list): Tab
    // finds nothing there. Forward goes on to the next panel, backward to the last control
    // before the area, in its own panel.
    const bool in_area = g.NavWindow->ID != r.order[at];
    const bool nothing = ImGui::NavMoveRequestButNoResultYet() && g.NavTabbingResultFirst.ID == 0;
    if (g.NavTabbingDir == -1) {
        // Backward found the focused control and stopped there with the one before it; still
        // looking at the end of the frame, it went past the panel's first control (and would
        // wrap round to its last) or found no focused control in this window at all.
        if (!g.NavMoveScoringItems) return;
        r.hops = 0;
        if (in_area && nothing)
            hand_on(r.order[at], true);
        else if (!in_area)
            hand_on(before(at), true);
        return;
    }
    if (in_area && nothing) {
        r.hops = 0;
        hand_on(next_after(at), false);
        return;
    }
    // Forward Tab found the focused control and nothing after it: the panel's end.
    if (g.NavTabbingDir != +1 || g.NavTabbingCounter != 1) return;
    hand_on(next_after(at), false);
    r.hops = 0;
}

ImVec4 panel_background(ImVec4 under) {
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    auto over = [&](float c, float u) { return c * bg.w + u * (1.0f - bg.w); };
    return ImVec4(over(bg.x, under.x), over(bg.y, under.y), over(bg.z, under.z), 1.0f);
}

Layout::Layout() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    min_ = vp->WorkPos;
    max_ = ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
}

Layout::Layout(ImVec2 min, ImVec2 max) : min_(min), max_(max) {}

void Layout::begin_top(std::string_view id) {
    IM_ASSERT(open_ == Open::None && "end() the previous panel first");
    float w = max_.x - min_.x;
    const float strip = ui::scaled(strip_min_height);
    ImGui::SetNextWindowPos(min_);
    ImGui::SetNextWindowSize(ImVec2(w, 0.0f)); // 0: fit the height to the content
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, strip),
                                        ImVec2(w, std::max(strip, max_.y - min_.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name_of(id).c_str(), nullptr, panel_flags | ImGuiWindowFlags_NoScrollbar);
    enter_panel();
    open_ = Open::Top;
}

void Layout::begin_bottom(std::string_view id) {
    IM_ASSERT(open_ == Open::None && "end() the previous panel first");
    float w = max_.x - min_.x;
    const float strip = ui::scaled(strip_min_height);
    ImGui::SetNextWindowPos(ImVec2(min_.x, max_.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(w, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, strip),
                                        ImVec2(w, std::max(strip, max_.y - min_.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name_of(id).c_str(), nullptr, panel_flags | ImGuiWindowFlags_NoScrollbar);
    enter_panel();
    open_ = Open::Bottom;
}

void Layout::begin_left(std::string_view id, float start_width, float min_width) {
    IM_ASSERT(open_ == Open::None && "end() the previous panel first");
    std::string name = name_of(id);
    // The width lives in the storage of ImGui's implicit top-level window, which lasts as
    // long as the ImGui context: once dragged, it stays for the run of the program. It is kept
    // in points, so a move to a monitor of another scale keeps the panel's proportions.
    side_width_ = ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID(name.c_str()), start_width);
    side_min_width_ = min_width;
    const float available = max_.x - min_.x;
    const float scaled_min = ui::scaled(min_width);
    const float w =
        std::clamp(ui::scaled(*side_width_), scaled_min, std::max(scaled_min, available));
    const float splitter = ui::scaled(splitter_width);
    float h = max_.y - min_.y;

    // The panel never scrolls sideways: it has no bar to bring it back, yet ImGui would slide
    // it to show a field focused with Tab or reached by Shift+wheel. So the horizontal scroll of
    // the panel and of its content is set back to 0 before each is laid out.
    ImGui::SetNextWindowPos(min_);
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::SetNextWindowScroll(ImVec2(0.0f, -1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin(name.c_str(), nullptr,
                 panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    // The content scrolls inside a child, so that the splitter at the edge never competes
    // with the scroll bar.
    ImGui::SetNextWindowScroll(ImVec2(0.0f, -1.0f));
    ImGui::BeginChild("##content", ImVec2(w - splitter, h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    enter_panel();
    open_ = Open::Left;
}

void Layout::begin_central(std::string_view id) {
    IM_ASSERT(open_ == Open::None && "end() the previous panel first");
    ImGui::SetNextWindowPos(min_);
    ImGui::SetNextWindowSize(
        ImVec2(std::max(1.0f, max_.x - min_.x), std::max(1.0f, max_.y - min_.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name_of(id).c_str(), nullptr, panel_flags);
    enter_panel();
    open_ = Open::Central;
}

void Layout::end() {
    IM_ASSERT(open_ != Open::None && "end() without begin");
    if (open_ == Open::Left) ImGui::EndChild();
    ImVec2 pos = ImGui::GetWindowPos();
    ImVec2 size = ImGui::GetWindowSize();
    switch (open_) {
    case Open::Top:
        edge_line(ImVec2(pos.x, pos.y + size.y - 1.0f),
                  ImVec2(pos.x + size.x, pos.y + size.y - 1.0f));
        min_.y = std::min(max_.y, pos.y + size.y);
        break;
    case Open::Bottom:
        edge_line(pos, ImVec2(pos.x + size.x, pos.y));
        max_.y = std::max(min_.y, pos.y);
        break;
    case Open::Left: {
        // The splitter: a thin strip along the inner edge; dragging it changes the width.
        const float splitter = ui::scaled(splitter_width);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + size.x - splitter, pos.y));
        ImGui::InvisibleButton("##splitter", ImVec2(splitter, std::max(1.0f, size.y)));
        bool active = ImGui::IsItemActive();
        if (ImGui::IsItemHovered() || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (active) {
            const float dragged = (ImGui::GetIO().MousePos.x - pos.x) / ui::scale();
            *side_width_ = std::max(side_min_width_, dragged);
        }
        float x = pos.x + size.x - 1.0f;
        edge_line(ImVec2(x, pos.y), ImVec2(x, pos.y + size.y),
                  active
                      ? ImGuiCol_SeparatorActive
                      : (ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator));
        min_.x = std::min(max_.x, pos.x + size.x);
        side_width_ = nullptr;
        break;
    }
    case Open::Central:
        min_ = max_;
        break;
    case Open::None:
        break;
    }
    ImGui::End();
    ImGui::PopStyleVar();
    open_ = Open::None;
}

} // namespace velmora::app::panels
