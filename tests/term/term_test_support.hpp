// Small helpers for the terminal tests: feeding a whole text, reading rows and cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/terminal.hpp"

namespace velmora::test {

// Queues `bytes` and feeds them all, in as many bounded steps as it takes.
inline void feed_all(term::Terminal& t, std::string_view bytes) {
    while (!bytes.empty() || t.queued() > 0) {
        const size_t took = t.push(bytes);
        bytes.remove_prefix(took);
        t.feed(4096);
    }
}

inline term::Cell cell_at(const term::Terminal& t, int line, int col) {
    std::vector<term::Cell> cells;
    t.line(line, cells);
    return cells.at(static_cast<size_t>(col));
}

// Every screen row's text, rows joined with LF.
inline std::string screen_text(const term::Terminal& t) {
    std::string s;
    for (int r = 0; r < t.rows(); ++r) {
        if (r) s += '\n';
        s += t.line_text(r);
    }
    return s;
}

} // namespace velmora::test
