// The widget layer. Every panel draws through these functions instead of calling ImGui
// directly, for two reasons:
//   - each text passes through the font manager, so characters the atlas lacks are added
//     at the next frame (see fonts.hpp);
//   - each widget can be reported to a Probe (kind, visible text, rectangle, enabled,
//     colour, value, tooltip). Tests attach one to read what a frame drew and to find what
//     to click; the running program attaches none, and then reporting costs one pointer test.
//
// [SECTION] Colours and the probe
// [SECTION] Texts
// [SECTION] Buttons, selectables, check boxes
// [SECTION] Combo boxes
// [SECTION] Text fields and numeric fields
// [SECTION] Sections, layout helpers, tooltips, disabled groups
// [SECTION] Scroll areas and long lists
// [SECTION] Painter
//
// Labels follow ImGui's rules: "text##id" shows "text" and takes its identity from the whole
// label, so two widgets with equal texts can live side by side ("发送##debug", "发送##monitor").
// The probe reports the visible part as `text` and the whole label as `id_label`.
// GUI thread only; every function must be called between ImGui::NewFrame() and Render().
#pragma once

#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "text/ansi.hpp"

namespace velmora::app {
class FontManager;
}

namespace velmora::app::ui {

//-----------------------------------------------------------------------------
// [SECTION] Colours and the probe
//-----------------------------------------------------------------------------

// An opaque colour.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
ImU32 to_u32(Rgb c);
ImVec4 to_vec4(Rgb c);

enum class WidgetKind {
    Label,              // plain, coloured, bold or dimmed text
    Button,             //
    Selectable,         // selectable label (tabs, view switches, combo entries are ComboItem)
    Checkbox,           // value "1" or "0"
    Combo,              // text = visible label part (often empty), value = shown entry
    ComboItem,          // an entry of an open combo popup
    InputText,          // one-line field; value = content, hint = hint
    InputTextMultiline, // multi-line field; value = content, hint = hint
    Drag,               // numeric drag field; value = the number in decimal
    ProgressBar,        // value = fraction, text = overlay
    CollapsingHeader,   // selected = open
    PainterText,        // text drawn by the Painter
    PainterRect,        // filled or outlined rectangle drawn by the Painter
    PainterLine,        // line segment drawn by the Painter
    ScrollArea,         // reported when it ends: id_label = its id, rectangle = the area,
                        // selected = it shows a horizontal bar
    TextRun,            // a part of a styled label in a colour of its own (reported after the
                        // label): color = as drawn, background, bold
};
const char* kind_name(WidgetKind kind);

struct WidgetInfo {
    WidgetKind kind = WidgetKind::Label;
    std::string text;     // what the user reads (label without its "##..." part)
    std::string id_label; // the whole label as handed to ImGui (empty for painter items)
    ImVec2 min{0, 0};     // screen rectangle
    ImVec2 max{0, 0};
    bool enabled = true;      // false inside a disabled group
    bool hovered = false;     // the mouse is over it (this frame)
    bool focused = false;     // it has the keyboard focus (Tab or a click moved it there)
    bool selected = false;    // selectable / combo entry highlighted, check box set, header open
    bool bold = false;        // drawn in the bold face
    std::optional<Rgb> color; // an explicit text or shape colour; empty = the style's default
    std::optional<Rgb> background; // a text run's background
    std::string value;             // see WidgetKind
    std::string hint;              // hint of a text field
    std::string tooltip;           // hover tooltip attached to the widget (empty: none)
    bool tooltip_shown = false;    // the tooltip was drawn this frame
    float font_size = 0.0f;        // painter texts: the size asked for (points)

    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

// Collects the widgets of one frame, in drawing order.
class Probe {
  public:
    void clear() { widgets_.clear(); }
    const std::vector<WidgetInfo>& widgets() const { return widgets_; }

    void report(WidgetInfo info) { widgets_.push_back(std::move(info)); }
    // Attaches a tooltip to the widget reported last.
    void attach_tooltip(std::string_view text, bool shown);

