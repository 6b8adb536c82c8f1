// The terminal view ("终端"): the session's terminal screen as a grid of cells, its keys sent
// to the port while it has the keyboard focus.
//
// [SECTION] Geometry and colours
// [SECTION] What the grid shows (cached per screen change)
// [SECTION] Drawing the cells
// [SECTION] Keys
// [SECTION] Mouse: selection, wheel, scroll bar, menu
// [SECTION] The view
//
// The grid fills the view below its tool row: as many columns and rows as whole cells fit,
// the terminal resized to them. Cells are Noto Sans Mono CJK SC at a fixed em (half an em
// wide, 1.2 ems high); each character is placed in its own cell, a wide one centred across
// two, so columns line up whatever the font's own advances. Line and block characters are
// drawn as shapes (box_drawing.hpp). A device cannot learn the size over a serial line: the
// tool row says so and offers the stty command that tells it.
//
// The cells of the rows in view are read from the terminal only when its revision moves; a
// frame in which nothing changed draws from that copy. With nothing arriving and no input the
// window runs no frames at all (window.cpp), so an idle terminal costs nothing.
//
// Keys reach the device only while the grid has the keyboard focus (a click in it, or
// choosing the view): typed text, Enter as "回车发送" says, Backspace as "退格发送" says, Tab,
// Escape, the cursor and editing keys, F1-F12, Ctrl+letter as its control code, Alt as ESC
// first. Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes; the right button opens a
// menu with both.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // the key codes of ImGui's GLFW backend (io.KeysDown)

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui_internal.h>

#include "app/box_drawing.hpp"
#include "app/fonts.hpp"
#include "app/main_panels.hpp"
#include "app/views.hpp"
#include "term/terminal.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

using term::Cell;
using texts::Msg;

//-----------------------------------------------------------------------------
// [SECTION] Geometry and colours
//-----------------------------------------------------------------------------

// Cells are half an em wide and 1.2 ems high: room for the descenders below and the accents
// above, with the ideographs' em box centred.
constexpr float cell_height_ems = 1.2f;
// Noto Sans CJK's ideographs rise 0.88 em above the baseline.
constexpr float em_ascent = 0.88f;

struct Geometry {
    float cell_w = 7, cell_h = 17;
    ImFont* font = nullptr;
    float scale = 1;     // of the font's glyphs to the pixels drawn
    float glyph_top = 0; // from a row's top to the top of the font's glyph coordinates
    float baseline = 14; // from a row's top to the baseline
    float line = 1;      // thickness of underlines and the cursor's outline
    bool monospaced = false;
};

Geometry geometry() {
    Geometry g;
    const float s = ui::scale();
    const float em = FontManager::mono_em_pixels * s;
    g.cell_w = std::max(2.0f, std::round(em * 0.5f));
    g.cell_h = std::max(4.0f, std::round(em * cell_height_ems));
    g.baseline = std::round((g.cell_h - em) * 0.5f + em * em_ascent);
    g.line = std::max(1.0f, std::round(s));
    FontManager* fonts = ui::font_manager();
    if (ImFont* mono = fonts ? fonts->mono() : nullptr) {
        g.font = mono;
        g.monospaced = true;
        g.scale = em * noto_line_ems / mono->FontSize;
        // ImGui places a glyph's coordinates below a line top that lies the rounded ascent
        // above the baseline.
        g.glyph_top = g.baseline - std::round(mono->Ascent) * g.scale;
    } else {
        // Until the mono face is in the atlas (its first build): the interface's font.
        g.font = ImGui::GetFont();
        g.scale = ImGui::GetFontSize() / g.font->FontSize;
        g.glyph_top = std::round((g.cell_h - ImGui::GetFontSize()) * 0.5f);
    }
    return g;
}

ImU32 u32(term::Rgb c, float alpha = 1.0f) {
    return IM_COL32(c.r, c.g, c.b, static_cast<int>(alpha * 255.0f + 0.5f));
}
ui::Rgb rgb(term::Rgb c) {
    return {c.r, c.g, c.b};
}

// The terminal's own colours (its Options): text and background where the device set none.
const term::Options& default_options() {
    static const term::Options options;
    return options;
}

