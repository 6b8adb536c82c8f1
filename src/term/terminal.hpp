// The terminal engine: the device's console as a VT100/xterm screen, kept by libvterm.
//
// [SECTION] Colours and cells
// [SECTION] Terminal: received bytes, screen, scrollback, selection, actions, keys
//
// One Terminal per session. It takes the bytes received from the port, queues them and runs
// them through libvterm in bounded steps (`feed`, `feed_for`), so a flood is spread over frames
// instead of stopping one; the queue is bounded and `push` takes only what fits, so the caller
// leaves the rest where it is (the worker's event queue) and nothing is lost. The screen is
// cols x rows cells; lines that scroll off its top go into a scrollback ring of
// `Options::scrollback_lines`. The view reads cells line by line, with colours already
// resolved to RGB, and redraws when `revision()` moved.
//
// Lines are numbered as the view sees them: 0 to rows() - 1 are the screen's rows, -1 is the
// newest line of the scrollback and -history_lines() its oldest. A selection and the scroll
// offset follow their content as lines scroll into the scrollback.
//
// Answers the terminal owes the device (cursor position and status reports, device
// attributes, mode and setting reports) go to the answer handler while bytes are fed; the
// session sends them to the port. Key bytes are returned by the encode functions instead.
//
// Everything here runs on the caller's thread and never blocks; not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/keys.hpp"

namespace velmora::term {

//-----------------------------------------------------------------------------
// [SECTION] Colours and cells
//-----------------------------------------------------------------------------

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

// xterm's palette of 256 colours: 0-15 the standard and bright colours, 16-231 the 6x6x6
// cube, 232-255 the grey ramp. Programs that use 256 colours assume these values.
Rgb xterm_color(uint8_t index);

enum class CursorShape : uint8_t { Block, Underline, Bar };

// One cell as the view draws it.
struct Cell {
    // Up to six code points (a character and its combining marks), libvterm's limit.
    static constexpr std::size_t max_text = 24;
    char utf8[max_text] = {};
    uint8_t text_len = 0; // 0 for an erased cell and for the cell a wide character covers
    // 2 for a wide character (CJK), which covers the next cell too; 0 for that covered
    // cell; 1 otherwise.
    uint8_t width = 1;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool strike = false;
    bool blink = false;
    bool double_width = false; // on a DECDWL line: drawn twice as wide
    uint8_t double_height = 0; // DECDHL: 1 the top half, 2 the bottom half
    bool default_bg = true;    // bg is the terminal's own background (nothing to paint)
    Rgb fg, bg;                // after the palette and reverse video (cell and screen)

    std::string_view text() const { return {utf8, text_len}; }
};

struct Cursor {
    int row = 0, col = 0; // on the screen
    bool visible = true;  // the device can hide it (DECTCEM)
    bool blink = true;
    CursorShape shape = CursorShape::Block;
};

// A cell position in view numbering (see above).
struct Pos {
    int line = 0;
    int col = 0;
    friend bool operator==(Pos, Pos) = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Terminal
//-----------------------------------------------------------------------------

struct Options {
    int cols = 80;
    int rows = 24;
    std::size_t scrollback_lines = 10000;
    // Bytes queued and not yet fed, at most (push takes no more).
    std::size_t queue_limit = std::size_t{1} << 20;
    Rgb default_fg{229, 229, 229};
    Rgb default_bg{0, 0, 0};
};

class Terminal {
  public:
    // Screen sizes outside [min_cols, max_cols] x [1, max_rows] are clamped. libvterm 0.1.4
    // writes a wide character's second cell past the row when the screen is one column wide.
    static constexpr int min_cols = 2;
    static constexpr int max_cols = 1000;
    static constexpr int max_rows = 500;
    // Bytes run through libvterm between two looks at the clock in feed_for.
    static constexpr std::size_t feed_step = 256;

