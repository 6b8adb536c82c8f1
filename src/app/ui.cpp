#include "app/ui.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/fonts.hpp"

// [SECTION] State, helpers
// [SECTION] Texts
// [SECTION] Buttons, selectables, check boxes
// [SECTION] Combo boxes
// [SECTION] Text fields and numeric fields
// [SECTION] Sections, layout, tooltips
// [SECTION] Scroll areas
// [SECTION] Painter

namespace velmora::app::ui {

//-----------------------------------------------------------------------------
// [SECTION] State, helpers
//-----------------------------------------------------------------------------

namespace {

Probe* g_probe = nullptr;
FontManager* g_fonts = nullptr;

// ImGui wants NUL-terminated labels; callers hand in views. A few rotating buffers let one
// widget use several texts at once without allocating once warmed up.
const char* cstr(std::string_view s) {
    static std::array<std::string, 4> buffers;
    static size_t next = 0;
    std::string& b = buffers[next];
    next = (next + 1) % buffers.size();
    b.assign(s);
    return b.c_str();
}

// The part of a label that is shown: everything before "##".
std::string_view visible(std::string_view label) {
    size_t pos = label.find("##");
    return pos == std::string_view::npos ? label : label.substr(0, pos);
}

void note(std::string_view text) {
    if (g_fonts) g_fonts->note_text(text);
}

void note_bold(std::string_view text) {
    if (g_fonts) g_fonts->note_bold_text(text);
}

ImFont* bold_font() {
    return g_fonts ? g_fonts->bold() : nullptr;
}

bool item_enabled() {
    return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

// Fills the fields every widget has from the item drawn last.
WidgetInfo item_info(WidgetKind kind, std::string_view label) {
    WidgetInfo info;
    info.kind = kind;
    info.text = std::string(visible(label));
    info.id_label = std::string(label);
    info.min = ImGui::GetItemRectMin();
    info.max = ImGui::GetItemRectMax();
    info.enabled = item_enabled();
    info.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    info.focused = ImGui::IsItemFocused();
    return info;
}

// Keyboard use of the widgets that are pressed (buttons, check boxes, selectables, combo
// boxes, section titles). ImGui 1.86 lets Tab stop only at text and number fields, and its
// Enter only starts editing; so these widgets are marked as tab stops while they are drawn,
// show the keyboard highlight once Tab has moved to them (so Space, ImGui's own activation,
// works at once), and take Enter on them as a press. Enter in a field being edited stays the
// field's (a line break in the send boxes, the end of editing in one-line fields): a press
// needs no widget to be active.
bool enter_pressed_on(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    return (g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) && id != 0 && g.NavId == id &&
           !g.NavDisableHighlight && g.ActiveId == 0 && g.NavWindow &&
           g.NavWindow->RootWindowForNav == g.CurrentWindow->RootWindowForNav &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) && item_enabled();
}

class KeyStop {
  public:
    explicit KeyStop(ImGuiID id) : id_(id), enter_(enter_pressed_on(id)) {
        ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
    }
    ~KeyStop() {
        ImGui::PopItemFlag();
        ImGuiContext& g = *GImGui;
        if (id_ != 0 && g.NavJustMovedToId == id_ && !g.IO.MouseDown[0]) {
            g.NavDisableHighlight = false;
            g.NavDisableMouseHover = true;
        }
    }
    KeyStop(const KeyStop&) = delete;
    KeyStop& operator=(const KeyStop&) = delete;
    bool enter() const { return enter_; }

