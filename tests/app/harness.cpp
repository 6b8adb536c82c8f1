#include "harness.hpp"

#include "app/frame.hpp"
#include "app/window.hpp"

#include <cstdio>

namespace velmora::app::testing {

namespace {

constexpr float frame_seconds = 0.030f;

ImGuiKey_ imgui_key(Key key) {
    switch (key) {
    case Key::Enter:
        return ImGuiKey_Enter;
    case Key::Tab:
        return ImGuiKey_Tab;
    case Key::Space:
        return ImGuiKey_Space;
    case Key::Backspace:
        return ImGuiKey_Backspace;
    case Key::Delete:
        return ImGuiKey_Delete;
    case Key::Escape:
        return ImGuiKey_Escape;
    case Key::Left:
        return ImGuiKey_LeftArrow;
    case Key::Right:
        return ImGuiKey_RightArrow;
    case Key::Up:
        return ImGuiKey_UpArrow;
    case Key::Down:
        return ImGuiKey_DownArrow;
    case Key::Home:
        return ImGuiKey_Home;
    case Key::End:
        return ImGuiKey_End;
    case Key::A:
        return ImGuiKey_A;
    }
    return ImGuiKey_Enter;
}

bool id_matches(const ui::WidgetInfo& w, std::string_view id) {
    if (w.id_label == id) return true;
    size_t pos = w.id_label.find("##");
    return pos != std::string::npos && std::string_view(w.id_label).substr(pos + 2) == id;
}

bool is_text_field(const ui::WidgetInfo& w) {
    return w.kind == ui::WidgetKind::InputText || w.kind == ui::WidgetKind::InputTextMultiline ||
           w.kind == ui::WidgetKind::Drag;
}

} // namespace

UiHarness::UiHarness(ImVec2 display_size) : display_size_(display_size) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    enable_keyboard_use(io); // as the program's window does
    io.DisplaySize = display_size_;
    io.DeltaTime = frame_seconds;
    // Clicks in quick succession never count as double-clicks (which would, for instance,
    // turn a drag field into a text field); tests ask for that behaviour explicitly.
    io.MouseDoubleClickTime = 0.0f;
    // Key codes are ImGui's own key indices.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    ui::set_scale(1.0f);
    base_style_ = ImGui::GetStyle();
    fonts_.build(*io.Fonts);
    ui::set_font_manager(&fonts_);
    ui::set_probe(&probe_);
}

void UiHarness::set_content_scale(float scale) {
    apply_content_scale(scale, base_style_);
}

UiHarness::~UiHarness() {
    ui::set_scale(1.0f);
    ui::set_probe(nullptr);
    ui::set_font_manager(nullptr);
    ImGui::DestroyContext(context_);
}

void UiHarness::run_frames(int n) {
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < n; ++i) {
        // The window's own path: a grown atlas built in the background and swapped in
        // between frames (texture data on the CPU only). The harness waits for a build it
        // started, so a character drawn in one frame is in the atlas at the next, as tests
        // expect; the window never waits.
        // There is no texture to upload: the atlas takes its place as soon as it is built.
        const auto upload = [](ImFontAtlas&) { return true; };
        if (!fonts_.between_frames(io, upload) && fonts_.building()) {
            fonts_.wait_for_build();
            fonts_.between_frames(io, upload);
        }
        match_font_scale();
        io.DisplaySize = display_size_;
        io.DeltaTime = frame_seconds;
        probe_.clear();
        ImGui::NewFrame();
        if (frame_) frame_();
        ImGui::Render();
        ui::clear_typed_input(); // as the window does after each frame
        // Key presses and typed characters last one frame, like real key strokes.
        for (bool& down : io.KeysDown) down = false;
        io.KeyCtrl = false;
    }
}

const ui::WidgetInfo* UiHarness::find(std::string_view text, int index) const {
    for (const auto& w : probe_.widgets())
        if (w.text == text && index-- == 0) return &w;
    return nullptr;
}

const ui::WidgetInfo* UiHarness::find_id(std::string_view id, int index) const {
    for (const auto& w : probe_.widgets())
        if (id_matches(w, id) && index-- == 0) return &w;
    return nullptr;
}

std::vector<const ui::WidgetInfo*> UiHarness::find_all(std::string_view text) const {
    std::vector<const ui::WidgetInfo*> out;
    for (const auto& w : probe_.widgets())
        if (w.text == text) out.push_back(&w);
    return out;
}

std::vector<const ui::WidgetInfo*> UiHarness::find_containing(std::string_view part) const {
    std::vector<const ui::WidgetInfo*> out;
    for (const auto& w : probe_.widgets())
        if (w.text.find(part) != std::string::npos) out.push_back(&w);
    return out;
}

std::vector<std::string> UiHarness::texts() const {
    std::vector<std::string> out;
    for (const auto& w : probe_.widgets()) {
        if (!w.text.empty()) out.push_back(w.text);
        if (w.tooltip_shown) out.push_back(w.tooltip);
        if ((w.kind == ui::WidgetKind::Combo || is_text_field(w)) && !w.value.empty())
            out.push_back(w.value);
    }
    return out;
}

bool UiHarness::shows(std::string_view text) const {
    for (const auto& w : probe_.widgets())
        if (w.text == text || (w.tooltip_shown && w.tooltip == text)) return true;
    return false;
}