//-----------------------------------------------------------------------------
// [SECTION] What the grid shows (cached per screen change)
//-----------------------------------------------------------------------------

struct GridCache {
    uint64_t revision = ~uint64_t{0};
    int top = 0, cols = 0, rows = 0;
    std::vector<std::vector<Cell>> lines; // the rows in view, from the top
    int frame = 0;
};

thread_local std::unordered_map<const term::Terminal*, GridCache> g_grids;

// The rows in view, read again when anything the view shows has changed; their characters are
// noted for the mono face then, so new ones join the atlas at its next build.
const GridCache& grid_of(const term::Terminal& t) {
    const int frame = ImGui::GetFrameCount();
    std::erase_if(g_grids,
                  [&](const auto& kv) { return kv.first != &t && kv.second.frame < frame - 1; });
    GridCache& g = g_grids[&t];
    g.frame = frame;
    if (g.revision == t.revision() && g.top == t.view_top() && g.cols == t.cols() &&
        g.rows == t.rows())
        return g;
    g.revision = t.revision();
    g.top = t.view_top();
    g.cols = t.cols();
    g.rows = t.rows();
    g.lines.resize(static_cast<size_t>(g.rows));
    FontManager* fonts = ui::font_manager();
    std::string text;
    for (int r = 0; r < g.rows; ++r) {
        auto& cells = g.lines[static_cast<size_t>(r)];
        t.line(g.top + r, cells);
        if (!fonts) continue;
        text.clear();
        for (const Cell& c : cells)
            if (c.text_len && static_cast<unsigned char>(c.utf8[0]) >= 0x80) text += c.text();
        if (!text.empty()) fonts->note_mono_text(text);
    }
    return g;
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing the cells
//-----------------------------------------------------------------------------

// The code points of a cell's text (a character and its combining marks).
int code_points(const Cell& c, char32_t (&out)[6]) {
    int n = 0;
    std::string_view s = c.text();
    for (size_t i = 0; i < s.size() && n < 6;) {
        unsigned cp = 0;
        i += decode_utf8(s, i, cp);
        out[n++] = static_cast<char32_t>(cp);
    }
    return n;
}

// Where drawing goes: the key area's own list, then, for a screen of very many shapes, layers
// of its own (ImGui indexes a list's vertices with 16 bits where the renderer cannot offset
// them).
class CellPainter {
  public:
    CellPainter(ImVec2 min, ImVec2 max) : min_(min), max_(max) {
        list_ = ImGui::GetWindowDrawList();
    }
    ~CellPainter() {
        if (layers_ > 0) ui::end_layer();
    }
    CellPainter(const CellPainter&) = delete;
    CellPainter& operator=(const CellPainter&) = delete;

    // Before a row of `cols` cells: a new layer when the row could overflow the list.
    void room_for(int cols) {
        // A cell takes at most its background, its character with five combining marks, a
        // bold copy, two lines and six rectangles of a box character: 4 vertices each.
        const int worst = cols * 4 * 16;
        if (list_->VtxBuffer.Size - start_ + worst < 60000) return;
        if (layers_ > 0) ui::end_layer();
        ui::begin_layer("##terminal_layer_" + std::to_string(layers_), min_, max_);
        ++layers_;
        list_ = ImGui::GetWindowDrawList();
        start_ = list_->VtxBuffer.Size;
    }
    ImDrawList* list() const { return list_; }

  private:
    ImVec2 min_, max_;
    ImDrawList* list_;
    int start_ = 0;
    int layers_ = 0;
};

// One glyph of `font` at `origin` (the top of its glyph coordinates), `sx` and `sy` times the
// geometry's scale; `italic` slants it.
void draw_glyph(ImDrawList* list, const Geometry& g, char32_t cp, ImVec2 origin, float sx, float sy,
                ImU32 col, bool italic) {
    if (cp > 0xFFFF) cp = IM_UNICODE_CODEPOINT_INVALID;
    const ImFontGlyph* glyph = g.font->FindGlyph(static_cast<ImWchar>(cp));
    if (!glyph || !glyph->Visible) return;
    const float kx = g.scale * sx, ky = g.scale * sy;
    const ImVec2 a(origin.x + glyph->X0 * kx, origin.y + glyph->Y0 * ky);
    const ImVec2 b(origin.x + glyph->X1 * kx, origin.y + glyph->Y1 * ky);
    const ImVec2 uv_a(glyph->U0, glyph->V0), uv_b(glyph->U1, glyph->V1);
    list->PrimReserve(6, 4);
    if (!italic) {
        list->PrimRectUV(a, b, uv_a, uv_b, col);
        return;
    }
    // Slanted by a fifth of the height, about the baseline.
    const float base = origin.y + g.baseline - g.glyph_top;
    const float slant = 0.2f;
    auto sh = [&](float y) { return (base - y) * slant; };
    list->PrimQuadUV(ImVec2(a.x + sh(a.y), a.y), ImVec2(b.x + sh(a.y), a.y),
                     ImVec2(b.x + sh(b.y), b.y), ImVec2(a.x + sh(b.y), b.y), uv_a,
                     ImVec2(uv_b.x, uv_a.y), uv_b, ImVec2(uv_a.x, uv_b.y), col);
}

// The character of a cell spanning [x, x + span) on the row at `top`: a line or block
// character as shapes, any other glyph centred in the span, squeezed into it when the font
// draws it wider (Noto draws arrows, dots and signs an em wide that a terminal gives one
// cell).
void draw_character(ImDrawList* list, const Geometry& g, const Cell& c, float x, float top,
                    float span, float height_scale, float y_shift, ImU32 col) {
    char32_t cps[6];
    const int n = code_points(c, cps);
    if (n == 0) return;
    static BoxShapes shapes;
    shapes.clear();
    if (box_shapes(cps[0], x, top + y_shift, span, g.cell_h * height_scale, shapes)) {
        for (const BoxRect& r : shapes.rects)
            list->AddRectFilled(
                ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                r.alpha >= 1.0f ? col
                                : (col & ~IM_COL32_A_MASK) |
                                      (static_cast<ImU32>(r.alpha * 255.0f) << IM_COL32_A_SHIFT));
        for (const BoxLine& l : shapes.lines)
            list->AddLine(ImVec2(l.x0, l.y0), ImVec2(l.x1, l.y1), col, l.thickness);
        return;
    }
    const float sy = height_scale;
    for (int i = 0; i < n; ++i) {
        char32_t cp = cps[i] > 0xFFFF ? IM_UNICODE_CODEPOINT_INVALID : cps[i];
        const ImFontGlyph* glyph = g.font->FindGlyph(static_cast<ImWchar>(cp));
        if (!glyph) continue;
        float sx = height_scale;
        float advance = glyph->AdvanceX * g.scale * sx;
        if (advance > span + 0.5f) {
            sx *= span / advance;
            advance = span;
        }
        // Combining marks keep the position of the character they sit on.
        const float left = std::round(x + (span - advance) * 0.5f);
        const ImVec2 origin(left, top + y_shift + g.glyph_top * sy);
        draw_glyph(list, g, cp, origin, sx, sy, col, c.italic);
        if (c.bold)
            draw_glyph(list, g, cp, ImVec2(origin.x + g.line, origin.y), sx, sy, col, c.italic);
    }
}

// What a row's cell shows: its colours with the selection and the cursor applied.
struct Looks {
    term::Rgb fg, bg;
    bool paint_bg = false;
};

Looks looks_of(const Cell& c, bool selected) {
    Looks l{c.fg, c.bg, !c.default_bg};
    if (selected) {
        std::swap(l.fg, l.bg);
        l.paint_bg = true;
    }
    return l;
}

void report_run(const std::string& text, ImVec2 min, ImVec2 max, term::Rgb color, bool bold,
                int row, int col) {
    ui::Probe* probe = ui::probe();
    const size_t first = text.find_first_not_of(' ');
    if (!probe || first == std::string::npos) return;
    const size_t last = text.find_last_not_of(' ');
    ui::WidgetInfo info;
    info.kind = ui::WidgetKind::PainterText;
    info.id_label = "##terminal_text";
    info.text = text.substr(first, last - first + 1);
    info.min = min;
    info.max = max;
    info.color = rgb(color);
    info.bold = bold;
    info.value = std::to_string(row) + "," + std::to_string(col + static_cast<int>(first));
    probe->report(std::move(info));
}

void report_rect(std::string_view id, ImVec2 min, ImVec2 max, term::Rgb color, std::string value,
                 bool selected = false) {
    ui::Probe* probe = ui::probe();
    if (!probe) return;
    ui::WidgetInfo info;
    info.kind = ui::WidgetKind::PainterRect;
    info.id_label = std::string(id);
    info.min = min;
    info.max = max;
    info.color = rgb(color);
    info.value = std::move(value);
    info.selected = selected;
    probe->report(std::move(info));
}

// The rows in view: backgrounds, then characters, underlines and strike-outs. Each row is
// reported to the probe as runs of text of one colour ("##terminal_text", value "row,col").
void draw_rows(CellPainter& painter, const Geometry& g, const term::Terminal& t,
               const GridCache& grid, ImVec2 origin) {
    const bool probing = ui::probe() != nullptr;
    std::string run;
    for (int r = 0; r < grid.rows; ++r) {
        const auto& cells = grid.lines[static_cast<size_t>(r)];
        painter.room_for(static_cast<int>(cells.size()));
        ImDrawList* list = painter.list();
        const float top = origin.y + static_cast<float>(r) * g.cell_h;
        const int line = grid.top + r;
        // DECDWL and DECDHL lines: every cell twice as wide, DECDHL also twice as high, its top
        // or bottom half shown.
        const bool wide_line = !cells.empty() && (cells[0].double_width || cells[0].double_height);
        const float cw = wide_line ? g.cell_w * 2 : g.cell_w;
        const float height_scale = !cells.empty() && cells[0].double_height ? 2.0f : 1.0f;
        const float y_shift = !cells.empty() && cells[0].double_height == 2 ? -g.cell_h : 0.0f;
        if (height_scale > 1)
            list->PushClipRect(
                ImVec2(origin.x, top),
                ImVec2(origin.x + cw * static_cast<float>(cells.size()), top + g.cell_h), true);

        // Backgrounds, one rectangle per run of a colour.
        for (size_t c = 0; c < cells.size();) {
            const Looks l = looks_of(cells[c], t.is_selected(line, static_cast<int>(c)));
            size_t e = c + 1;
            while (e < cells.size()) {
                const Looks n = looks_of(cells[e], t.is_selected(line, static_cast<int>(e)));
                if (n.paint_bg != l.paint_bg || !(n.bg == l.bg)) break;
                ++e;
            }
            if (l.paint_bg) {
                const ImVec2 a(origin.x + static_cast<float>(c) * cw, top);
                const ImVec2 b(origin.x + static_cast<float>(e) * cw, top + g.cell_h);
                list->AddRectFilled(a, b, u32(l.bg));
                if (probing)
                    report_rect("##terminal_bg", a, b, l.bg,
                                std::to_string(r) + "," + std::to_string(c) + "," +
                                    std::to_string(e - c));
            }
            c = e;
        }

        // Characters, and the runs of one colour for the probe.
        size_t run_start = 0;
        term::Rgb run_fg{};
        bool run_bold = false;
        run.clear();
        auto flush = [&](size_t end) {
            if (!probing || run.empty()) return;
            report_run(run, ImVec2(origin.x + static_cast<float>(run_start) * cw, top),
                       ImVec2(origin.x + static_cast<float>(end) * cw, top + g.cell_h), run_fg,
                       run_bold, r, static_cast<int>(run_start));
            run.clear();
        };
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            if (cell.width == 0) continue; // covered by the wide character before it
            const Looks l = looks_of(cell, t.is_selected(line, static_cast<int>(c)));
            const float x = origin.x + static_cast<float>(c) * cw;
            const float span = cw * static_cast<float>(cell.width);
            if (probing) {
                if (!run.empty() && (!(l.fg == run_fg) || cell.bold != run_bold)) flush(c);
                if (run.empty()) {
                    run_start = c;
                    run_fg = l.fg;
                    run_bold = cell.bold;
                }
                run += cell.text_len ? cell.text() : std::string_view(" ");
            }
            if (cell.text_len)
                draw_character(list, g, cell, x, top, span, height_scale, y_shift, u32(l.fg));
            if (cell.underline)
                list->AddRectFilled(
                    ImVec2(x, top + y_shift + (g.baseline + g.line) * height_scale),
                    ImVec2(x + span, top + y_shift + (g.baseline + 2 * g.line) * height_scale),
                    u32(l.fg));
            if (cell.strike) {
                const float mid = std::round(top + y_shift + g.cell_h * height_scale * 0.55f);
                list->AddRectFilled(ImVec2(x, mid), ImVec2(x + span, mid + g.line), u32(l.fg));
            }
        }
        flush(cells.size());
        if (height_scale > 1) list->PopClipRect();
    }
}