  private:
    ImGuiID id_;
    bool enter_;
};

template <class T> std::string number_text(T value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

void report_label(std::string_view text, std::optional<Rgb> color, bool bold) {
    if (!g_probe) return;
    WidgetInfo info = item_info(WidgetKind::Label, text);
    info.text = std::string(text); // a plain text has no identity part
    info.id_label.clear();
    info.color = color;
    info.bold = bold;
    g_probe->report(std::move(info));
}

} // namespace

ImU32 to_u32(Rgb c) {
    return IM_COL32(c.r, c.g, c.b, 255);
}
ImVec4 to_vec4(Rgb c) {
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
}

const char* kind_name(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::Label:
        return "Label";
    case WidgetKind::Button:
        return "Button";
    case WidgetKind::Selectable:
        return "Selectable";
    case WidgetKind::Checkbox:
        return "Checkbox";
    case WidgetKind::Combo:
        return "Combo";
    case WidgetKind::ComboItem:
        return "ComboItem";
    case WidgetKind::InputText:
        return "InputText";
    case WidgetKind::InputTextMultiline:
        return "InputTextMultiline";
    case WidgetKind::Drag:
        return "Drag";
    case WidgetKind::ProgressBar:
        return "ProgressBar";
    case WidgetKind::CollapsingHeader:
        return "CollapsingHeader";
    case WidgetKind::PainterText:
        return "PainterText";
    case WidgetKind::PainterRect:
        return "PainterRect";
    case WidgetKind::PainterLine:
        return "PainterLine";
    case WidgetKind::ScrollArea:
        return "ScrollArea";
    case WidgetKind::TextRun:
        return "TextRun";
    }
    return "?";
}

void Probe::attach_tooltip(std::string_view text, bool shown) {
    if (widgets_.empty()) return;
    widgets_.back().tooltip = std::string(text);
    widgets_.back().tooltip_shown = shown;
}

void set_probe(Probe* probe) {
    g_probe = probe;
}
Probe* probe() {
    return g_probe;
}
namespace {
float g_scale = 1.0f;
}

void set_scale(float scale) {
    g_scale = scale > 1.0f ? scale : 1.0f;
}

float scale() {
    return g_scale;
}

void set_font_manager(FontManager* fonts) {
    g_fonts = fonts;
}
FontManager* font_manager() {
    return g_fonts;
}

//-----------------------------------------------------------------------------
// [SECTION] Texts
//-----------------------------------------------------------------------------

void label(std::string_view text) {
    note(text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    report_label(text, std::nullopt, false);
}

namespace {

// A block of text drawn line by line (label_long, label_styled): `lines` lines high (one at
// the least) and `width` wide, laid out as one item at the cursor.
struct TextBlock {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImFont* font = ImGui::GetFont();
    float font_size = ImGui::GetFontSize();
    float scale = font_size / font->FontSize;
    float line_height = ImGui::GetTextLineHeight();
    ImVec2 pos;

    // Reserves the block's item; whether any of it is in view (else there is nothing to draw).
    bool add(size_t lines, float width) {
        pos = ImVec2(window->DC.CursorPos.x,
                     window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
        const ImVec2 size(width, line_height * static_cast<float>(std::max<size_t>(lines, 1)));
        const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
        ImGui::ItemSize(size, 0.0f);
        return ImGui::ItemAdd(bb, 0);
    }

    // The character at `s` (before `line_end`), stepping `s` past it, and how far the font
    // advances for it (a CR takes no room).
    float next_char(const char*& s, const char* line_end) const {
        unsigned c = static_cast<unsigned char>(*s);
        if (c < 0x80)
            ++s;
        else
            s += std::max(1, ImTextCharFromUtf8(&c, s, line_end));
        return c == '\r' ? 0.0f : font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    }

    // Calls `on_line(begin, end, y)` for each line of `text` (ended by LF, which is not in it)
    // whose row reaches into the clip rectangle, `y` being its top; stops below the rectangle.
    template <class OnLine> void for_visible_lines(std::string_view text, OnLine&& on_line) const {
        const ImRect clip = window->ClipRect;
        const char* p = text.data();
        const char* end = p + text.size();
        float y = pos.y;
        while (p < end && y < clip.Max.y) {
            const char* nl =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* line_end = nl ? nl : end;
            if (y + line_height > clip.Min.y) on_line(p, line_end, y);
            y += line_height;
            if (!nl) break;
            p = nl + 1;
        }
    }
};

} // namespace

void label_long(std::string_view text, size_t lines, float width) {
    // Short texts cost little either way; ImGui's own label keeps them exactly as they were.
    constexpr size_t short_text = 256;
    if (text.size() <= short_text) {
        label(text);
        return;
    }
    note(text);
    TextBlock block;
    if (block.add(lines, width)) {
        const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
        const ImRect clip = block.window->ClipRect;
        block.for_visible_lines(text, [&](const char* p, const char* line_end, float y) {
            // Walks the advances to the first character that reaches into view and to the
            // first one past it, the way the font lays them out.
            float x = std::floor(block.pos.x);
            const char* s = p;
            const char* first = nullptr;
            float first_x = x;
            while (s < line_end && x <= clip.Max.x) {
                const char* at = s;
                const float advance = block.next_char(s, line_end);
                if (!first && x + advance >= clip.Min.x) {
                    first = at;
                    first_x = x;
                }
                x += advance;
            }
            if (first)
                block.window->DrawList->AddText(block.font, block.font_size, ImVec2(first_x, y),
                                                col, first, s);
        });
    }
    report_label(text, std::nullopt, false);
}

namespace {

Rgb rgb_of(ImU32 c) {
    return Rgb{static_cast<uint8_t>(c >> IM_COL32_R_SHIFT & 0xFF),
               static_cast<uint8_t>(c >> IM_COL32_G_SHIFT & 0xFF),
               static_cast<uint8_t>(c >> IM_COL32_B_SHIFT & 0xFF)};
}

ImU32 u32_of(text::Rgb c) {
    return IM_COL32(c.r, c.g, c.b, 255);
}

// The colour a run's text is drawn in.
ImU32 run_color(const text::Style& style) {
    if (style.mark) return ImGui::GetColorU32(ImGuiCol_TextDisabled);
    if (style.has_fg) return u32_of(style.fg);
    return ImGui::GetColorU32(ImGuiCol_Text);
}

} // namespace

void label_styled(std::string_view text, std::span<const text::StyleRun> runs, size_t lines,
                  float width) {
    if (runs.empty()) {
        label_long(text, lines, width);
        return;
    }
    note(text);
    TextBlock block;
    if (block.add(lines, width)) {
        ImFont* font = block.font;
        const float font_size = block.font_size;
        const float line_height = block.line_height;
        const ImRect clip = block.window->ClipRect;
        ImDrawList* draw = block.window->DrawList;
        const char* base = text.data();
        // The run in force at byte `offset`: the last one that begins at or before it.
        auto run_at = [&](size_t offset) {
            size_t k = 0;
            while (k < runs.size() && runs[k].begin <= offset) ++k;
            return k; // runs[k - 1] is in force; 0: the default style
        };
        const text::Style plain;
        auto style_of = [&](size_t next) -> const text::Style& {
            return next == 0 ? plain : runs[next - 1].style;
        };
        auto paint = [&](const char* from, const char* to, float x0, float x1, float y,
                         const text::Style& style) {
            if (from == to || x1 < clip.Min.x) return;
            if (style.has_bg && !style.mark)
                draw->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + line_height), u32_of(style.bg));
            const ImU32 col = run_color(style);
            draw->AddText(font, font_size, ImVec2(x0, y), col, from, to);
            if (style.bold) draw->AddText(font, font_size, ImVec2(x0 + 1.0f, y), col, from, to);
        };
        block.for_visible_lines(text, [&](const char* p, const char* line_end, float y) {
            float x = std::floor(block.pos.x);
            const char* s = p;
            size_t next = run_at(static_cast<size_t>(p - base));
            const char* from = s;
            float from_x = x;
            while (s < line_end && x <= clip.Max.x) {
                if (next < runs.size() && runs[next].begin <= static_cast<size_t>(s - base)) {
                    paint(from, s, from_x, x, y, style_of(next));
                    while (next < runs.size() && runs[next].begin <= static_cast<size_t>(s - base))
                        ++next;
                    from = s;
                    from_x = x;
                }
                x += block.next_char(s, line_end);
            }
            paint(from, s, from_x, x, y, style_of(next));
        });
    }
    report_label(text, std::nullopt, false);
    if (!g_probe) return;
    for (size_t k = 0; k < runs.size(); ++k) {
        const text::Style& style = runs[k].style;
        if (style.is_default()) continue;
        const size_t from = std::min<size_t>(runs[k].begin, text.size());
        const size_t to =
            k + 1 < runs.size() ? std::min<size_t>(runs[k + 1].begin, text.size()) : text.size();
        WidgetInfo info = item_info(WidgetKind::TextRun, text.substr(from, to - from));
        info.text = std::string(text.substr(from, to - from));
        info.id_label.clear();
        info.color = rgb_of(run_color(style));
        if (style.has_bg && !style.mark) info.background = Rgb{style.bg.r, style.bg.g, style.bg.b};
        info.bold = style.bold;
        g_probe->report(std::move(info));
    }
}

void label_colored(std::string_view text, Rgb color) {
    note(text);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    report_label(text, color, false);
}

void label_bold(std::string_view text) {
    note_bold(text);
    ImFont* font = bold_font();
    if (font) ImGui::PushFont(font);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (font) ImGui::PopFont();
    report_label(text, std::nullopt, true);
}

void label_dim(std::string_view text) {
    note(text);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (g_probe) {
        ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        report_label(text,
                     Rgb{static_cast<uint8_t>(c.x * 255.0f + 0.5f),
                         static_cast<uint8_t>(c.y * 255.0f + 0.5f),
                         static_cast<uint8_t>(c.z * 255.0f + 0.5f)},
                     false);
    }
}

void label_wrapped(std::string_view text) {
    note(text);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    report_label(text, std::nullopt, false);
}

void label_colored_wrapped(std::string_view text, Rgb color) {
    note(text);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(color));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    report_label(text, color, false);
}

