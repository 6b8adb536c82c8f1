// The terminal engine on libvterm.
//
// [SECTION] Palette
// [SECTION] libvterm callbacks
// [SECTION] Set-up
// [SECTION] Cells
// [SECTION] Scrollback
// [SECTION] Received bytes
// [SECTION] Screen, scroll offset, selection
// [SECTION] Actions
//
// libvterm keeps the screen (its cells, modes, cursor, alternate screen) and tells this engine
// what changed through its screen callbacks; lines that leave the top of the primary screen
// come through sb_pushline and go into the scrollback ring, and when the window grows
// sb_popline takes them back. Damage is merged by libvterm until the end of each feed call
// (VTERM_DAMAGE_SCROLL), which spares a callback per scrolled line; the engine only needs to
// know that something changed.
#include "term/terminal_impl.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace velmora::term {

//-----------------------------------------------------------------------------
// [SECTION] Palette
//-----------------------------------------------------------------------------

Rgb xterm_color(uint8_t index) {
    // xterm's default resources for colours 0-15.
    static constexpr Rgb base[16] = {
        {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
        {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
        {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    if (index < 16) return base[index];
    if (index < 232) {
        const int i = index - 16;
        auto level = [](int v) { return static_cast<uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
        return {level(i / 36), level((i / 6) % 6), level(i % 6)};
    }
    const auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

namespace {

static_assert(sizeof(VTermColor) == sizeof(uint32_t), "colours are packed into one word");

uint32_t pack_color(const VTermColor& c) {
    uint32_t w;
    std::memcpy(&w, &c, sizeof w);
    return w;
}

VTermColor unpack_color(uint32_t w) {
    VTermColor c;
    std::memcpy(&c, &w, sizeof c);
    return c;
}

uint16_t pack_attrs(const VTermScreenCellAttrs& a) {
    return static_cast<uint16_t>(a.bold | a.underline << 1 | a.italic << 3 | a.blink << 4 |
                                 a.reverse << 5 | a.strike << 6 | a.dwl << 7 | a.dhl << 8 |
                                 a.font << 10);
}

VTermScreenCellAttrs unpack_attrs(uint16_t w) {
    VTermScreenCellAttrs a{};
    a.bold = w & 1;
    a.underline = (w >> 1) & 3;
    a.italic = (w >> 3) & 1;
    a.blink = (w >> 4) & 1;
    a.reverse = (w >> 5) & 1;
    a.strike = (w >> 6) & 1;
    a.dwl = (w >> 7) & 1;
    a.dhl = (w >> 8) & 3;
    a.font = (w >> 10) & 15;
    return a;
}

// Appends the UTF-8 form of `cp` (U+FFFD for what is not a scalar value); returns the bytes
// written. `out` has room for four.
std::size_t put_utf8(char* out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void set_text(Cell& cell, const uint32_t* cps, std::size_t n) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < n && len + 4 <= Cell::max_text; ++i)
        len += put_utf8(cell.utf8 + len, cps[i]);
    cell.text_len = static_cast<uint8_t>(len);
}

// A trailing cell that shows nothing and need not be kept in the scrollback.
bool is_plain_blank(const VTermScreenCell& c) {
    return c.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse &&
           !c.attrs.underline && !c.attrs.strike;
}

constexpr uint32_t covered_char = static_cast<uint32_t>(-1); // libvterm's mark

//-----------------------------------------------------------------------------
// [SECTION] libvterm callbacks
//-----------------------------------------------------------------------------

using Impl = Terminal::Impl;

int on_damage(VTermRect, void* user) {
    static_cast<Impl*>(user)->changed();
    return 1;
}

int on_moverect(VTermRect, VTermRect, void* user) {
    static_cast<Impl*>(user)->changed();
    return 1;
}

int on_movecursor(VTermPos, VTermPos, int, void* user) {
    static_cast<Impl*>(user)->changed();
    return 1;
}

int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<Impl*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        t->cursor_props.visible = val->boolean;
        break;
    case VTERM_PROP_CURSORBLINK:
        t->cursor_props.blink = val->boolean;
        break;
    case VTERM_PROP_CURSORSHAPE:
        t->cursor_props.shape =
            val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
            : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                             : CursorShape::Block;
        break;
    case VTERM_PROP_ALTSCREEN:
        t->alt = val->boolean;
        break;
    default:
        break;
    }
    t->changed();
    return 1;
}

int on_bell(void*) {
    return 1;
}

int on_resize(int, int, void* user) {
    static_cast<Impl*>(user)->changed();
    return 1;
}

int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<Impl*>(user)->save_line(cols, cells);
    return 1;
}

int on_popline(int cols, VTermScreenCell* cells, void* user) {
    return static_cast<Impl*>(user)->restore_line(cols, cells) ? 1 : 0;
}

void on_output(const char* s, std::size_t len, void* user) {
    auto* t = static_cast<Impl*>(user);
    if (t->key_sink) {
        t->key_sink->append(s, len);
    } else if (t->on_answer) {
        t->on_answer(std::string_view(s, len));
    }
}

const VTermScreenCallbacks screen_callbacks = {
    on_damage, on_moverect, on_movecursor, on_settermprop,
    on_bell,   on_resize,   on_pushline,   on_popline,
};

VTermColor vterm_rgb(Rgb c) {
    VTermColor v;
    vterm_color_rgb(&v, c.r, c.g, c.b);
    return v;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Set-up
//-----------------------------------------------------------------------------

Terminal::Impl::Impl(const Options& o) : options(o), history(o.scrollback_lines) {
    options.cols = std::clamp(options.cols, Terminal::min_cols, Terminal::max_cols);
    options.rows = std::clamp(options.rows, 1, Terminal::max_rows);
    create_vterm(options.rows, options.cols);
}

Terminal::Impl::~Impl() {
    destroy_vterm();
}

void Terminal::Impl::create_vterm(int rows, int cols) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, on_output, this);
    state = vterm_obtain_state(vt);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    const VTermColor fg = vterm_rgb(options.default_fg);
    const VTermColor bg = vterm_rgb(options.default_bg);
    vterm_state_set_default_colors(state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = vterm_rgb(xterm_color(static_cast<uint8_t>(i)));
        vterm_state_set_palette_color(state, i, &c);
    }
    cursor_props = Cursor{};
    alt = false;
    filter.reset();
    vterm_screen_reset(screen, 1);
}

void Terminal::Impl::destroy_vterm() {
    if (vt) vterm_free(vt);
    vt = nullptr;
    screen = nullptr;
    state = nullptr;
}

Terminal::Terminal(Options options) : impl_(std::make_unique<Impl>(options)) {}
Terminal::~Terminal() = default;

//-----------------------------------------------------------------------------
// [SECTION] Cells
//-----------------------------------------------------------------------------

Rgb Terminal::Impl::resolve(const VTermColor& c) const {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return options.default_fg;
    if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return options.default_bg;
    if (VTERM_COLOR_IS_INDEXED(&c)) return xterm_color(c.indexed.idx);
    return {c.rgb.red, c.rgb.green, c.rgb.blue};
}

namespace {

void set_looks(Cell& out, const VTermScreenCellAttrs& a, Rgb fg, Rgb bg, bool default_bg) {
    out.bold = a.bold;
    out.underline = a.underline != 0;
    out.italic = a.italic;
    out.strike = a.strike;
    out.blink = a.blink;
    out.double_width = a.dwl;
    out.double_height = static_cast<uint8_t>(a.dhl);
    if (a.reverse) {
        out.fg = bg;
        out.bg = fg;
        out.default_bg = false;
    } else {
        out.fg = fg;
        out.bg = bg;
        out.default_bg = default_bg;
    }
}

} // namespace

Cell Terminal::Impl::to_cell(const VTermScreenCell& c) const {
    Cell out;
    if (c.chars[0] == covered_char) {
        out.width = 0;
    } else {
        std::size_t n = 0;
        while (n < VTERM_MAX_CHARS_PER_CELL && c.chars[n]) ++n;
        set_text(out, c.chars, n);
        out.width = static_cast<uint8_t>(c.width);
    }
    set_looks(out, c.attrs, resolve(c.fg), resolve(c.bg), VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    return out;
}

Cell Terminal::Impl::to_cell(const SavedCell& c, const uint32_t* extra) const {
    Cell out;
    if (c.ch == SavedCell::covered) {
        out.width = 0;
    } else if (c.ch != 0) {
        uint32_t cps[VTERM_MAX_CHARS_PER_CELL];
        cps[0] = c.ch;
        std::size_t n = 1;
        for (std::size_t i = 0; i < c.extra && n < VTERM_MAX_CHARS_PER_CELL; ++i)
            cps[n++] = extra[i];
        set_text(out, cps, n);
        out.width = c.width;
    }
    const VTermColor fg = unpack_color(c.fg);
    const VTermColor bg = unpack_color(c.bg);
    set_looks(out, unpack_attrs(c.attrs), resolve(fg), resolve(bg), VTERM_COLOR_IS_DEFAULT_BG(&bg));
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Scrollback
//-----------------------------------------------------------------------------

void Terminal::Impl::save_line(int cols, const VTermScreenCell* cells) {
    bool dropped = false;
    SavedLine& line = history.push(&dropped);
    line.cols = cols;
    int end = cols;
    while (end > 0 && is_plain_blank(cells[end - 1])) --end;
    line.cells.resize(static_cast<std::size_t>(end));
    for (int i = 0; i < end; ++i) {
        const VTermScreenCell& c = cells[i];
        SavedCell& s = line.cells[static_cast<std::size_t>(i)];
        s.fg = pack_color(c.fg);
        s.bg = pack_color(c.bg);
        s.attrs = pack_attrs(c.attrs);
        s.extra = 0;
        if (c.chars[0] == covered_char) {
            s.ch = SavedCell::covered;
            s.width = 1;
            continue;
        }
        s.ch = c.chars[0];
        s.width = static_cast<uint8_t>(c.width == 2 ? 2 : 1);
        if (s.ch == 0) continue;
        for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k) {
            line.extra.push_back(c.chars[k]);
            ++s.extra;
        }
    }
    follow_content(-1);
    changed();
}

bool Terminal::Impl::restore_line(int cols, VTermScreenCell* cells) {
    if (!history.pop(popped)) return false;
    VTermColor fg, bg;
    vterm_state_get_default_colors(state, &fg, &bg);
    std::size_t extra = 0;
    for (int i = 0; i < cols; ++i) {
        VTermScreenCell& c = cells[i];
        c = VTermScreenCell{};
        c.width = 1;
        c.fg = fg;
        c.bg = bg;
        if (static_cast<std::size_t>(i) >= popped.cells.size()) continue;
        const SavedCell& s = popped.cells[static_cast<std::size_t>(i)];
        c.fg = unpack_color(s.fg);
        c.bg = unpack_color(s.bg);
        c.attrs = unpack_attrs(s.attrs);
        if (s.ch == SavedCell::covered) {
            c.chars[0] = covered_char;
            continue;
        }
        // libvterm marks the cell after a wide character as covered: a wide character cut
        // by a narrower screen must not reach past the last column.
        if (s.width == 2 && i + 1 < cols) c.width = 2;
        c.chars[0] = c.width == 2 || s.width == 1 ? s.ch : 0;
        for (std::size_t k = 0; k < s.extra; ++k, ++extra)
            if (c.chars[0] && k + 1 < VTERM_MAX_CHARS_PER_CELL)
                c.chars[k + 1] = popped.extra[extra];
    }
    follow_content(+1);
    changed();
    return true;
}

void Terminal::Impl::follow_content(int delta) {
    if (scroll_offset > 0)
        scroll_offset = std::clamp(scroll_offset - delta, 0, static_cast<int>(history.size()));
    if (!selection) return;
    auto& [lo, hi] = *selection; // kept in reading order by select()
    lo.line += delta;
    hi.line += delta;
    const int oldest = -static_cast<int>(history.size());
    if (hi.line < oldest) {
        selection.reset(); // scrolled out of the scrollback altogether
    } else if (lo.line < oldest) {
        lo = {oldest, 0};
    }
}

int Terminal::history_lines() const {
    return static_cast<int>(impl_->history.size());
}

std::size_t Terminal::history_capacity() const {
    return impl_->history.capacity();
}

std::size_t Terminal::history_bytes() const {
    return impl_->history.bytes_held();
}

//-----------------------------------------------------------------------------
// [SECTION] Received bytes
//-----------------------------------------------------------------------------

void Terminal::Impl::write(const char* bytes, std::size_t n) {
    filter.filter(
        bytes, n, [&](const char* run, std::size_t len) { vterm_input_write(vt, run, len); },
        [&](SequenceFilter::Event e) {
            switch (e) {
            case SequenceFilter::Event::ColumnMode:
                column_mode_reset();
                break;
            case SequenceFilter::Event::CursorRestore: {
                const std::string sets = filter.restore_charsets();
                vterm_input_write(vt, sets.data(), sets.size());
                keep_cursor_on_screen();
                break;
            }
            case SequenceFilter::Event::FullReset: {
                // libvterm's reset leaves the screen buffer and reverse video as they were.
                static constexpr char seq[] = "\x1b[?1047l\x1b[?5l\x1b[H\x1b[2J";
                vterm_input_write(vt, seq, sizeof seq - 1);
                break;
            }
            case SequenceFilter::Event::InvalidRequest:
                if (on_answer) on_answer("\x1bP0$r\x1b\\");
                break;
            case SequenceFilter::Event::CursorReport:
                answer_cursor_report(filter.cursor_report_private());
                break;
            case SequenceFilter::Event::Repeat: {
                // Printed as text: libvterm's own REP never ends after a character that
                // took no cell. More than a row's worth would only scroll the same character.
                int rows, cols;
                vterm_get_size(vt, &rows, &cols);
                const std::string text = filter.repeat_text(cols);
                vterm_input_write(vt, text.data(), text.size());
                break;
            }
            }
        });
}

std::pair<int, int> Terminal::Impl::origin_offset() {
    // libvterm keeps the modes and margins; it tells them when asked (DECRQM, DECRQSS).
    auto is_set = [](const std::string& answer) {
        return answer.find(";1$y") != std::string::npos;
    };
    auto first_margin = [](const std::string& answer) {
        const std::size_t at = answer.find("$r");
        return at == std::string::npos ? 1 : std::max(1, std::atoi(answer.c_str() + at + 2));
    };
    if (!is_set(ask("\x1b[?6$p"))) return {0, 0};
    const int top = first_margin(ask("\x1bP$qr\x1b\\")) - 1;
    const int left = is_set(ask("\x1b[?69$p")) ? first_margin(ask("\x1bP$qs\x1b\\")) - 1 : 0;
    return {top, left};
}

void Terminal::Impl::keep_cursor_on_screen() {
    // A cursor saved before the screen got smaller comes back outside it, and libvterm indexes
    // its rows with it: back onto the screen, as xterm clamps it.
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    if (pos.row >= 0 && pos.row < rows && pos.col >= 0 && pos.col < cols) return;
    const auto [top, left] = origin_offset();
    const int row = std::max(std::clamp(pos.row, 0, rows - 1) - top + 1, 1);
    const int col = std::max(std::clamp(pos.col, 0, cols - 1) - left + 1, 1);
    std::string cup = "\x1b[";
    cup += std::to_string(row);
    cup += ';';
    cup += std::to_string(col);
    cup += 'H';
    vterm_input_write(vt, cup.data(), cup.size());
}

void Terminal::Impl::fix_margins() {
    // DECRQSS answers "1$r<first>;<last>r" (or "s" for the columns), 1-based and inclusive.
    auto margins = [&](const char* query) {
        const std::string a = ask(query);
        const std::size_t at = a.find("$r");
        if (at == std::string::npos) return std::pair<int, int>{1, 1 << 20};
        const int first = std::atoi(a.c_str() + at + 2);
        const std::size_t semi = a.find(';', at);
        const int last = semi == std::string::npos ? 1 << 20 : std::atoi(a.c_str() + semi + 1);
        return std::pair<int, int>{first, last};
    };
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    std::string fix;
    const auto [top, bottom] = margins("\x1bP$qr\x1b\\");
    if (top > rows || bottom <= top - 1) fix += "\x1b[r";
    if (ask("\x1b[?69$p").find(";1$y") != std::string::npos) {
        const auto [left, right] = margins("\x1bP$qs\x1b\\");
        if (left > cols || right <= left - 1) fix += "\x1b[s";
    }
    if (fix.empty()) return;
    // Resetting the margins homes the cursor; it goes back (the region is the whole screen
    // now, so the position is the same in origin mode).
    fix += "\x1b[";
    fix += std::to_string(pos.row + 1);
    fix += ';';
    fix += std::to_string(pos.col + 1);
    fix += 'H';
    vterm_input_write(vt, fix.data(), fix.size());
}

void Terminal::Impl::answer_cursor_report(bool dec) {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    // libvterm's answers start with 8-bit C1 codes after S8C1T, and so does this one then.
    const bool c1 = ask("\x1b[5n").rfind("\x9b", 0) == 0;
    const auto [top, left] = origin_offset();
    const int row = pos.row + 1 - top, col = pos.col + 1 - left;
    std::string answer = c1 ? "\x9b" : "\x1b[";
    if (dec) answer += '?';
    answer += std::to_string(row);
    answer += ';';
    answer += std::to_string(col);
    answer += 'R';
    if (on_answer) on_answer(answer);
}

void Terminal::Impl::column_mode_reset() {
    // Straight to the parser: the filter is in its ground state after the DECCOLM sequence,
    // and so is the parser after these.
    static constexpr char seq[] = "\x1b[r\x1b[H\x1b[2J";
    vterm_input_write(vt, seq, sizeof seq - 1);
}

std::size_t Terminal::push(std::span<const uint8_t> bytes) {
    const std::size_t n = std::min(bytes.size(), queue_room());
    impl_->queue.insert(impl_->queue.end(), bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t Terminal::push(std::string_view bytes) {
    return push(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::size_t Terminal::queued() const {
    return impl_->queue.size() - impl_->queue_head;
}

std::size_t Terminal::queue_room() const {
    const std::size_t q = queued();
    return q >= impl_->options.queue_limit ? 0 : impl_->options.queue_limit - q;
}

namespace {

// Runs up to `max_bytes` of the queue through libvterm, without flushing its damage.
std::size_t feed_some(Impl& t, std::size_t max_bytes) {
    const std::size_t n = std::min(max_bytes, t.queue.size() - t.queue_head);
    if (n == 0) return 0;
    std::size_t done = 0;
    // A new size waits for the sequence in progress: byte by byte to its end, then the size,
    // then the rest.
    while (t.pending_size && done < n) {
        t.write(t.queue.data() + t.queue_head + done, 1);
        ++done;
        if (t.filter.at_ground()) t.apply_resize(t.pending_size->first, t.pending_size->second);
    }
    t.write(t.queue.data() + t.queue_head + done, n - done);
    t.queue_head += n;
    if (t.queue_head == t.queue.size()) {
        t.queue.clear();
        t.queue_head = 0;
    } else if (t.queue_head >= (std::size_t{64} << 10) && t.queue_head * 2 >= t.queue.size()) {
        // Drop what was fed once it is the larger part, so the queue never holds more than
        // twice what is waiting.
        t.queue.erase(t.queue.begin(), t.queue.begin() + static_cast<std::ptrdiff_t>(t.queue_head));
        t.queue_head = 0;
    }
    return n;
}

} // namespace

std::size_t Terminal::feed(std::size_t max_bytes) {
    const std::size_t n = feed_some(*impl_, max_bytes);
    if (n) vterm_screen_flush_damage(impl_->screen);
    return n;
}

std::size_t Terminal::feed_for(std::chrono::nanoseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::size_t total = 0;
    while (queued() > 0) {
        total += feed_some(*impl_, feed_step);
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (total) vterm_screen_flush_damage(impl_->screen);
    return total;
}

void Terminal::set_answer_handler(std::function<void(std::string_view)> handler) {
    impl_->on_answer = std::move(handler);
}

//-----------------------------------------------------------------------------
// [SECTION] Screen, scroll offset, selection
//-----------------------------------------------------------------------------

int Terminal::cols() const {
    int rows, cols;
    vterm_get_size(impl_->vt, &rows, &cols);
    return cols;
}

int Terminal::rows() const {
    int rows, cols;
    vterm_get_size(impl_->vt, &rows, &cols);
    return rows;
}

void Terminal::resize(int cols, int rows) {
    cols = std::clamp(cols, min_cols, max_cols);
    rows = std::clamp(rows, 1, max_rows);
    if (impl_->filter.at_ground()) {
        impl_->apply_resize(cols, rows);
    } else {
        impl_->pending_size = std::make_pair(cols, rows);
    }
}

void Terminal::Impl::apply_resize(int cols, int rows) {
    pending_size.reset();
    int old_rows, old_cols;
    vterm_get_size(vt, &old_rows, &old_cols);
    if (cols == old_cols && rows == old_rows) return;
    selection.reset();
    vterm_set_size(vt, rows, cols);
    fix_margins();
    keep_cursor_on_screen();
    vterm_screen_flush_damage(screen);
    options.cols = cols;
    options.rows = rows;
    scroll_offset = std::min(scroll_offset, static_cast<int>(history.size()));
    changed();
}

void Terminal::line(int line, std::vector<Cell>& out) const {
    const int n = cols();
    out.assign(static_cast<std::size_t>(n), Cell{});
    Cell blank;
    blank.fg = impl_->options.default_fg;
    blank.bg = impl_->options.default_bg;
    if (line >= 0 && line < rows()) {
        VTermScreenCell c;
        for (int col = 0; col < n; ++col) {
            vterm_screen_get_cell(impl_->screen, VTermPos{line, col}, &c);
            out[static_cast<std::size_t>(col)] = impl_->to_cell(c);
        }
    } else if (line < 0 && -line <= history_lines()) {
        const SavedLine& saved = impl_->history.from_newest(static_cast<std::size_t>(-line - 1));
        std::size_t extra = 0;
        for (int col = 0; col < n; ++col) {
            auto i = static_cast<std::size_t>(col);
            if (i >= saved.cells.size()) {
                out[i] = blank;
                continue;
            }
            const SavedCell& s = saved.cells[i];
            out[i] = impl_->to_cell(s, saved.extra.data() + extra);
            extra += s.extra;
        }
    } else {
        for (Cell& c : out) c = blank;
        return;
    }
    for (int col = 0; col < n; ++col) {
        Cell& c = out[static_cast<std::size_t>(col)];
        // A wide character without its second cell (cut by a narrower screen) shows as a
        // blank.
        if (c.width == 2 && (col == n - 1 || out[static_cast<std::size_t>(col + 1)].width != 0)) {
            c.text_len = 0;
            c.width = 1;
        }
        if (c.width != 0) continue;
        if (col > 0 && out[static_cast<std::size_t>(col - 1)].width == 2) {
            // The cell a wide character covers looks like the character's own: libvterm
            // leaves whatever colours it had before.
            c = out[static_cast<std::size_t>(col - 1)];
            c.text_len = 0;
            c.width = 0;
        } else {
            // The second half of a wide character whose first half went (deleted or
            // overwritten by the device): a blank.
            c.width = 1;
        }
    }
}

namespace {

// The text of cells [from, to] of `cells`: erased cells as blanks, covered cells left out,
// trailing blanks cut.
std::string cells_text(const std::vector<Cell>& cells, int from, int to) {
    std::string text;
    for (int col = std::max(from, 0); col <= to && col < static_cast<int>(cells.size()); ++col) {
        const Cell& c = cells[static_cast<std::size_t>(col)];
        if (c.width == 0) continue;
        if (c.text_len == 0) {
            text.push_back(' ');
        } else {
            text.append(c.text());
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

std::string Terminal::line_text(int line) const {
    std::vector<Cell> cells;
    this->line(line, cells);
    return cells_text(cells, 0, cols() - 1);
}

Cursor Terminal::cursor() const {
    Cursor c = impl_->cursor_props;
    VTermPos pos;
    vterm_state_get_cursorpos(impl_->state, &pos);
    c.row = std::clamp(pos.row, 0, rows() - 1);
    c.col = std::clamp(pos.col, 0, cols() - 1);
    return c;
}

bool Terminal::alt_screen() const {
    return impl_->alt;
}

uint64_t Terminal::revision() const {
    return impl_->revision;
}

int Terminal::scroll_offset() const {
    return impl_->scroll_offset;
}

void Terminal::scroll_to(int offset) {
    offset = std::clamp(offset, 0, history_lines());
    if (offset == impl_->scroll_offset) return;
    impl_->scroll_offset = offset;
    impl_->changed();
}

void Terminal::scroll_by(int lines) {
    scroll_to(impl_->scroll_offset + lines);
}

int Terminal::view_top() const {
    return -impl_->scroll_offset;
}

namespace {

bool before(Pos a, Pos b) {
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

} // namespace

void Terminal::select(Pos anchor, Pos extent) {
    const int oldest = -history_lines();
    auto clamp = [&](Pos p) {
        p.line = std::clamp(p.line, oldest, rows() - 1);
        p.col = std::clamp(p.col, 0, cols() - 1);
        return p;
    };
    Pos lo = clamp(anchor), hi = clamp(extent);
    if (before(hi, lo)) std::swap(lo, hi);
    // A wide character is taken whole: widen the ends that fall on one of its halves.
    std::vector<Cell> cells;
    line(lo.line, cells);
    if (cells[static_cast<std::size_t>(lo.col)].width == 0 && lo.col > 0) --lo.col;
    line(hi.line, cells);
    if (cells[static_cast<std::size_t>(hi.col)].width == 2 && hi.col + 1 < cols()) ++hi.col;
    impl_->selection = std::make_pair(lo, hi);
    impl_->changed();
}

void Terminal::clear_selection() {
    if (!impl_->selection) return;
    impl_->selection.reset();
    impl_->changed();
}

bool Terminal::has_selection() const {
    return impl_->selection.has_value();
}

bool Terminal::is_selected(int line, int col) const {
    if (!impl_->selection) return false;
    const auto [lo, hi] = *impl_->selection;
    const Pos p{line, col};
    return !before(p, lo) && !before(hi, p);
}

std::string Terminal::selection_text() const {
    if (!impl_->selection) return {};
    const auto [lo, hi] = *impl_->selection;
    std::string text;
    std::vector<Cell> cells;
    for (int l = lo.line; l <= hi.line; ++l) {
        line(l, cells);
        const int from = l == lo.line ? lo.col : 0;
        const int to = l == hi.line ? hi.col : cols() - 1;
        if (l != lo.line) text.push_back('\n');
        text += cells_text(cells, from, to);
    }
    return text;
}

//-----------------------------------------------------------------------------
// [SECTION] Actions
//-----------------------------------------------------------------------------

void Terminal::clear() {
    impl_->history.clear();
    impl_->scroll_offset = 0;
    impl_->selection.reset();
    // Through the parser, as the device would erase the screen. CAN first ends a sequence
    // the device left half sent, so the erase is not read as part of it.
    static constexpr char erase[] = "\x18\x1b[H\x1b[2J";
    impl_->write(erase, sizeof erase - 1);
    vterm_screen_flush_damage(impl_->screen);
    impl_->changed();
}

void Terminal::reset() {
    // A new libvterm terminal: its own reset leaves the alternate screen and reverse video
    // as they were, and the parser in the middle of whatever sequence it was reading.
    int c = cols(), r = rows();
    if (impl_->pending_size) std::tie(c, r) = *impl_->pending_size;
    impl_->pending_size.reset();
    impl_->destroy_vterm();
    impl_->create_vterm(r, c);
    impl_->history.clear();
    impl_->scroll_offset = 0;
    impl_->selection.reset();
    impl_->changed();
}

} // namespace velmora::term