// The cursor where the view shows its row: a block while the grid has the focus (the
// character drawn again in the background's colour), an outline while it has not; the
// device's underline and bar shapes when it asked for them.
void draw_cursor(CellPainter& painter, const Geometry& g, const term::Terminal& t,
                 const GridCache& grid, ImVec2 origin, bool focused) {
    const term::Cursor cur = t.cursor();
    const int view_row = cur.row + t.scroll_offset();
    if (!cur.visible || view_row < 0 || view_row >= grid.rows) return;
    const auto& cells = grid.lines[static_cast<size_t>(view_row)];
    if (cur.col < 0 || static_cast<size_t>(cur.col) >= cells.size()) return;
    const Cell& cell = cells[static_cast<size_t>(cur.col)];
    const float span = g.cell_w * static_cast<float>(std::max<int>(1, cell.width));
    const ImVec2 a(origin.x + static_cast<float>(cur.col) * g.cell_w,
                   origin.y + static_cast<float>(view_row) * g.cell_h);
    const ImVec2 b(a.x + span, a.y + g.cell_h);
    const Looks l = looks_of(cell, t.is_selected(grid.top + view_row, cur.col));
    ImDrawList* list = painter.list();
    if (!focused) {
        list->AddRect(a, b, u32(l.fg), 0.0f, 0, g.line);
    } else if (cur.shape == term::CursorShape::Underline) {
        list->AddRectFilled(ImVec2(a.x, b.y - 2 * g.line), b, u32(l.fg));
    } else if (cur.shape == term::CursorShape::Bar) {
        list->AddRectFilled(a, ImVec2(a.x + 2 * g.line, b.y), u32(l.fg));
    } else {
        list->AddRectFilled(a, b, u32(l.fg));
        if (cell.text_len) draw_character(list, g, cell, a.x, a.y, span, 1.0f, 0.0f, u32(l.bg));
    }
    report_rect("##terminal_cursor", a, b, l.fg,
                std::to_string(view_row) + "," + std::to_string(cur.col), focused);
}

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