void label_dim_wrapped(std::string_view text) {
    note(text);
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (g_probe)
        report_label(text,
                     Rgb{static_cast<uint8_t>(c.x * 255.0f + 0.5f),
                         static_cast<uint8_t>(c.y * 255.0f + 0.5f),
                         static_cast<uint8_t>(c.z * 255.0f + 0.5f)},
                     false);
}

//-----------------------------------------------------------------------------
// [SECTION] Buttons, selectables, check boxes
//-----------------------------------------------------------------------------

Click button(std::string_view label, const ButtonOptions& options) {
    ImFont* font = options.bold ? bold_font() : nullptr;
    if (options.bold)
        note_bold(visible(label));
    else
        note(visible(label));
    if (font) ImGui::PushFont(font);
    Click click;
    {
        const char* l = cstr(label);
        KeyStop key(ImGui::GetID(l));
        click.primary = ImGui::Button(l, options.size) || key.enter();
    }
    if (font) ImGui::PopFont();
    click.secondary =
        ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right) && item_enabled();
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::Button, label);
        info.bold = options.bold;
        g_probe->report(std::move(info));
    }
    return click;
}

Click button_text(std::string_view id, std::string_view text, const ButtonOptions& options) {
    if (options.bold)
        note_bold(text);
    else
        note(text);
    ImFont* font = options.bold ? bold_font() : nullptr;
    if (font) ImGui::PushFont(font);
    // ImGui takes everything after "##" in a label as identity, so the button is drawn without
    // a text and the text is put on it the way ImGui places a button's own.
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* begin = text.data();
    const char* end = begin + text.size();
    ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    ImVec2 size = ImGui::CalcItemSize(options.size, text_size.x + style.FramePadding.x * 2.0f,
                                      text_size.y + style.FramePadding.y * 2.0f);
    std::string label = "##";
    label += id;
    Click click;
    {
        KeyStop key(ImGui::GetID(label.c_str()));
        click.primary = ImGui::Button(label.c_str(), size) || key.enter();
    }
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImVec2 room(max.x - min.x - text_size.x, max.y - min.y - text_size.y);
    ImVec2 pos(min.x + ImMax(room.x * style.ButtonTextAlign.x, style.FramePadding.x),
               min.y + ImMax(room.y * style.ButtonTextAlign.y, 0.0f));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(min, max, true);
    list->AddText(ImVec2(IM_FLOOR(pos.x), IM_FLOOR(pos.y)), ImGui::GetColorU32(ImGuiCol_Text),
                  begin, end);
    list->PopClipRect();
    if (font) ImGui::PopFont();
    click.secondary =
        ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right) && item_enabled();
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::Button, label);
        info.text = std::string(text);
        info.bold = options.bold;
        g_probe->report(std::move(info));
    }
    return click;
}

