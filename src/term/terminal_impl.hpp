// What the terminal's sources share: the state behind Terminal and its libvterm objects.
// Internal to the library: only term/*.cpp include it (it pulls in vterm.h).
#pragma once

#include <vterm.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "term/scrollback.hpp"
#include "term/sequence_filter.hpp"
#include "term/terminal.hpp"

namespace velmora::term {

struct Terminal::Impl {
    explicit Impl(const Options& o);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // A libvterm terminal set up for this engine (UTF-8, callbacks, palette, colours).
    void create_vterm(int rows, int cols);
    void destroy_vterm();

    // Runs received bytes through the filter into libvterm.
    void write(const char* bytes, std::size_t n);
    // What DECCOLM does besides changing the width: erase, home, full scrolling region.
    void column_mode_reset();
    // Answers a cursor position report, counted from the scrolling region's corner in
    // origin mode; `dec` for DEC's form (CSI ? 6 n).
    void answer_cursor_report(bool dec);
    // In origin mode, the scrolling region's top row and left column (0-based); else 0, 0.
    std::pair<int, int> origin_offset();
    // Moves a cursor outside the screen (restored after the screen shrank) back onto it.
    void keep_cursor_on_screen();
    // After the screen shrank: a scrolling region left without rows (libvterm keeps its top
    // as it was) becomes the whole screen again, the cursor staying where it is.
    void fix_margins();
    // The new size, with what libvterm leaves wrong after it: the margins and a cursor pushed
    // above the top (its resize moves the cursor up with the lines it pushes into the
    // scrollback, past row 0). Needs the parser in its ground state, as its queries and
    // corrections go through the parser.
    void apply_resize(int cols, int rows);
    // A size asked for while a control sequence was half received: applied when it ends.
    std::optional<std::pair<int, int>> pending_size;
    // What libvterm answers to `query`, taken instead of going to the device.
    std::string ask(std::string_view query) {
        return capture([&] { vterm_input_write(vt, query.data(), query.size()); });
    }
    // What libvterm sends while `fn` runs, taken instead of going to the answer handler.
    template <class Fn> std::string capture(Fn&& fn) {
        std::string out;
        key_sink = &out;
        fn();
        key_sink = nullptr;
        return out;
    }
    std::string vterm_key(VTermKey key, int mods) {
        return capture([&] { vterm_keyboard_key(vt, key, static_cast<VTermModifier>(mods)); });
    }

    void changed() { ++revision; }
    Cell to_cell(const VTermScreenCell& c) const;
    Cell to_cell(const SavedCell& c, const uint32_t* extra) const;
    Rgb resolve(const VTermColor& c) const;
    void save_line(int cols, const VTermScreenCell* cells);
    bool restore_line(int cols, VTermScreenCell* cells);
    // Moves the selection and the scroll offset with their content by `delta` lines
    // (negative: the content went up into the scrollback).
    void follow_content(int delta);

    Options options;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    SequenceFilter filter;

    Scrollback history;
    SavedLine popped; // reused by restore_line

    std::vector<char> queue;
    std::size_t queue_head = 0;

    std::function<void(std::string_view)> on_answer;
    std::string* key_sink = nullptr;
    KeySettings keys;

    uint64_t revision = 0;
    int scroll_offset = 0;
    std::optional<std::pair<Pos, Pos>> selection; // first and last selected cell
    Cursor cursor_props;
    bool alt = false;
};

} // namespace velmora::term
