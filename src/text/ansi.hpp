// Escape sequences and control characters in decoded text, for the logs.
//
// An AnsiParser reads decoded text (UTF-8, whole characters) as it arrives and appends what a
// log shows to a StyledText: the visible text, and runs of style where colours change.
//
// EscapeMode::Interpret (the "ANSI颜色" switch on): SGR sequences (ESC [ ... m) set the colours
// and bold: 0 or empty resets, 1 and 22 bold on and off, 30-37 and 90-97 the foreground,
// 40-47 and 100-107 the background, 38;5;n / 48;5;n from the 256 colours, 38;2;r;g;b /
// 48;2;r;g;b (also with colons) any colour, 39 and 49 the defaults; other parameters are
// ignored. Every other sequence is left out of the text: CSI ... final byte, OSC / DCS / SOS /
// PM / APC ... BEL or ESC \, and ESC with a byte (ESC ( B and the like). A sequence that a
// piece of text cut short goes on in the next piece; a lone ESC at the end waits there. A CR or
// LF inside an unfinished sequence ends it and stays in the text, so a stray ESC ] never
// swallows the lines after it; CAN and SUB end it too.
//
// EscapeMode::Show (the switch off): nothing is interpreted; ESC shows as its mark and the rest
// of the sequence as text.
//
// In both modes the C0 controls other than TAB, CR and LF, and DEL, show as a mark that the
// view draws dimmed (Style::mark): the text \x1B with the byte in upper-case hexadecimal, so a
// control byte never looks like U+FFFD (a byte that is no character) and is never invisible.
// (Noto Sans CJK has none of the Unicode control pictures, so they would show as "?".)
//
// Not thread-safe; one parser per stream of text (the Monitor log's chunks, the Debug log's
// lines). Allocation: only the output grows; a text without escapes and controls adds no run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Style {
    Rgb fg, bg;
    bool has_fg = false; // false: the view's default text colour
    bool has_bg = false; // false: no background drawn
    bool bold = false;
    bool mark = false; // a control character's mark, drawn dimmed
    bool operator==(const Style&) const = default;
    bool is_default() const { return *this == Style{}; }
};

// The text from `begin` (a byte offset into StyledText::text) up to the next run or the end
// has `style`. Text before the first run has the default style.
struct StyleRun {
    uint32_t begin = 0;
    Style style;
    bool operator==(const StyleRun&) const = default;
};

struct StyledText {
    std::string text;
    std::vector<StyleRun> runs;
    void clear() {
        text.clear();
        runs.clear();
    }
    // The style of the byte at `offset`.
    Style style_at(std::size_t offset) const;
};

enum class EscapeMode : uint8_t {
    Interpret, // "ANSI颜色" on: colours applied, sequences left out
    Show,      // off: ESC shown as its mark, the rest as text
};

// The background of the log views, which the colours below are chosen for (the toolkit's dark
// window colour), and the 16 basic colours: 30-37 (0-7) and 90-97 (8-15) as foreground, each
// at least 4.5 : 1 in contrast against that background (WCAG's measure for normal text). As
// backgrounds (40-47, 100-107) they are dimmed, so the default white text stays as readable.
inline constexpr Rgb log_background = {15, 15, 15};
inline constexpr std::array<Rgb, 16> ansi_palette = {{
    {128, 128, 128}, // black: a grey, since black would vanish on the dark background
    {240, 82, 79},   // red
    {90, 200, 90},   // green
    {220, 190, 60},  // yellow
    {80, 140, 255},  // blue
    {200, 110, 220}, // magenta
    {60, 190, 200},  // cyan
    {204, 204, 204}, // white
    {160, 160, 160}, // bright black
    {255, 120, 115}, // bright red
    {130, 235, 130}, // bright green
    {250, 230, 110}, // bright yellow
    {130, 175, 255}, // bright blue
    {240, 150, 250}, // bright magenta
    {110, 230, 240}, // bright cyan
    {255, 255, 255}, // bright white
}};

// Colour n of the 256 (38;5;n): 0-15 the palette, 16-231 the 6x6x6 cube, 232-255 the greys.
Rgb ansi_color(unsigned n);
// The same as a background (48;5;n): 0-15 dimmed.
Rgb ansi_background(unsigned n);

// The mark of a control character: "\x1B" for ESC, "\x7F" for DEL.
std::string control_mark(unsigned char c);

class AnsiParser {
  public:
    explicit AnsiParser(EscapeMode mode = EscapeMode::Interpret) : mode_(mode) {}

    EscapeMode mode() const { return mode_; }
    // Switches the mode; forgets an unfinished sequence and the current style.
    void set_mode(EscapeMode mode);

    // Appends the shown text of `text` to `out`, with a run wherever the style changes (also at
    // the start of `out` when the current style is not the default).
    void feed(std::string_view text, StyledText& out);

    // A line end that the caller cut off before feeding: ends an unfinished sequence, as a CR or
    // LF in the text would.
    void end_line();

    // Default style, no unfinished sequence.
    void reset();

    const Style& style() const { return style_; }
    // An escape sequence has begun and not ended yet.
    bool in_sequence() const { return state_ != State::Ground; }

  private:
    enum class State : uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    static constexpr std::size_t max_params = 32;

    void begin_csi();
    void csi_byte(unsigned char c);
    void apply_sgr();
    void put(StyledText& out, const char* p, std::size_t n, const Style& style);
    void put_mark(StyledText& out, unsigned char c);

    EscapeMode mode_;
    State state_ = State::Ground;
    Style style_;
    // CSI parameters: values, and whether each was joined to the one before by ':'.
    uint16_t params_[max_params] = {};
    bool colon_[max_params] = {};
    uint8_t param_count_ = 0;
    bool param_digits_ = false;
    bool csi_ignored_ = false; // private marker or intermediate bytes: not an SGR
};

} // namespace velmora::text