bool selectable(std::string_view label, bool selected, const SelectableOptions& options) {
    std::string_view shown = visible(label);
    ImFont* font = options.bold ? bold_font() : nullptr;
    if (options.bold)
        note_bold(shown);
    else
        note(shown);
    if (font) ImGui::PushFont(font);
    ImVec2 size = options.size;
    if (size.x == 0.0f) size.x = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
    if (options.color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*options.color));
    bool clicked = false;
    {
        const char* l = cstr(label);
        KeyStop key(ImGui::GetID(l));
        clicked = ImGui::Selectable(l, selected, ImGuiSelectableFlags_None, size) || key.enter();
    }
    if (options.color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::Selectable, label);
        info.selected = selected;
        info.color = options.color;
        info.bold = options.bold;
        g_probe->report(std::move(info));
    }
    return clicked;
}

bool checkbox(std::string_view label, bool& value) {
    note(visible(label));
    bool changed = false;
    {
        const char* l = cstr(label);
        KeyStop key(ImGui::GetID(l));
        changed = ImGui::Checkbox(l, &value);
        if (key.enter() && !changed) {
            value = !value;
            changed = true;
        }
    }
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::Checkbox, label);
        info.selected = value;
        info.value.assign(1, value ? '1' : '0');
        g_probe->report(std::move(info));
    }
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Combo boxes
//-----------------------------------------------------------------------------

bool begin_combo(std::string_view label, std::string_view preview, float width) {
    note(visible(label));
    note(preview);
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    // Taken before the call: once the popup is open, the item drawn last is inside it.
    ImVec2 at = ImGui::GetCursorScreenPos();
    float frame_width = ImGui::CalcItemWidth();
    const char* l = cstr(label);
    const ImGuiID id = ImGui::GetID(l);
    bool open = false;
    {
        KeyStop key(id);
        // Enter opens the popup the way a click does (ImGui's combo takes the same id).
        if (key.enter()) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, id));
        open = ImGui::BeginCombo(l, cstr(preview));
    }
    if (g_probe) {
        WidgetInfo info;
        info.kind = WidgetKind::Combo;
        info.text = std::string(visible(label));
        info.id_label = std::string(label);
        info.value = std::string(preview);
        info.enabled = item_enabled();
        info.selected = open;
        info.min = at;
        info.max = ImVec2(at.x + frame_width, at.y + ImGui::GetFrameHeight());
        info.hovered = ImGui::IsMouseHoveringRect(info.min, info.max);
        info.focused = GImGui->NavId == id;
        g_probe->report(std::move(info));
    }
    return open;
}

bool combo_preview_fits(std::string_view preview, float width) {
    // ImGui's combo draws its preview from the frame's padding up to the arrow button, which
    // is a square of the frame's height.
    const float frame = width > 0.0f ? width : ImGui::CalcItemWidth();
    const float room = frame - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
    return text_width(preview) <= room;
}

bool combo_item(std::string_view text, bool selected) {
    note(visible(text));
    bool picked = ImGui::Selectable(cstr(text), selected);
    if (selected) ImGui::SetItemDefaultFocus();
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::ComboItem, text);
        info.selected = selected;
        g_probe->report(std::move(info));
    }
    return picked;
}

void close_combo() {
    ImGui::CloseCurrentPopup();
}

void end_combo() {
    ImGui::EndCombo();
}

bool index_combo(std::string_view label, std::span<const std::string_view> options, uint64_t& index,
                 float width, float label_column) {
    IM_ASSERT(!options.empty() && "an index combo needs at least one entry");
    if (!label.empty()) {
        const float row_start = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ui::label(label);
        ImGui::SameLine();
        if (label_column > 0.0f)
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_start + label_column));
    }
    // The identity: the label and a digest of the entries, so a "数据位" combo and another
    // "数据位" combo over a different list keep their popups apart.
    uint64_t h = 1469598103934665603ull;
    for (std::string_view o : options) {
        for (char c : o) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h = (h ^ 0xFFu) * 1099511628211ull; // entry boundary
    }
    char digest[24];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
    std::string id = "##";
    id += label;
    id += '|';
    id += digest;

    const uint64_t last = options.size() - 1;
    bool changed = false;
    if (begin_combo(id, options[std::min(index, last)], width)) {
        uint64_t working = index;
        for (size_t i = 0; i < options.size(); ++i) {
            std::string item(options[i]);
            item += "##";
            item += std::to_string(i); // equal texts in one list stay distinct
            if (combo_item(item, i == working)) working = i;
        }
        if (working != index) {
            index = working;
            changed = true;
        }
        end_combo();
    }
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Text fields and numeric fields
//-----------------------------------------------------------------------------

