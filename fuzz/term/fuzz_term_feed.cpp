// Received bytes into the terminal engine, fuzzed: libvterm behind the sequence filter never
// crashes, whatever the bytes and however they are split into feeds; the screen's cells stay
// valid UTF-8 and wide characters cover exactly their next cell; resizing, scrolling back,
// selecting and the encode functions work on whatever state the bytes left.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminal.hpp"

using namespace velmora::term;

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

void check_lines(const Terminal& t) {
    std::vector<Cell> cells;
    for (int line = -t.history_lines(); line < t.rows(); ++line) {
        t.line(line, cells);
        if (cells.size() != static_cast<size_t>(t.cols())) std::abort();
        for (size_t col = 0; col < cells.size(); ++col) {
            const Cell& c = cells[col];
            if (!valid_utf8(c.text())) std::abort();
            if (c.width == 2 && (col + 1 >= cells.size() || cells[col + 1].width != 0))
                std::abort();
            if (c.width == 0 && (col == 0 || cells[col - 1].width != 2)) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Options o;
    o.cols = 1 + data[0] % 100;
    o.rows = 1 + data[1] % 40;
    o.scrollback_lines = 50;
    o.queue_limit = 4096;
    const size_t piece = 1 + data[2] % 64;
    Terminal t(o);
    std::string answers;
    t.set_answer_handler([&](std::string_view a) { answers.append(a); });
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    int round = 0;
    while (!rest.empty() || t.queued() > 0) {
        rest.remove_prefix(t.push(rest.substr(0, piece)));
        t.feed(piece);
        if (++round % 16 == 0) {
            // Now and then the view changes size, as a window being dragged.
            t.resize(1 + (o.cols + round) % 100, 1 + (o.rows + round / 16) % 40);
            t.scroll_by(round % 7 - 3);
        }
    }
    check_lines(t);
    const Cursor c = t.cursor();
    if (c.row < 0 || c.row >= t.rows() || c.col < 0 || c.col >= t.cols()) std::abort();
    t.select({-t.history_lines(), 0}, {t.rows() - 1, t.cols() - 1});
    if (!valid_utf8(t.selection_text())) std::abort();
    t.encode_key(Key::Up);
    t.encode_key(Key::KpEnter);
    t.encode_paste("paste\n");
    t.clear();
    check_lines(t);
    t.reset();
    if (t.history_lines() != 0) std::abort();
    return 0;
}
