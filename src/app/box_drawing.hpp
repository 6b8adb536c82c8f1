// The line and block characters of the terminal view, drawn as shapes instead of glyphs.
//
// Programs draw frames and bars with box drawing (U+2500-U+257F), block elements (U+2580-
// U+259F) and the scan lines of DEC's graphics set (U+23BA-U+23BD): menuconfig, dialog, htop,
// vttest. A terminal gives each of them one cell, but Noto Sans Mono CJK draws them a whole em
// wide, and no font's glyphs meet their neighbours' exactly at every size. So they are made of
// rectangles that reach the cell's edges: a line leaving a cell meets the line of the next
// one, also across rows, at any cell size.
//
// Pure code: a cell rectangle in, rectangles (with a coverage for the shades) out.
#pragma once

#include <vector>

namespace velmora::app {

struct BoxRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float alpha = 1.0f; // of the text colour: below 1 for the shades (░ ▒ ▓)
    friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

// A straight line segment, for the diagonals (╱ ╲ ╳).
struct BoxLine {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float thickness = 1;
};

struct BoxShapes {
    std::vector<BoxRect> rects;
    std::vector<BoxLine> lines;
    void clear() {
        rects.clear();
        lines.clear();
    }
};

// True for the characters drawn here.
bool is_box_character(char32_t c);

// Appends the shapes of `c` in the cell at (x, y) of `width` x `height` pixels (whole pixels:
// the lines are snapped to them). False, and nothing appended, for another character.
bool box_shapes(char32_t c, float x, float y, float width, float height, BoxShapes& out);

} // namespace velmora::app