namespace {

bool input_line(std::string_view label, std::string& value, std::string_view hint, float width,
                ImGuiInputTextFlags flags) {
    note(visible(label));
    note(hint);
    note(value);
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    bool result = hint.empty() ? ImGui::InputText(cstr(label), &value, flags)
                               : ImGui::InputTextWithHint(cstr(label), cstr(hint), &value, flags);
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::InputText, label);
        info.value = value;
        info.hint = std::string(hint);
        g_probe->report(std::move(info));
    }
    return result;
}

} // namespace

bool input_text(std::string_view label, std::string& value, std::string_view hint, float width) {
    return input_line(label, value, hint, width, ImGuiInputTextFlags_None);
}

bool input_text_enter(std::string_view label, std::string& value, std::string_view hint,
                      float width) {
    return input_line(label, value, hint, width, ImGuiInputTextFlags_EnterReturnsTrue);
}

bool input_text_multiline(std::string_view label, std::string& value, ImVec2 size,
                          std::string_view hint, bool* ctrl_enter) {
    note(visible(label));
    note(hint);
    note(value);
    // ImGui's field takes Ctrl+Enter as the end of editing (and, held, ends it again at every
    // repeat), through the key and through keyboard navigation's input, which Enter also
    // presses. So while this field is edited, it does not see either as pressed while Ctrl is
    // down: the press is taken here instead, and its repeats go nowhere.
    ImGuiIO& io = ImGui::GetIO();
    const int enter_keys[] = {ImGui::GetKeyIndex(ImGuiKey_Enter),
                              ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)};
    std::vector<std::pair<float*, float>> masked;
    if (ctrl_enter && io.KeyCtrl && GImGui->ActiveId == ImGui::GetID(cstr(label))) {
        bool down = false;
        for (int key : enter_keys) {
            if (key < 0 || !io.KeysDown[key]) continue;
            down = true;
            if (ImGui::IsKeyPressed(key, false)) *ctrl_enter = true;
            masked.emplace_back(&io.KeysDownDuration[key], io.KeysDownDuration[key]);
        }
        if (down)
            masked.emplace_back(&io.NavInputsDownDuration[ImGuiNavInput_Input],
                                io.NavInputsDownDuration[ImGuiNavInput_Input]);
        // Down, but neither pressed nor repeating in this frame.
        for (auto& [duration, held] : masked)
            if (held >= 0.0f) *duration = io.DeltaTime > 0.0f ? io.DeltaTime * 0.5f : 0.001f;
    }
    bool changed = ImGui::InputTextMultiline(cstr(label), &value, size);
    for (auto& [duration, held] : masked) *duration = held;
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    // ImGui draws hints for one-line fields only; draw this one where the text would start.
    if (value.empty() && !hint.empty()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        ImVec2 pad = ImGui::GetStyle().FramePadding;
        list->PushClipRect(min, max, true);
        list->AddText(ImVec2(min.x + pad.x, min.y + pad.y),
                      ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(),
                      hint.data() + hint.size());
        list->PopClipRect();
    }
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::InputTextMultiline, label);
        info.value = value;
        info.hint = std::string(hint);
        g_probe->report(std::move(info));
    }
    return changed;
}

namespace {

template <class T>
bool drag_scalar(std::string_view label, ImGuiDataType type, T& value, T min, T max, float speed,
                 float width) {
    note(visible(label));
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    // A value out of range (from a hand-edited file, say) is shown as it is until edited;
    // edits are clamped.
    bool changed = ImGui::DragScalar(cstr(label), type, &value, speed, &min, &max, nullptr,
                                     ImGuiSliderFlags_AlwaysClamp);
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::Drag, label);
        info.value = number_text(value);
        g_probe->report(std::move(info));
    }
    return changed;
}

} // namespace

bool drag_u8(std::string_view label, uint8_t& value, uint8_t min, uint8_t max, float speed,
             float width) {
    return drag_scalar(label, ImGuiDataType_U8, value, min, max, speed, width);
}
bool drag_u16(std::string_view label, uint16_t& value, uint16_t min, uint16_t max, float speed,
              float width) {
    return drag_scalar(label, ImGuiDataType_U16, value, min, max, speed, width);
}
bool drag_u64(std::string_view label, uint64_t& value, uint64_t min, uint64_t max, float speed,
              float width) {
    return drag_scalar(label, ImGuiDataType_U64, value, min, max, speed, width);
}

void progress_bar(float fraction, std::string_view overlay, ImVec2 size) {
    note(overlay);
    ImGui::ProgressBar(fraction, size, cstr(overlay));
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::ProgressBar, overlay);
        info.text = std::string(overlay);
        info.id_label.clear();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", fraction);
        info.value = buf;
        g_probe->report(std::move(info));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Sections, layout, tooltips
//-----------------------------------------------------------------------------