    explicit Terminal(Options options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // --- Received bytes -------------------------------------------------------
    // Queues received bytes, as many as fit under the queue limit; returns how many it took.
    // The caller keeps the rest and offers them again once feeding has made room.
    std::size_t push(std::span<const uint8_t> bytes);
    std::size_t push(std::string_view bytes);
    std::size_t queued() const;
    std::size_t queue_room() const;
    // Runs at most `max_bytes` of the queue through the terminal; returns how many.
    std::size_t feed(std::size_t max_bytes);
    // Runs the queue through the terminal in steps of feed_step bytes until it is empty or
    // `budget` has been spent (at least one step when bytes are queued); returns how many.
    std::size_t feed_for(std::chrono::nanoseconds budget);
    // Receives the bytes the terminal answers the device with, while feeding. Without a
    // handler they are dropped.
    void set_answer_handler(std::function<void(std::string_view)> handler);

    // --- Screen ---------------------------------------------------------------
    int cols() const;
    int rows() const;
    // A new size. The screen keeps its content as a terminal does: when rows go, the lines
    // above the cursor move into the scrollback; when rows come, lines come back from it.
    // Columns cut or pad the lines (no rewrapping). Clears the selection. Takes effect at
    // once, or, while a control sequence is half received, as soon as it has been read
    // (cols() and rows() tell which size is in effect).
    void resize(int cols, int rows);
    // Line `line` (from -history_lines() to rows() - 1) as cols() cells; `out` is resized.
    // Scrollback lines narrower than the screen are padded with blank cells.
    void line(int line, std::vector<Cell>& out) const;
    // The text of a line: erased cells as blanks, wide characters once, trailing blanks cut.
    std::string line_text(int line) const;
    Cursor cursor() const;
    bool alt_screen() const;
    // Moves on every change the view can see: cells, cursor, scrollback, scroll offset,
    // selection, size. The view redraws when it differs from the value it drew.
    uint64_t revision() const;

    // --- Scrollback and scroll offset -------------------------------------------
    int history_lines() const;
    std::size_t history_capacity() const;
    // Bytes the scrollback's lines hold, for the memory figures.
    std::size_t history_bytes() const;
    // How many lines the view is scrolled back (0 shows the screen; at most history_lines()).
    // While scrolled back the view stays on the same lines as output scrolls on.
    int scroll_offset() const;
    void scroll_to(int offset); // clamped to [0, history_lines()]
    void scroll_by(int lines);  // positive goes back into the scrollback
    // The line shown on the view's top row: -scroll_offset().
    int view_top() const;

    // --- Selection --------------------------------------------------------------
    // Selects the cells from `anchor` to `extent` in reading order, both included (either
    // may come first). A wide character is selected whole when either of its cells is.
    void select(Pos anchor, Pos extent);
    void clear_selection();
    bool has_selection() const;
    bool is_selected(int line, int col) const;
    // The selected text: lines joined with LF, trailing blanks of each line cut, erased
    // cells inside a line as blanks, wide characters once. Empty without a selection.
    std::string selection_text() const;

    // --- Actions ----------------------------------------------------------------
    // "清屏": empties the screen and the scrollback; the cursor goes home. The device's modes
    // (cursor keys, keypad, alternate screen, colours) stay as they are.
    void clear();
    // "重置": a terminal as new (modes, colours, character sets, screen, scrollback), at the
    // same size. Bytes still queued are kept and fed afterwards.
    void reset();

    // --- Keys ---------------------------------------------------------------------
    // The bytes a key sends, as xterm sends them, with the modes the device has set.
    std::string encode_key(Key key, Mods mods = {});
    // The bytes a typed character sends: its UTF-8, or its control code with Ctrl, ESC first
    // with Alt.
    std::string encode_char(char32_t c, Mods mods = {});
    // The bytes a paste sends: the text with each line break as Enter; bracketed
    // (ESC [200~ ... ESC [201~) when the device asked for it, and then without control
    // characters other than tabs and line breaks, so pasted text cannot end the bracket
    // early and run as typed input.
    std::string encode_paste(std::string_view utf8);
    void set_key_settings(KeySettings settings);
    KeySettings key_settings() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace velmora::term