// The keys ImGui names, known by its key map (the window's GLFW codes, or the test harness's
// own), and the function keys by their GLFW codes.
struct NamedKey {
    ImGuiKey_ imgui;
    term::Key key;
};
constexpr NamedKey named_keys[] = {
    {ImGuiKey_Enter, term::Key::Enter},       {ImGuiKey_KeyPadEnter, term::Key::KpEnter},
    {ImGuiKey_Tab, term::Key::Tab},           {ImGuiKey_Backspace, term::Key::Backspace},
    {ImGuiKey_Escape, term::Key::Escape},     {ImGuiKey_UpArrow, term::Key::Up},
    {ImGuiKey_DownArrow, term::Key::Down},    {ImGuiKey_LeftArrow, term::Key::Left},
    {ImGuiKey_RightArrow, term::Key::Right},  {ImGuiKey_Insert, term::Key::Insert},
    {ImGuiKey_Delete, term::Key::Delete},     {ImGuiKey_Home, term::Key::Home},
    {ImGuiKey_End, term::Key::End},           {ImGuiKey_PageUp, term::Key::PageUp},
    {ImGuiKey_PageDown, term::Key::PageDown},
};

// Keys that send a control code with Ctrl, by their GLFW codes, and the character each stands
// for (the letters are added in a loop).
struct CtrlKey {
    int code;
    char32_t c;
};
constexpr CtrlKey ctrl_keys[] = {
    {GLFW_KEY_SPACE, ' '},      {GLFW_KEY_LEFT_BRACKET, '['},
    {GLFW_KEY_BACKSLASH, '\\'}, {GLFW_KEY_RIGHT_BRACKET, ']'},
    {GLFW_KEY_SLASH, '/'},      {GLFW_KEY_MINUS, '_'},
    {GLFW_KEY_2, '2'},          {GLFW_KEY_3, '3'},
    {GLFW_KEY_4, '4'},          {GLFW_KEY_5, '5'},
    {GLFW_KEY_6, '6'},          {GLFW_KEY_7, '7'},
    {GLFW_KEY_8, '8'},
};