bool collapsing_header(std::string_view label) {
    note(visible(label));
    bool open = false;
    {
        const char* l = cstr(label);
        const ImGuiID id = ImGui::GetID(l);
        KeyStop key(id);
        if (key.enter())
            ImGui::SetNextItemOpen(
                !ImGui::TreeNodeBehaviorIsOpen(id, ImGuiTreeNodeFlags_CollapsingHeader));
        open = ImGui::CollapsingHeader(l);
    }
    if (g_probe) {
        WidgetInfo info = item_info(WidgetKind::CollapsingHeader, label);
        info.selected = open;
        g_probe->report(std::move(info));
    }
    return open;
}

void separator() {
    ImGui::Separator();
}
void vertical_separator() {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}
void same_line(float offset_from_start, float spacing) {
    ImGui::SameLine(offset_from_start, spacing);
}
void gap(float height) {
    ImGui::Dummy(ImVec2(0.0f, height));
}
void align_text_to_frame() {
    ImGui::AlignTextToFramePadding();
}

void align_right(float width) {
    float x = ImGui::GetWindowContentRegionMax().x - width;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

float fit_width(float wanted) {
    const float room = GImGui->CurrentWindow->ClipRect.Max.x - ImGui::GetCursorScreenPos().x;
    return std::max(1.0f, std::min(wanted, room));
}

float text_width(std::string_view text, bool bold) {
    ImFont* font = bold ? bold_font() : nullptr;
    if (font) ImGui::PushFont(font);
    float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    if (font) ImGui::PopFont();
    return w;
}

void tooltip(std::string_view text) {
    note(text);
    bool shown = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (shown) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
    if (g_probe) g_probe->attach_tooltip(text, shown);
}

std::string elide(std::string_view text, float width) {
    ImFont* font = ImGui::GetFont();
    if (!font) return std::string(text);
    const float scale = ImGui::GetFontSize() / font->FontSize;
    constexpr std::string_view ellipsis = "…";
    const float room_for_cut = width - font->GetCharAdvance(0x2026) * scale;
    float x = 0.0f;
    size_t cut = 0; // the end of the start that fits with the ellipsis after it
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned c = static_cast<unsigned char>(*p);
        const int n = c < 0x80 ? 1 : std::max(1, ImTextCharFromUtf8(&c, p, end));
        x += font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (x > width) {
            std::string out(text.substr(0, cut));
            out += ellipsis;
            return out;
        }
        p += n;
        if (x <= room_for_cut) cut = static_cast<size_t>(p - text.data());
    }
    return std::string(text);
}

std::string at_most(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

void tooltip_wrapped(std::string_view text) {
    note(text);
    bool shown = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (shown) {
        // As wide as the window allows, less a margin on each side, and no wider than a
        // comfortable line.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float room = ImGui::GetIO().DisplaySize.x - 4.0f * style.WindowPadding.x;
        const float wrap = std::max(ImGui::GetFontSize() * 8.0f, std::min(room, 560.0f));
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(wrap);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (g_probe) g_probe->attach_tooltip(text, shown);
}

bool item_cut_off_right() {
    return ImGui::GetItemRectMax().x > GImGui->CurrentWindow->ClipRect.Max.x;
}

void begin_disabled(bool disabled) {
    ImGui::BeginDisabled(disabled);
}
void end_disabled() {
    ImGui::EndDisabled();
}

//-----------------------------------------------------------------------------
// [SECTION] Scroll areas
//-----------------------------------------------------------------------------

namespace {
std::vector<std::string> g_scroll_area_ids; // of the open scroll areas, for the probe
} // namespace

bool begin_scroll_area(std::string_view id, ImVec2 size, bool border, bool sideways) {
    if (g_probe) g_scroll_area_ids.emplace_back(id);
    return ImGui::BeginChild(cstr(id), size, border,
                             sideways ? ImGuiWindowFlags_HorizontalScrollbar : 0);
}
bool scroll_area_appearing() {
    return ImGui::IsWindowAppearing();
}
bool scroll_area_has_sideways_bar() {
    return GImGui->CurrentWindow->ScrollbarX;
}
bool scroll_area_content_is_wider() {
    // What ImGui compares when it decides on the bar at the next Begin: the content's width
    // (from where drawing started to the furthest point drawn) against the inside's.
    const ImGuiWindow* w = GImGui->CurrentWindow;
    return IM_FLOOR(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x) > w->InnerRect.GetWidth();
}
void end_scroll_area() {
    if (g_probe && !g_scroll_area_ids.empty()) {
        const ImGuiWindow* window = GImGui->CurrentWindow;
        WidgetInfo info;
        info.kind = WidgetKind::ScrollArea;
        info.id_label = std::move(g_scroll_area_ids.back());
        g_scroll_area_ids.pop_back();
        info.min = window->Pos;
        info.max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
        info.selected = window->ScrollbarX;
        g_probe->report(std::move(info));
    }
    ImGui::EndChild();
}
void scroll_to_bottom() {
    ImGui::SetScrollHereY(1.0f);
}

void begin_sideways_strip(std::string_view id, float width) {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scaled(sideways_strip_bar));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (g_probe) g_scroll_area_ids.emplace_back(id);
    ImGui::BeginChild(cstr(id),
                      ImVec2(width, ImGui::GetTextLineHeight() + scaled(sideways_strip_bar)), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleVar(2);
}

void end_sideways_strip() {
    // Either wheel scrolls the row: it has nothing to scroll vertically.
    const ImGuiIO& io = ImGui::GetIO();
    const float turns = io.MouseWheel + io.MouseWheelH;
    if (turns != 0.0f && ImGui::IsWindowHovered())
        ImGui::SetScrollX(ImGui::GetScrollX() - turns * ImGui::GetFontSize() * 4.0f);
    end_scroll_area();
}

void scroll_item_into_view() {
    ImGui::ScrollToRect(GImGui->CurrentWindow, GImGui->LastItemData.Rect,
                        ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_NoScrollParent);
}

void begin_key_area(std::string_view id, ImVec2 size) {
    if (g_probe) g_scroll_area_ids.emplace_back(id);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoNavInputs;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(cstr(id), size, false, flags);
    ImGui::PopStyleVar();
}

bool key_area_focused() {
    return ImGui::IsWindowFocused();
}

void focus_key_area() {
    ImGui::SetWindowFocus();
}

void end_key_area() {
    if (g_probe && !g_scroll_area_ids.empty()) {
        const ImGuiWindow* window = GImGui->CurrentWindow;
        WidgetInfo info;
        info.kind = WidgetKind::ScrollArea;
        info.id_label = std::move(g_scroll_area_ids.back());
        g_scroll_area_ids.pop_back();
        info.min = window->Pos;
        info.max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
        info.focused = ImGui::IsWindowFocused();
        info.hovered = ImGui::IsWindowHovered();
        g_probe->report(std::move(info));
    }
    ImGui::EndChild();
}

namespace {
std::vector<TypedInput> g_typed;
} // namespace

void add_typed_input(const TypedInput& input) {
    // A window that no frame reads (a modal dialog's wait) keeps at most this much.
    if (g_typed.size() < 4096) g_typed.push_back(input);
}
std::span<const TypedInput> typed_input() {
    return g_typed;
}
void clear_typed_input() {
    g_typed.clear();
}

void set_clipboard(std::string_view text) {
    ImGui::SetClipboardText(cstr(text));
}

std::string clipboard() {
    const char* text = ImGui::GetClipboardText();
    return text ? std::string(text) : std::string();
}

std::optional<uint64_t> exchange_window_value(const void* key, uint64_t value) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID id = ImGui::GetID(key);
    int before = storage->GetInt(id, -1);
    storage->SetInt(id, static_cast<int>(value & 0x7FFFFFFFu));
    if (before < 0) return std::nullopt;
    return static_cast<uint64_t>(before);
}

size_t text_line_count(std::string_view text) {
    size_t breaks = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    const char* last_break = nullptr;
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) break;
        ++breaks;
        last_break = nl;
        p = nl + 1;
    }
    if (breaks == 0) return 1;
    const char* tail = last_break + 1;
    if (text.size() > 2000) return breaks + (tail < end ? 1 : 0);
    for (; tail < end; ++tail)
        if (*tail != '\r') return breaks + 1;
    return breaks;
}

