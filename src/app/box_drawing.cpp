#include "app/box_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace velmora::app {

namespace {

// The arms of U+2500-U+257F, four digits each for up, right, down and left: 0 none, 1 light,
// 2 heavy, 3 double. Dashed lines are marked by a letter and their segment count: "h3" a
// light horizontal line of three dashes, "V4" a heavy vertical one of four (lower case light,
// upper case heavy). The arcs (╭ ╮ ╯ ╰) are drawn as corners; "d/", "d\" and "dx" are the
// diagonals.
constexpr std::string_view arms[128] = {
    "0101", "0202", "1010", "2020", "h3",   "H3",   "v3",   "V3",   // 2500
    "h4",   "H4",   "v4",   "V4",   "0110", "0210", "0120", "0220", // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200", // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120", // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021", // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212", // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202", // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212", // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212", // 2540
    "1222", "2122", "2221", "2222", "h2",   "H2",   "v2",   "V2",   // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033", // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130", // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303", // 2560
    "3101", "3303", "1313", "3131", "3333", "0110", "0011", "1001", // 2568
    "1100", "d/",   "d\\",  "dx",   "0001", "1000", "0100", "0010", // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010", // 2578
};

struct Metrics {
    float x, y, w, h;
    float light, heavy, gap; // line thicknesses and the offset of a double line's two
    float thick(int weight) const { return weight == 2 ? heavy : light; }
    // Where a centred vertical line of thickness `t` starts, and a horizontal one.
    float vx(float t) const { return x + std::floor((w - t) / 2); }
    float hy(float t) const { return y + std::floor((h - t) / 2); }
};

Metrics metrics_of(float x, float y, float w, float h) {
    Metrics m{std::round(x),
              std::round(y),
              std::max(1.0f, std::round(w)),
              std::max(1.0f, std::round(h)),
              1,
              2,
              2};
    m.light = std::max(1.0f, std::round(m.w / 7.0f));
    m.heavy = std::max(m.light + 1.0f, std::round(m.light * 2.5f));
    m.gap = std::max(m.light + 1.0f, std::round(m.w * 0.28f));
    return m;
}

void rect(BoxShapes& out, float x0, float y0, float x1, float y1, float alpha = 1.0f) {
    if (x1 > x0 && y1 > y0) out.rects.push_back({x0, y0, x1, y1, alpha});
}

// The arms of one character meet so that a line that goes on through the cell stays whole,
// a corner is closed, and the two lines of a double line meet their neighbours' two lines.
void draw_arms(const Metrics& m, int up, int right, int down, int left, BoxShapes& out) {
    const float t = m.light, d = m.gap;
    const float cx = m.vx(t), cy = m.hy(t);
    const float x1 = m.x + m.w, y1 = m.y + m.h;
    auto single = [](int weight) { return weight == 1 || weight == 2; };
    // The thicker of two single arms across (0 when neither is single).
    auto across = [&](int a, int b) {
        return std::max(single(a) ? m.thick(a) : 0.0f, single(b) ? m.thick(b) : 0.0f);
    };

    // Horizontal arms.
    if (single(right) || single(left)) {
        const float tv = across(up, down);
        const bool double_v = up == 3 || down == 3;
        if (single(right)) {
            const float th = m.thick(right);
            const float start = left ? cx : double_v ? cx + d : tv > 0 ? m.vx(tv) : cx;
            rect(out, start, m.hy(th), x1, m.hy(th) + th);
        }
        if (single(left)) {
            const float th = m.thick(left);
            const float end = right      ? cx + t
                              : double_v ? cx - d + t
                              : tv > 0   ? m.vx(tv) + tv
                                         : cx + t;
            rect(out, m.x, m.hy(th), end, m.hy(th) + th);
        }
    }
    // Where a double horizontal line's line on the side of `side` begins (right arm) or
    // ends (left arm, +t), by the vertical arms on that side and across.
    auto joint_x = [&](int side, int other, bool toward_right) {
        const float near_x = toward_right ? cx + d : cx - d + t;
        const float far_x = toward_right ? cx - d : cx + d + t;
        auto single_edge = [&](int weight) {
            return toward_right ? m.vx(m.thick(weight)) : m.vx(m.thick(weight)) + m.thick(weight);
        };
        if (side == 3) return near_x;
        if (single(side)) return single_edge(side);
        if (other == 3) return far_x;
        if (single(other)) return single_edge(other);
        return far_x;
    };
    if (right == 3) {
        rect(out, joint_x(up, down, true), cy - d, x1, cy - d + t);
        rect(out, joint_x(down, up, true), cy + d, x1, cy + d + t);
    }
    if (left == 3) {
        rect(out, m.x, cy - d, joint_x(up, down, false), cy - d + t);
        rect(out, m.x, cy + d, joint_x(down, up, false), cy + d + t);
    }

    // Vertical arms, the same turned a quarter.
    if (single(up) || single(down)) {
        const float th_h = across(left, right);
        const bool double_h = left == 3 || right == 3;
        if (single(down)) {
            const float tv = m.thick(down);
            const float start = up ? cy : double_h ? cy - d : th_h > 0 ? m.hy(th_h) : cy;
            rect(out, m.vx(tv), start, m.vx(tv) + tv, y1);
        }
        if (single(up)) {
            const float tv = m.thick(up);
            const float end = down       ? cy + t
                              : double_h ? cy + d + t
                              : th_h > 0 ? m.hy(th_h) + th_h
                                         : cy + t;
            rect(out, m.vx(tv), m.y, m.vx(tv) + tv, end);
        }
    }
    auto joint_y = [&](int side, int other, bool toward_down) {
        const float near_y = toward_down ? cy + d : cy - d + t;
        const float far_y = toward_down ? cy - d : cy + d + t;
        auto single_edge = [&](int weight) {
            return toward_down ? m.hy(m.thick(weight)) : m.hy(m.thick(weight)) + m.thick(weight);
        };
        if (side == 3) return near_y;
        if (single(side)) return single_edge(side);
        if (other == 3) return far_y;
        if (single(other)) return single_edge(other);
        return far_y;
    };
    if (down == 3) {
        rect(out, cx - d, joint_y(left, right, true), cx - d + t, y1);
        rect(out, cx + d, joint_y(right, left, true), cx + d + t, y1);
    }
    if (up == 3) {
        rect(out, cx - d, m.y, cx - d + t, joint_y(left, right, false));
        rect(out, cx + d, m.y, cx + d + t, joint_y(right, left, false));
    }
}

// A dashed line through the cell: `n` dashes, each half of its share, centred in it.
void draw_dashes(const Metrics& m, bool horizontal, bool heavy, int n, BoxShapes& out) {
    const float th = heavy ? m.heavy : m.light;
    const float length = horizontal ? m.w : m.h;
    for (int i = 0; i < n; ++i) {
        const float a = std::round(length * static_cast<float>(i) / static_cast<float>(n));
        const float b = std::round(length * static_cast<float>(i + 1) / static_cast<float>(n));
        const float dash = std::max(1.0f, std::round((b - a) / 2));
        const float s = a + std::floor((b - a - dash) / 2);
        if (horizontal)
            rect(out, m.x + s, m.hy(th), m.x + s + dash, m.hy(th) + th);
        else
            rect(out, m.vx(th), m.y + s, m.vx(th) + th, m.y + s + dash);
    }
}

// Block elements U+2580-U+259F.
bool draw_block(const Metrics& m, char32_t c, BoxShapes& out) {
    const float x0 = m.x, y0 = m.y, x1 = m.x + m.w, y1 = m.y + m.h;
    auto at_x = [&](float f) { return x0 + std::round(m.w * f); };
    auto at_y = [&](float f) { return y0 + std::round(m.h * f); };
    const float mx = at_x(0.5f), my = at_y(0.5f);
    // Quadrants, one bit each: upper left, upper right, lower left, lower right.
    auto quadrants = [&](unsigned q) {
        if (q & 1) rect(out, x0, y0, mx, my);
        if (q & 2) rect(out, mx, y0, x1, my);
        if (q & 4) rect(out, x0, my, mx, y1);
        if (q & 8) rect(out, mx, my, x1, y1);
    };
    if (c == 0x2580) {
        rect(out, x0, y0, x1, my);
    } else if (c >= 0x2581 && c <= 0x2588) { // lower eighths ... full block
        rect(out, x0, at_y(1.0f - static_cast<float>(c - 0x2580) / 8.0f), x1, y1);
    } else if (c >= 0x2589 && c <= 0x258F) { // left seven eighths ... one eighth
        rect(out, x0, y0, at_x(static_cast<float>(0x2590 - c) / 8.0f), y1);
    } else if (c == 0x2590) {
        rect(out, mx, y0, x1, y1);
    } else if (c >= 0x2591 && c <= 0x2593) { // shades
        rect(out, x0, y0, x1, y1, static_cast<float>(c - 0x2590) * 0.25f);
    } else if (c == 0x2594) {
        rect(out, x0, y0, x1, at_y(0.125f));
    } else if (c == 0x2595) {
        rect(out, at_x(0.875f), y0, x1, y1);
    } else {
        static constexpr unsigned char quads[] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
        if (c < 0x2596 || c > 0x259F) return false;
        quadrants(quads[c - 0x2596]);
    }
    return true;
}

} // namespace