void copy_selection(const term::Terminal& t) {
    if (t.has_selection()) ui::set_clipboard(t.selection_text());
}

// The bytes one key press sends, or for Ctrl+Shift+C / V their copy and paste.
std::string key_bytes(session::TerminalFeed& feed, const term::Terminal& t,
                      const ui::TypedInput& in) {
    const term::Mods mods{in.shift, in.alt, in.ctrl};
    if (in.ctrl && in.shift && in.key == GLFW_KEY_C) {
        copy_selection(t);
        return {};
    }
    if (in.ctrl && in.shift && in.key == GLFW_KEY_V) return feed.paste(ui::clipboard());
    for (const NamedKey& k : named_keys)
        if (in.key == ImGui::GetKeyIndex(k.imgui)) return feed.key(k.key, mods);
    if (in.key >= GLFW_KEY_F1 && in.key <= GLFW_KEY_F12)
        return feed.key(
            static_cast<term::Key>(static_cast<int>(term::Key::F1) + in.key - GLFW_KEY_F1), mods);
    // Ctrl with a letter or sign: its control code. With Alt as well it may be AltGr typing a
    // character, which then comes as that character.
    if (!in.ctrl || in.alt) return {};
    if (in.key >= GLFW_KEY_A && in.key <= GLFW_KEY_Z)
        return feed.character(U'a' + static_cast<char32_t>(in.key - GLFW_KEY_A), mods);
    for (const CtrlKey& k : ctrl_keys)
        if (in.key == k.code) return feed.character(k.c, mods);
    return {};
}