bool TextRows::measured_as(size_t count, uint64_t version) const {
    return versioned_ && version == version_ && count == size() &&
           line_height_ == ImGui::GetTextLineHeight() &&
           spacing_ == ImGui::GetStyle().ItemSpacing.y;
}

void TextRows::start_measure(size_t count) {
    line_height_ = ImGui::GetTextLineHeight();
    spacing_ = ImGui::GetStyle().ItemSpacing.y;
    versioned_ = false;
    tops_.clear();
    tops_.reserve(count + 1);
    tops_.push_back(0.0f);
}

void TextRows::add_row(size_t lines) {
    tops_.push_back(tops_.back() + static_cast<float>(std::max<size_t>(lines, 1)) * line_height_ +
                    spacing_);
}

float TextRows::height() const {
    return size() == 0 ? 0.0f : tops_.back() - spacing_;
}

std::pair<size_t, size_t> TextRows::visible_range() {
    origin_ = ImGui::GetCursorScreenPos();
    size_t n = size();
    if (n == 0) return {0, 0};
    const ImRect& clip = GImGui->CurrentWindow->ClipRect;
    float lo = clip.Min.y - origin_.y; // visible part, relative to the first row
    float hi = clip.Max.y - origin_.y;
    // First row whose bottom lies below the top of the visible part, then the first row that
    // starts at or below its bottom.
    auto bottoms = tops_.begin() + 1;
    size_t first = static_cast<size_t>(
        std::partition_point(bottoms, tops_.end(), [&](float b) { return b - spacing_ <= lo; }) -
        bottoms);
    size_t end =
        static_cast<size_t>(std::partition_point(tops_.begin() + static_cast<std::ptrdiff_t>(first),
                                                 tops_.end() - 1, [&](float t) { return t < hi; }) -
                            tops_.begin());
    return {first, std::max(first, end)};
}

void TextRows::place_row(size_t i) {
    ImGui::SetCursorScreenPos(ImVec2(origin_.x, origin_.y + tops_[i]));
}