bool is_box_character(char32_t c) {
    return (c >= 0x2500 && c <= 0x259F) || (c >= 0x23BA && c <= 0x23BD);
}

bool box_shapes(char32_t c, float x, float y, float width, float height, BoxShapes& out) {
    if (!is_box_character(c)) return false;
    const Metrics m = metrics_of(x, y, width, height);
    if (c >= 0x23BA && c <= 0x23BD) {
        // DEC's scan lines 1, 3, 7 and 9 of a nine-line cell.
        static constexpr float scan[] = {0.0f, 2.0f / 8.0f, 6.0f / 8.0f, 1.0f};
        const float top = m.y + std::round((m.h - m.light) * scan[c - 0x23BA]);
        rect(out, m.x, top, m.x + m.w, top + m.light);
        return true;
    }
    if (c >= 0x2580) return draw_block(m, c, out);
    const std::string_view a = arms[c - 0x2500];
    if (a[0] == 'd') {
        const float x1 = m.x + m.w, y1 = m.y + m.h;
        if (a[1] == '/' || a[1] == 'x') out.lines.push_back({x1, m.y, m.x, y1, m.light});
        if (a[1] == '\\' || a[1] == 'x') out.lines.push_back({m.x, m.y, x1, y1, m.light});
        return true;
    }
    if (a[0] == 'h' || a[0] == 'H' || a[0] == 'v' || a[0] == 'V') {
        draw_dashes(m, a[0] == 'h' || a[0] == 'H', a[0] == 'H' || a[0] == 'V', a[1] - '0', out);
        return true;
    }
    draw_arms(m, a[0] - '0', a[1] - '0', a[2] - '0', a[3] - '0', out);
    return true;
}

} // namespace velmora::app