  private:
    std::vector<WidgetInfo> widgets_;
};

// The probe that receives reports (nullptr: none, the normal case).
void set_probe(Probe* probe);
Probe* probe();

// The font manager that learns every drawn text and supplies the bold face. When none is set
// texts are drawn in the current font and nothing is noted.
void set_font_manager(FontManager* fonts);
FontManager* font_manager();

// The content scale the interface is laid out at (1: every size as designed, in points; 1.5
// on a monitor at 150 %). ImGui's style and the fonts follow it (app::apply_content_scale());
// every fixed size a panel gives (panel widths, field widths, gaps, insets, line widths) goes
// through scaled(), so the whole layout keeps its proportions at any scale. At least 1.
void set_scale(float scale);
float scale();
inline float scaled(float points) {
    return points * scale();
}
inline ImVec2 scaled(ImVec2 points) {
    return ImVec2(points.x * scale(), points.y * scale());
}

//-----------------------------------------------------------------------------
// [SECTION] Texts
//-----------------------------------------------------------------------------

void label(std::string_view text);
void label_colored(std::string_view text, Rgb color);
void label_bold(std::string_view text);
// In the style's disabled-text colour ("dimmed" hints).
void label_dim(std::string_view text);
// Wrapped at the right edge of the content region.
void label_wrapped(std::string_view text);
// Wrapped like label_wrapped(), in `color` / in the dimmed colour. Meant for texts that can
// be longer than a row (result lines, hints); after same_line() the continuation lines start
// where the first one did.
void label_colored_wrapped(std::string_view text, Rgb color);
void label_dim_wrapped(std::string_view text);

// A label of a long text whose size the caller already knows (`lines` from
// text_line_count(), `width` from text_width()), drawn so that only the characters in view
// cost anything: lines above and below the visible part are skipped, and so are the
// characters left and right of it. Lays out and looks like label(); meant for log rows that
// can be thousands of characters long and are drawn again every frame.
void label_long(std::string_view text, size_t lines, float width);
// label_long() for a text with colours: `runs` as text::AnsiParser gives them (a run's
// foreground or the default text colour, its background behind it, bold drawn twice a pixel
// apart so the monospaced columns stay, a control character's mark dimmed). `width` must be
// the text's width (text_width()). Reported as the label, then one TextRun per run that is not
// in the default style.
void label_styled(std::string_view text, std::span<const text::StyleRun> runs, size_t lines,
                  float width);

//-----------------------------------------------------------------------------
// [SECTION] Buttons, selectables, check boxes
//-----------------------------------------------------------------------------

struct ButtonOptions {
    bool bold = false;
    ImVec2 size{0, 0}; // 0 = fit the text
};

// What a button saw this frame. Converts to true on a primary click (or keyboard
// activation); `secondary` is a right-button click (the right button released over it).
struct Click {
    bool primary = false;
    bool secondary = false;
    explicit operator bool() const { return primary; }
};

Click button(std::string_view label, const ButtonOptions& options = {});
// A button that shows `text` exactly, "##" included, for texts the user typed or sent (a
// quick command's label, a history entry); its identity comes from `id` alone.
Click button_text(std::string_view id, std::string_view text, const ButtonOptions& options = {});

struct SelectableOptions {
    std::optional<Rgb> color; // text colour
    bool bold = false;
    ImVec2 size{0, 0}; // 0 = the size of the text (not the whole row)
};

// A selectable label; true when clicked. Drawing as selected is the caller's business.
bool selectable(std::string_view label, bool selected, const SelectableOptions& options = {});

// True when the user toggled it this frame (`value` is already updated).
bool checkbox(std::string_view label, bool& value);

//-----------------------------------------------------------------------------
// [SECTION] Combo boxes
//-----------------------------------------------------------------------------

// Combo box showing `preview`; `width` 0 = the style's default width. Returns true while
// the popup is open: then draw the entries with combo_item() and call end_combo().
bool begin_combo(std::string_view label, std::string_view preview, float width = 0.0f);
// Whether `preview` shows whole in a combo box `width` wide (0: the style's default width), or
// is cut short at the arrow.
bool combo_preview_fits(std::string_view preview, float width = 0.0f);
// One entry of the open popup; true when picked (the popup then closes).
bool combo_item(std::string_view text, bool selected);
// Closes the open combo popup from inside it (after a choice made by other means than an
// entry, such as Enter in a field of the popup).
void close_combo();
void end_combo();

// The labelled index combo: `label` as a plain label (when not empty), then on the same row a
// combo box editing a position in `options`. It shows the entry at min(index, last), so a
// position past the end (from a hand-edited file) shows the last entry; in the popup the entry
// at `index` is highlighted. `index` is written only when the user picks an entry at another
// position. The combo's identity comes from the label and the option texts together, so two
// combos with equal labels but different lists never share popup state. `options` must not be
// empty; `width` as for begin_combo(). The label sits on the text line of the combo's frame.
// `label_column` > 0 starts the combo that far from the start of the row, so rows with labels of
// different widths line up; 0 puts it right after the label. True when `index` changed.
bool index_combo(std::string_view label, std::span<const std::string_view> options, uint64_t& index,
                 float width = 0.0f, float label_column = 0.0f);

//-----------------------------------------------------------------------------
// [SECTION] Text fields and numeric fields
//-----------------------------------------------------------------------------

// One-line text field; `width` 0 = the style's default width, negative = up to the right
// edge. The hint shows while the value is empty. True when the value changed this frame.
bool input_text(std::string_view label, std::string& value, std::string_view hint = {},
                float width = 0.0f);
// The same field, for a value that takes effect on Enter: the value is edited as the user
// types, and the result is true only in the frame in which Enter was pressed in it.
bool input_text_enter(std::string_view label, std::string& value, std::string_view hint = {},
                      float width = 0.0f);
// Multi-line text field of `size` (x or y negative = up to that edge). Enter inserts a line
// break. The hint (which may hold line breaks) shows while the value is empty. With
// `ctrl_enter`, Ctrl+Enter while editing sets it (once a press, not while held) and leaves the
// field as it is, still being edited; without, Ctrl+Enter ends the editing as ImGui's does.
bool input_text_multiline(std::string_view label, std::string& value, ImVec2 size,
                          std::string_view hint = {}, bool* ctrl_enter = nullptr);

// Numeric drag fields limited to [min, max]: dragging changes the value by `speed` per pixel,
// a double-click or Ctrl+click lets the user type a number; out-of-range input is clamped.
// True when the value changed. `width` 0 = the style's default width.
bool drag_u8(std::string_view label, uint8_t& value, uint8_t min, uint8_t max, float speed = 0.25f,
             float width = 0.0f);
bool drag_u16(std::string_view label, uint16_t& value, uint16_t min, uint16_t max,
              float speed = 0.25f, float width = 0.0f);
bool drag_u64(std::string_view label, uint64_t& value, uint64_t min, uint64_t max,
              float speed = 0.25f, float width = 0.0f);

// Progress bar with `fraction` in [0, 1] and `overlay` text; size x negative = full width.
void progress_bar(float fraction, std::string_view overlay, ImVec2 size = {-FLT_MIN, 0.0f});

//-----------------------------------------------------------------------------
// [SECTION] Sections, layout helpers, tooltips, disabled groups
//-----------------------------------------------------------------------------

// A collapsing section title, closed until the user opens it; true while open. ImGui keeps
// the open state per window and label for the run of the program.
bool collapsing_header(std::string_view label);
// collapsing_header() with its body drawn indented while open.
template <class Body> void section(std::string_view label, Body&& body) {
    if (!collapsing_header(label)) return;
    ImGui::Indent();
    body();
    ImGui::Unindent();
}

void separator();
void vertical_separator(); // inside a horizontal row
void same_line(float offset_from_start = 0.0f, float spacing = -1.0f);
void gap(float height); // vertical space
// Lowers the row being started so that plain labels line up with the text inside framed
// widgets (fields, combo boxes, buttons) drawn beside them.
void align_text_to_frame();
// Moves the cursor so that an item `width` wide ends at the right edge of the row.
void align_right(float width);
// `wanted` where the visible part of the window leaves that much room right of the cursor,
// else that room (at least one point): a widget of this width is never cut off at the right.
float fit_width(float wanted);
// Width of `text` in the current font (the bold face when `bold`).
float text_width(std::string_view text, bool bold = false);
// `text` as it fits in `width` in the current font: the whole text when it fits, else its
// longest start that fits with "…" after it. Costs what the characters that fit cost, however
// long the text (a port name of 50 MB from a configuration file), so a field can be drawn
// every frame at the width it has.
std::string elide(std::string_view text, float width);
// Texts up to this many bytes are drawn as they are (clipped by their field as any other
// text, and reported whole to the probe); only longer ones, which only a hand-edited file
// brings, cost a frame enough to be cut with elide_long().
inline constexpr size_t elide_above_bytes = 256;
// elide() for a text longer than elide_above_bytes, the text itself otherwise.
inline std::string elide_long(std::string_view text, float width) {
    return text.size() > elide_above_bytes ? elide(text, width) : std::string(text);
}
// `text` cut to at most `bytes` bytes (at a character's start), with "…" when it was cut: for
// a tooltip, which shows a long text whole but need not show megabytes of it.
std::string at_most(std::string_view text, size_t bytes);

// A tooltip for the item drawn last, shown while the mouse is over it (also when the item is
// disabled).
void tooltip(std::string_view text);

// The same, wrapped at a width that fits the window, for texts that may be long (paths,
// system messages).
void tooltip_wrapped(std::string_view text);
// True when the item drawn last reaches past the right edge of the visible part of its window
// (its end is cut off).
bool item_cut_off_right();

// Everything between these is drawn dimmed and ignores input when `disabled`; groups nest.
void begin_disabled(bool disabled = true);
void end_disabled();

//-----------------------------------------------------------------------------
// [SECTION] Scroll areas and long lists
//-----------------------------------------------------------------------------

// A scroll area of `size` (0 = all that is left on that axis); always pair with
// end_scroll_area(), whatever begin returned. With `sideways` it also scrolls horizontally,
// with a bar while its content is wider than it.
bool begin_scroll_area(std::string_view id, ImVec2 size = {0, 0}, bool border = false,
                       bool sideways = false);
void end_scroll_area();
// True in the first frame the current scroll area is drawn after frames without it (and in
// the very first): when its list has just come into view.
bool scroll_area_appearing();
// Whether the current scroll area shows its horizontal bar in this frame.
bool scroll_area_has_sideways_bar();
// Whether what was drawn so far in the current scroll area is wider than its inside: called
// after its last row, whether it shows a horizontal bar in the next frame.
bool scroll_area_content_is_wider();

// A strip `width` points wide for one row of text-high items (selectables) that scrolls
// sideways: a thin bar below the row shows while the items are wider than the strip, and the
// mouse wheel over it scrolls it. The items start at its left edge; the first one needs no
// same_line(). Reported to the probe like a scroll area. Always pair with end_sideways_strip().
inline constexpr float sideways_strip_bar = 6.0f;
void begin_sideways_strip(std::string_view id, float width);
void end_sideways_strip();
// Scrolls the current window sideways as little as needed to show the item drawn last whole.
void scroll_item_into_view();
// Keeps the current scroll area at its bottom (call after the last row).
void scroll_to_bottom();
// Stores `value` under `key` in the current window's state (ImGui's storage, kept for the run
// of the program) and returns the value stored there before, or nothing the first time. Lets
// a list notice what was added since it was last drawn. Only the low 31 bits are kept.
std::optional<uint64_t> exchange_window_value(const void* key, uint64_t value);

// Draws rows [0, count) of equal height through ImGuiListClipper: only the visible ones are
// drawn (and reported). `row(i)` draws row i.
template <class Row> void clipped_rows(int count, Row&& row) {
    ImGuiListClipper clipper;
    clipper.Begin(count);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(i);
    clipper.End();
}

// The number of text lines a label of `text` takes, counted the way ImGui lays labels out: one
// per line break, plus one for a last line that holds anything but carriage returns, and at
// least one. (Texts longer than 2000 bytes are laid out line by line, where any character
// after the last break makes a line.)
size_t text_line_count(std::string_view text);

// A long list of rows of differing heights in a scroll area, where only the rows that meet the
// visible part are laid out. Row i is one horizontal row of labels whose tallest label is
// lines(i) text lines high. Positions, the content height, scrolling and what is seen are the
// same as when every row is drawn; rows out of view cost a line count each.
//
//     ui::TextRows rows;
//     rows.measure(log.size(), [&](size_t i) { return ui::text_line_count(log[i].body); });
//     ... rows.height() may size the scroll area ...
//     rows.draw([&](size_t i) { ui::label(log[i].time); ui::same_line(); ui::label(...); });
class TextRows {
  public:
    // Measures `count` rows with the current font and item spacing.
    template <class Lines> void measure(size_t count, Lines&& lines) {
        start_measure(count);
        for (size_t i = 0; i < count; ++i) add_row(lines(i));
    }
    // The same, skipped when the rows are those measured last time: `version` names the row
    // set (the caller gives another one whenever a row may have come, gone or changed), and
    // the font and the item spacing are unchanged. A list that stays as it is then costs
    // nothing per frame however long it is.
    template <class Lines> void measure(size_t count, uint64_t version, Lines&& lines) {
        if (measured_as(count, version)) return;
        measure(count, lines);
        version_ = version;
        versioned_ = true;
    }
    size_t size() const { return tops_.empty() ? 0 : tops_.size() - 1; }
    // The height of all rows together, from the top of the first to the bottom of the last.
    float height() const;
    // Draws the visible rows at their places in the current window (a scroll area) and leaves
    // the cursor below the last row, where it would be had every row been drawn.
    template <class Row> void draw(Row&& row) {
        auto [first, end] = visible_range();
        for (size_t i = first; i < end; ++i) {
            place_row(i);
            row(i);
        }
        finish();
    }