// Everything typed this frame, in order, as the bytes the terminal sends, sent in one go (one
// TX entry).
void take_keys(session::Session& s) {
    session::TerminalFeed& feed = s.terminal();
    const term::Terminal& t = *feed.terminal();
    std::string out;
    for (const ui::TypedInput& in : ui::typed_input()) {
        if (in.key >= 0) {
            out += key_bytes(feed, t, in);
        } else if (in.ch >= 0x20 && in.ch != 0x7F) {
            // Shift is in the character already, and Ctrl with Alt is AltGr.
            out += feed.character(in.ch, {false, in.alt && !in.ctrl, false});
        }
    }
    ui::clear_typed_input(); // the grid's: no field gets them
    ImGui::GetIO().InputQueueCharacters.resize(0);
    feed.type(out);
}

//-----------------------------------------------------------------------------
// [SECTION] Mouse: selection, wheel, scroll bar, menu
//-----------------------------------------------------------------------------

// The cell under `p` in view numbering, clamped to the grid.
term::Pos cell_at(const term::Terminal& t, const Geometry& g, ImVec2 origin, ImVec2 p) {
    const int col =
        std::clamp(static_cast<int>(std::floor((p.x - origin.x) / g.cell_w)), 0, t.cols() - 1);
    const int row =
        std::clamp(static_cast<int>(std::floor((p.y - origin.y) / g.cell_h)), 0, t.rows() - 1);
    return {t.view_top() + row, col};
}

// A double click selects the word under the pointer: the run of cells that show something
// other than a blank.
void select_word(term::Terminal& t, term::Pos at) {
    std::vector<Cell> cells;
    t.line(at.line, cells);
    auto filled = [&](int c) {
        if (c < 0 || c >= static_cast<int>(cells.size())) return false;
        const Cell& cell = cells[static_cast<size_t>(c)];
        return cell.width == 0 || (cell.text_len && cell.text() != " ");
    };
    if (!filled(at.col)) return;
    int a = at.col, b = at.col;
    while (filled(a - 1)) --a;
    while (filled(b + 1)) ++b;
    t.select({at.line, a}, {at.line, b});
}