void UiHarness::move_mouse(ImVec2 pos) {
    ImGui::GetIO().MousePos = pos;
    run_frames(1);
}

void UiHarness::mouse_button(int button, bool down) {
    ImGui::GetIO().MouseDown[button] = down;
    run_frames(1);
}

void UiHarness::click_at(ImVec2 pos, int button) {
    move_mouse(pos);
    mouse_button(button, true);
    mouse_button(button, false);
    run_frames(1);
}

bool UiHarness::press_on(const ui::WidgetInfo* w, int button) {
    if (!w) return false;
    click_at(w->center(), button);
    return true;
}

bool UiHarness::click(std::string_view text, int index) {
    return press_on(find(text, index), 0);
}

bool UiHarness::right_click(std::string_view text, int index) {
    return press_on(find(text, index), 1);
}

bool UiHarness::click_id(std::string_view id, int index) {
    return press_on(find_id(id, index), 0);
}

bool UiHarness::hover(std::string_view text, int index) {
    const ui::WidgetInfo* w = find(text, index);
    if (!w) return false;
    move_mouse(w->center());
    // Tooltips appear once the mouse has rested; a few frames cover ImGui's delay.
    run_frames(2);
    return true;
}

void UiHarness::drag(ImVec2 from, ImVec2 to) {
    move_mouse(from);
    mouse_button(0, true);
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        float f = static_cast<float>(i) / steps;
        move_mouse(ImVec2(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
    }
    mouse_button(0, false);
    run_frames(1);
}

void UiHarness::type(std::string_view utf8) {
    std::string text(utf8);
    ImGuiIO& io = ImGui::GetIO();
    const int before = io.InputQueueCharacters.Size;
    io.AddInputCharactersUTF8(text.c_str());
    // The window's own queue gets the same characters (ui::typed_input()).
    for (int i = before; i < io.InputQueueCharacters.Size; ++i)
        ui::add_typed_input(
            {-1, static_cast<char32_t>(io.InputQueueCharacters[i]), false, io.KeyCtrl, io.KeyAlt});
    run_frames(1);
}

void UiHarness::press_key(Key key, bool ctrl, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeysDown[imgui_key(key)] = true;
    ui::add_typed_input({imgui_key(key), 0, shift, ctrl, false});
    run_frames(1); // down for one frame, released by run_frames()
    io.KeyShift = false;
    io.KeyCtrl = false;
    run_frames(1);
}

void UiHarness::press_code(int code, bool ctrl, bool shift, bool alt) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = true;
    ui::add_typed_input({code, 0, shift, ctrl, alt});
    run_frames(1);
    io.KeyShift = false;
    io.KeyAlt = false;
    run_frames(1);
}

void UiHarness::wheel(ImVec2 pos, float steps, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    move_mouse(pos);
    io.KeyShift = shift;
    io.MouseWheel = steps; // ImGui takes it in the next frame and clears it
    run_frames(1);
    io.KeyShift = false;
    run_frames(1);
}

bool UiHarness::type_into_widget(const ui::WidgetInfo* w, std::string_view typed) {
    if (!w || !is_text_field(*w)) return false;
    ImGuiIO& io = ImGui::GetIO();
    move_mouse(w->center());
    if (w->kind == ui::WidgetKind::Drag) io.KeyCtrl = true; // Ctrl+click: type a number
    io.MouseDown[0] = true;
    run_frames(1);
    io.KeyCtrl = false;
    mouse_button(0, false);
    press_key(Key::A, true); // select everything, so the typed text replaces it
    if (!typed.empty()) type(typed);
    if (w->kind != ui::WidgetKind::InputTextMultiline) press_key(Key::Enter);
    run_frames(1);
    return true;
}

bool UiHarness::type_into(std::string_view text, std::string_view typed, int index) {
    return type_into_widget(find(text, index), typed);
}

bool UiHarness::type_into_id(std::string_view id, std::string_view typed, int index) {
    return type_into_widget(find_id(id, index), typed);
}

bool UiHarness::atlas_covers(std::string_view text, bool bold) const {
    const ImFont* font = bold ? fonts_.bold() : fonts_.regular();
    for (size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        i += decode_utf8(text, i, cp);
        if (cp < 0x20) continue;
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) return false;
    }
    return true;
}

std::vector<std::string> UiHarness::missing_glyphs() const {
    std::vector<std::string> out;
    auto check = [&](const std::string& text, bool bold) {
        const ImFont* font = bold ? fonts_.bold() : fonts_.regular();
        for (size_t i = 0; i < text.size();) {
            unsigned cp = 0;
            i += decode_utf8(text, i, cp);
            if (cp < 0x20) continue; // line breaks and tabs are layout, not glyphs
            if (!font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "U+%04X", cp);
                out.push_back(std::string(buf) + " in \"" + text + "\"");
            }
        }
    };
    for (const auto& w : probe_.widgets()) {
        check(w.text, w.bold);
        if (w.kind == ui::WidgetKind::Combo || is_text_field(w)) check(w.value, false);
        check(w.hint, false);
        if (w.tooltip_shown) check(w.tooltip, false);
    }
    return out;
}

} // namespace velmora::app::testing