  private:
    void start_measure(size_t count);
    bool measured_as(size_t count, uint64_t version) const;
    void add_row(size_t lines);
    std::pair<size_t, size_t> visible_range();
    void place_row(size_t i);
    void finish();

    std::vector<float> tops_; // top of row i relative to the first row; tops_[n] = the end
    uint64_t version_ = 0;    // of the rows in tops_ when measured with a version
    bool versioned_ = false;
    float line_height_ = 0.0f;
    float spacing_ = 0.0f;
    ImVec2 origin_{0, 0}; // screen position of the first row's top
};

// An area for a widget that draws itself and takes the keyboard (the terminal view): a child
// window of `size` (0 = all that is left on that axis) without scroll bars, wheel scrolling or
// keyboard navigation inside, so Tab, the arrows, Enter, Space and Escape reach the widget as
// keys instead of moving the focus. A click in it gives it the keyboard focus, and so does
// focus_key_area(). Reported to the probe as a ScrollArea when it ends, with `focused`.
// Always pair with end_key_area().
void begin_key_area(std::string_view id, ImVec2 size);
// Inside a key area: whether it has the keyboard focus, and giving it the focus.
bool key_area_focused();
void focus_key_area();
void end_key_area();

// Key presses and typed characters of the frame, in the order they came. ImGui 1.86 sees a
// key only as held at the start of a frame, so a key pressed and released between two frames
// (a quick tap, a remote desktop, a tool that types) is lost to it, and typed characters reach
// it apart from the keys. A widget that must lose no key and keep their order (the terminal
// view) reads this instead. The window's input callbacks add to it (key codes as in
// io.KeysDown, the operating system's repeats included), the test harness too; the window loop
// clears it after each frame, read or not.
struct TypedInput {
    int key = -1;    // a key pressed (its io.KeysDown code), or -1 for a character
    char32_t ch = 0; // the character typed, when key is -1
    bool shift = false, ctrl = false, alt = false;
};
void add_typed_input(const TypedInput& input);
std::span<const TypedInput> typed_input();
void clear_typed_input();

// The system's clipboard, as text.
void set_clipboard(std::string_view text);
std::string clipboard();

//-----------------------------------------------------------------------------
// [SECTION] Painter
//-----------------------------------------------------------------------------

// Which point of a text's box is placed at the given position.
enum class Anchor {
    LeftTop,
    CenterTop,
    RightTop,
    LeftCenter,
    Center,
    RightCenter,
    LeftBottom,
    CenterBottom,
    RightBottom,
};

// Takes the rest of the current window's content region as a drawing area, at least
// `min_size` (the area then reaches past the visible part and is clipped by the window), and
// returns its screen rectangle. The layout cursor moves below it.
struct Area {
    ImVec2 min, max;
};
Area reserve_area(ImVec2 min_size);

// The mouse over a canvas in one frame.
struct CanvasInput {
    bool hovered = false;   // the pointer is over the canvas (and no other window covers it)
    ImVec2 pointer{0, 0};   // where the pointer is
    float wheel = 0;        // wheel notches turned over it (positive: away from the user)
    bool clicked = false;   // the primary button went down and up on it without dragging
    ImVec2 click_pos{0, 0}; // where that click went down
    ImVec2 drag{0, 0};      // the pointer's movement this frame while the button pressed on
                            // the canvas is held and has moved beyond a click
};

// reserve_area() for a canvas that takes the mouse: clicks, drags and the wheel over it are
// reported in `input` and do not reach the window (the wheel does not scroll it while
// `take_wheel` is set). `id` must be unique within the window.
Area canvas_area(std::string_view id, ImVec2 min_size, CanvasInput& input, bool take_wheel);

// A transparent drawing layer over [min, max] of the current window: a child window with a
// draw list of its own that takes no input and never scrolls, clipped by the window. ImGui
// indexes a draw list's vertices with 16 bits unless the renderer can offset them (OpenGL
// before 3.2 cannot; neither can a headless run), so a view that paints very many shapes
// spreads them over layers. A Painter made inside paints into the layer; layers show above
// the window's own shapes, in the order they were begun. The layout cursor stays where it
// was. `id` must be unique within the window; always pair with end_layer().
void begin_layer(std::string_view id, ImVec2 min, ImVec2 max);
void end_layer();

// Shapes and texts at absolute screen positions, into the current window's draw list
// (clipped to it) or a given list.
class Painter {
  public:
    Painter();
    explicit Painter(ImDrawList* list) : list_(list) {}

    void rect_filled(ImVec2 min, ImVec2 max, Rgb color);
    // The same, letting what is below show through: `opacity` from 0 (none) to 1 (opaque).
    void rect_filled(ImVec2 min, ImVec2 max, Rgb color, float opacity);
    void rect(ImVec2 min, ImVec2 max, Rgb color, float thickness = 1.0f);
    void line(ImVec2 a, ImVec2 b, Rgb color, float thickness = 1.0f);
    // `size` is the font size in points: a size with a font of its own
    // (FontManager::painted_sizes) is drawn in that font, any other scales the current font.
    void text(ImVec2 pos, Anchor anchor, std::string_view text, Rgb color, float size);

    // Clipping to a rectangle for what follows (pairs).
    void push_clip(ImVec2 min, ImVec2 max);
    void pop_clip();

  private:
    ImDrawList* list_;
};

} // namespace velmora::app::ui
