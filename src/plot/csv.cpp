/*
 * Merges the channels' separate point lists into one table by line number, with one read position
 * per channel. Text gathers in a single buffer that is handed to the callback and then reused, so
 * memory does not grow with the number of rows. csv_text() runs the same writer with a callback
 * that collects the pieces.
 */
#include "plot/csv.hpp"

#include "texts/texts.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "plot/chart.hpp"
#include "plot/numbers.hpp"

namespace velmora::plot {

std::optional<std::size_t> write_csv(std::span<const Channel> channels,
                                     const std::function<bool(std::string_view)>& write) {
    constexpr std::size_t chunk = 64 * 1024;
    std::string out;
    out.reserve(chunk + 4096);
    out += "time_s";
    for (std::size_t k = 0; k < channels.size(); ++k) {
        out += ',';
        // The file's header stays the same whatever the interface's language: scripts read it.
        out += texts::format_in(texts::Language::Chinese, texts::Msg1::ChannelName,
                                std::to_string(k + 1));
    }
    out += '\n';

    // Every channel holds its points in the order of their lines: merging them by line number
    // gives the rows, each line's values side by side.
    std::vector<std::size_t> next(channels.size(), 0);
    std::size_t rows = 0;
    constexpr uint64_t none = std::numeric_limits<uint64_t>::max();
    for (;;) {
        // Stays `none` only when every channel is read to its end.
        uint64_t line = none;
        std::size_t first = 0;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            if (next[k] >= channels[k].size()) continue;
            const uint64_t l = channels[k].lines()[next[k]];
            if (l < line) line = l, first = k;
        }
        if (line == none) break;
        // Any channel holding this line would do: SeriesStore gives all values of a line the same
        // time.
        append_number(out, channels[first].points()[next[first]].t);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            out += ',';
            if (next[k] < channels[k].size() && channels[k].lines()[next[k]] == line) {
                append_number(out, channels[k].points()[next[k]].v);
                ++next[k];
            }
        }
        out += '\n';
        ++rows;
        if (out.size() >= chunk) {
            // The piece points into `out`, cleared next: `write` must use or copy it before
            // returning.
            if (!write(out)) return std::nullopt;
            out.clear();
        }
    }
    if (!out.empty() && !write(out)) return std::nullopt;
    return rows;
}

std::string csv_text(std::span<const Channel> channels) {
    std::string text;
    write_csv(channels, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

} // namespace velmora::plot