void TextRows::finish() {
    if (size() == 0) return;
    // An empty item at the bottom edge of the last row: the content ends where the last row
    // ends, and the cursor and the "previous line" are where drawing every row leaves them.
    ImGui::SetCursorScreenPos(ImVec2(origin_.x, origin_.y + height()));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

//-----------------------------------------------------------------------------
// [SECTION] Painter
//-----------------------------------------------------------------------------

Area reserve_area(ImVec2 min_size) {
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 size(ImMax(avail.x, min_size.x), ImMax(avail.y, min_size.y));
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

Area canvas_area(std::string_view id, ImVec2 min_size, CanvasInput& input, bool take_wheel) {
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 size(ImMax(avail.x, min_size.x), ImMax(avail.y, min_size.y));
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(cstr(id), size, ImGuiButtonFlags_MouseButtonLeft);
    if (take_wheel) ImGui::SetItemUsingMouseWheel();
    const ImGuiIO& io = ImGui::GetIO();
    input = {};
    input.hovered = ImGui::IsItemHovered();
    input.pointer = io.MousePos;
    if (input.hovered) input.wheel = io.MouseWheel;
    const float threshold = io.MouseDragThreshold;
    const bool beyond_click = io.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
    if (ImGui::IsItemActive() && beyond_click) input.drag = io.MouseDelta;
    if (ImGui::IsItemDeactivated() && !beyond_click) {
        input.clicked = true;
        input.click_pos = io.MouseClickedPos[0];
    }
    return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

Painter::Painter() : list_(ImGui::GetWindowDrawList()) {}

namespace {
std::vector<ImVec2> g_layer_cursors; // the layout cursor of each open layer's window
} // namespace

void begin_layer(std::string_view id, ImVec2 min, ImVec2 max) {
    g_layer_cursors.push_back(ImGui::GetCursorScreenPos());
    ImGui::SetCursorScreenPos(min);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoSavedSettings;
    ImGui::BeginChild(cstr(id), ImVec2(max.x - min.x, max.y - min.y), false, flags);
}

void end_layer() {
    ImGui::EndChild();
    if (g_layer_cursors.empty()) return;
    // Set directly: SetCursorScreenPos() would count the old cursor, which sits an item
    // spacing below the last item, as content and could bring up a scroll bar.
    ImGui::GetCurrentWindow()->DC.CursorPos = g_layer_cursors.back();
    g_layer_cursors.pop_back();
}

namespace {

void report_shape(WidgetKind kind, ImVec2 a, ImVec2 b, Rgb color) {
    if (!g_probe) return;
    WidgetInfo info;
    info.kind = kind;
    info.min = ImVec2(ImMin(a.x, b.x), ImMin(a.y, b.y));
    info.max = ImVec2(ImMax(a.x, b.x), ImMax(a.y, b.y));
    info.color = color;
    g_probe->report(std::move(info));
}

} // namespace

void Painter::rect_filled(ImVec2 min, ImVec2 max, Rgb color) {
    list_->AddRectFilled(min, max, to_u32(color));
    report_shape(WidgetKind::PainterRect, min, max, color);
}

void Painter::rect_filled(ImVec2 min, ImVec2 max, Rgb color, float opacity) {
    const auto a = static_cast<int>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f + 0.5f);
    list_->AddRectFilled(min, max, IM_COL32(color.r, color.g, color.b, a));
    report_shape(WidgetKind::PainterRect, min, max, color);
}

void Painter::rect(ImVec2 min, ImVec2 max, Rgb color, float thickness) {
    list_->AddRect(min, max, to_u32(color), 0.0f, 0, thickness);
    report_shape(WidgetKind::PainterRect, min, max, color);
}

void Painter::line(ImVec2 a, ImVec2 b, Rgb color, float thickness) {
    list_->AddLine(a, b, to_u32(color), thickness);
    report_shape(WidgetKind::PainterLine, a, b, color);
}

void Painter::text(ImVec2 pos, Anchor anchor, std::string_view text, Rgb color, float size) {
    note(text);
    ImFont* font = ImGui::GetFont();
    // `size` is in points: that many pixels at the layout's scale.
    float pixels = size * g_scale;
    const auto& sizes = FontManager::painted_sizes;
    if (g_fonts && std::find(std::begin(sizes), std::end(sizes), size) != std::end(sizes)) {
        g_fonts->note_painted_text(text);
        // Until the font of that size is in the atlas (the next build), the current one scaled;
        // until an atlas of the layout's scale is in place, the font of the old one stretched.
        if (ImFont* own = g_fonts->painted(size)) {
            font = own;
            pixels = own->FontSize * g_scale / g_fonts->atlas_scale();
        }
    }
    ImVec2 extent =
        font->CalcTextSizeA(pixels, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    int column = static_cast<int>(anchor) % 3; // 0 left, 1 centre, 2 right
    int row = static_cast<int>(anchor) / 3;    // 0 top, 1 centre, 2 bottom
    ImVec2 at(pos.x - extent.x * 0.5f * static_cast<float>(column),
              pos.y - extent.y * 0.5f * static_cast<float>(row));
    list_->AddText(font, pixels, at, to_u32(color), text.data(), text.data() + text.size());
    if (g_probe) {
        WidgetInfo info;
        info.kind = WidgetKind::PainterText;
        info.text = std::string(text);
        info.min = at;
        info.max = ImVec2(at.x + extent.x, at.y + extent.y);
        info.color = color;
        info.font_size = size;
        g_probe->report(std::move(info));
    }
}

void Painter::push_clip(ImVec2 min, ImVec2 max) {
    list_->PushClipRect(min, max, true);
}
void Painter::pop_clip() {
    list_->PopClipRect();
}

} // namespace velmora::app::ui