void select_all(term::Terminal& t) {
    t.select({-t.history_lines(), 0}, {t.rows() - 1, t.cols() - 1});
}

constexpr const char* menu_id = "##terminal_menu";

void context_menu(session::Session& s, term::Terminal& t) {
    if (!ImGui::BeginPopup(menu_id)) return;
    ui::begin_disabled(!t.has_selection());
    if (ui::selectable(texts::text(Msg::TermCopy), false)) {
        copy_selection(t);
        ImGui::CloseCurrentPopup();
    }
    ui::end_disabled();
    if (ui::selectable(texts::text(Msg::TermPaste), false)) {
        s.terminal().type(s.terminal().paste(ui::clipboard()));
        ImGui::CloseCurrentPopup();
    }
    if (ui::selectable(texts::text(Msg::TermSelectAll), false)) {
        select_all(t);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The selection follows a drag of the primary button from the cell where it went down (kept
// in ImGui's state for the drag); a double click selects a word, a click alone clears it. The
// wheel scrolls the scrollback, or on the alternate screen (which has none) sends the cursor
// keys, as xterm's alternate-scroll does, so less and vim scroll.
void mouse(session::Session& s, term::Terminal& t, const Geometry& g, ImVec2 origin, ImVec2 size) {
    ImGui::SetCursorScreenPos(origin);
    ImGui::InvisibleButton("##cells", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID anchor_line = ImGui::GetID("##anchor_line"),
                  anchor_col = ImGui::GetID("##anchor_col");
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const term::Pos at = cell_at(t, g, origin, io.MousePos);
        storage->SetInt(anchor_line, at.line);
        storage->SetInt(anchor_col, at.col);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            select_word(t, at);
        else
            t.clear_selection();
    }
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f)) {
        // Above or below the grid the view scrolls on while the drag goes on.
        if (io.MousePos.y < origin.y) t.scroll_by(1);
        if (io.MousePos.y > origin.y + size.y) t.scroll_by(-1);
        t.select({storage->GetInt(anchor_line), storage->GetInt(anchor_col)},
                 cell_at(t, g, origin, io.MousePos));
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id);
    context_menu(s, t);

    if (ImGui::IsItemHovered() && io.MouseWheel != 0.0f) {
        const int lines = static_cast<int>(std::lround(io.MouseWheel * 3.0f));
        if (t.alt_screen() && t.history_lines() == 0) {
            std::string keys;
            for (int i = 0; i < std::abs(lines); ++i)
                keys += s.terminal().key(lines > 0 ? term::Key::Up : term::Key::Down);
            s.terminal().type(keys);
        } else {
            t.scroll_by(lines);
        }
    }
}

// The scroll bar at the right of the grid: the scrollback above the screen.
void scroll_bar(term::Terminal& t, ImVec2 min, ImVec2 max) {
    const ImS64 history = t.history_lines();
    ImS64 top = history - t.scroll_offset();
    const ImS64 before = top;
    ImGui::ScrollbarEx(ImRect(min, max), ImGui::GetID("##terminal_scroll"), ImGuiAxis_Y, &top,
                       t.rows(), history + t.rows(), ImDrawFlags_None);
    if (top != before) t.scroll_to(static_cast<int>(history - top));
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] The view
//-----------------------------------------------------------------------------

void draw_terminal_view(session::Session& s) {
    ImGui::PushID(&s);
    const Geometry g = geometry();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bar_w = style.ScrollbarSize;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 area(std::max(1.0f, avail.x),
                      std::max(1.0f, avail.y - ImGui::GetFrameHeightWithSpacing()));
    const int cols =
        std::max(term::Terminal::min_cols, static_cast<int>((area.x - bar_w) / g.cell_w));
    const int rows = std::max(1, static_cast<int>(area.y / g.cell_h));
    session::TerminalFeed& feed = s.terminal();
    term::Terminal& t = feed.start(cols, rows);
    if (t.cols() != cols || t.rows() != rows) t.resize(cols, rows);

    // The tool row. Its buttons and choices hand the keyboard back to the grid afterwards.
    bool refocus = false;
    ui::align_text_to_frame();
    ui::label(
        texts::format(texts::Msg2::TermSize, std::to_string(t.cols()), std::to_string(t.rows())));
    ui::tooltip_wrapped(texts::text(Msg::TermSizeTooltip));
    ui::same_line();
    const std::string stty = texts::format(texts::Msg2::TermSizeCommand, std::to_string(t.cols()),
                                           std::to_string(t.rows()));
    if (ui::button(texts::text(Msg::TermCopySize))) {
        ui::set_clipboard(stty);
        s.set_status(texts::format(texts::Msg1::TermCopied, stty), false);
        refocus = true;
    }
    ui::tooltip(stty);
    ui::same_line();
    {
        const std::string_view enters[] = {texts::text(texts::Label::TermEnterCr),
                                           texts::text(texts::Label::TermEnterLf),
                                           texts::text(texts::Label::TermEnterCrLf)};
        static constexpr term::TermEnter values[] = {term::TermEnter::CR, term::TermEnter::LF,
                                                     term::TermEnter::CRLF};
        uint64_t at = 0;
        while (at + 1 < std::size(values) && values[at] != s.settings.term_enter) ++at;
        if (ui::index_combo(texts::text(Msg::TermEnter), enters, at, ui::scaled(70.0f))) {
            s.settings.term_enter = values[std::min<uint64_t>(at, std::size(values) - 1)];
            refocus = true;
        }
    }
    ui::same_line();
    {
        const std::string_view choices[] = {texts::text(texts::Label::TermBackspaceDel),
                                            texts::text(texts::Label::TermBackspaceBs)};
        uint64_t at = feed.backspace() == term::BackspaceKey::Bs ? 1 : 0;
        if (ui::index_combo(texts::text(Msg::TermBackspace), choices, at, ui::scaled(100.0f))) {
            feed.set_backspace(at == 1 ? term::BackspaceKey::Bs : term::BackspaceKey::Del);
            refocus = true;
        }
    }
    ui::same_line();
    if (ui::button(texts::text(Msg::TermClear))) {
        t.clear();
        refocus = true;
    }
    ui::same_line();
    if (ui::button(texts::text(Msg::TermReset))) {
        t.reset();
        refocus = true;
    }
    if (t.scroll_offset() > 0) {
        ui::same_line();
        ui::label(texts::format(texts::Msg1::TermScrolledBack, std::to_string(t.scroll_offset())));
        ui::same_line();
        if (ui::button(texts::text(Msg::TermScrollToEnd))) {
            t.scroll_to(0);
            refocus = true;
        }
    }
    // Whether the grid had the keyboard at the end of the last frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID focus_key = ImGui::GetID("##terminal_focus");
    const bool had_focus = storage->GetBool(focus_key);
    if (!had_focus) {
        // Where the keys go is not obvious: said while they do not go to the device.
        ui::same_line();
        ui::label_dim(texts::text(Msg::TermFocusHint));
    }

    // The grid.
    ui::begin_key_area("##terminal", area);
    bool focused = ui::key_area_focused();
    // ImGui's Escape leaves a child window for its parent before the frame is drawn; in the
    // terminal Escape is a key for the device (vim), and the grid keeps the keyboard.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (ImGui::IsWindowAppearing() || refocus || (had_focus && !focused && escape)) {
        ui::focus_key_area();
        focused = true;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 grid_size(static_cast<float>(t.cols()) * g.cell_w,
                           static_cast<float>(t.rows()) * g.cell_h);
    const ImVec2 area_max(origin.x + area.x, origin.y + area.y);
    if (focused && !ImGui::IsPopupOpen(menu_id)) take_keys(s);
    mouse(s, t, g, origin, ImVec2(area.x - bar_w, area.y));
    scroll_bar(t, ImVec2(area_max.x - bar_w, origin.y), area_max);

    ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(area_max.x - bar_w, area_max.y),
                                              u32(default_options().default_bg));
    const GridCache& grid = grid_of(t);
    {
        CellPainter painter(origin, ImVec2(origin.x + grid_size.x, origin.y + grid_size.y));
        draw_rows(painter, g, t, grid, origin);
        draw_cursor(painter, g, t, grid, origin, focused);
    }
    ui::end_key_area();
    storage->SetBool(focus_key, focused);
    ImGui::PopID();
}

} // namespace velmora::app
