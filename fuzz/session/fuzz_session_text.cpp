// Received bytes and typed hex text, fuzzed: the decoders never crash, always give valid
// UTF-8, and the line cutter gives the same lines however the bytes are split into reads;
// the numbers found are finite and read back from their text, and the plot's chart of the
// lines has finite shapes inside its canvas and labels that never repeat.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "plot/chart.hpp"
#include "plot/numbers.hpp"
#include "session/hex_text.hpp"
#include "text/line_cutter.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string decoded = base::decode_utf8_lossy(text);
    if (!base::is_valid_utf8(decoded)) std::abort();
    if (base::is_valid_utf8(text) && decoded != text) std::abort();

    auto hex = session::parse_hex_text(text);
    if (hex.ok() && hex.bytes.size() * 2 > size) std::abort();
    if (!hex.ok() && !base::is_valid_utf8(hex.error)) std::abort();
    std::string dump = session::hex_dump(std::span<const uint8_t>(data, size));
    if (size > 0 && dump.size() != size * 3 - 1) std::abort();

    // Whole, then split at a point the input itself picks: the same lines either way.
    std::vector<std::string> whole, split;
    text::LineCutter a, b;
    auto keep = [](std::vector<std::string>& out) {
        return [&out](const text::Line& line) {
            if (line.bytes.size() > text::LineCutter::max_line) std::abort();
            for (uint8_t c : line.bytes)
                if (c == '\r' || c == '\n') std::abort();
            out.emplace_back(line.text);
        };
    };
    a.feed(std::span<const uint8_t>(data, size), keep(whole));
    size_t cut = size ? data[0] % (size + 1) : 0;
    b.feed(std::span<const uint8_t>(data, cut), keep(split));
    b.feed(std::span<const uint8_t>(data + cut, size - cut), keep(split));
    if (whole != split) std::abort();
    auto pa = a.pending_bytes(), pb = b.pending_bytes();
    if (std::string(pa.begin(), pa.end()) != std::string(pb.begin(), pb.end())) std::abort();

    // Numbers are finite, a limited extraction is the start of the whole, and each number's
    // text reads back as it.
    auto numbers = plot::extract_numbers(text);
    (void)plot::format_numbers(numbers);
    std::vector<double> first;
    plot::extract_numbers(text, first, 3);
    if (first.size() != std::min<size_t>(3, numbers.size())) std::abort();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (!std::isfinite(numbers[i])) std::abort();
        if (i < first.size() && first[i] != numbers[i]) std::abort();
        const std::string shown = plot::format_number(numbers[i]);
        double back = 0;
        auto [ptr, ec] = std::from_chars(shown.data(), shown.data() + shown.size(), back);
        if (ec != std::errc() || ptr != shown.data() + shown.size() || back != numbers[i])
            std::abort();
    }

    // The chart of the lines, at times the input picks: every shape has finite coordinates
    // and stays inside the canvas, and its tick labels never repeat.
    plot::SeriesStore store;
    double t = 0;
    for (const std::string& line : whole) {
        t += line.empty() ? 0.0 : static_cast<unsigned char>(line[0]) % 7 * 0.01;
        store.add_line(line, t);
    }
    plot::ChartOptions options;
    options.separate_scales = size > 1 && data[1] % 2;
    const plot::ChartScene scene = plot::build_chart(store, {{0, 0}, {500, 300}}, options);
    const auto inside = [&](plot::Vec2 p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= scene.canvas.min.x - 1 &&
               p.x <= scene.canvas.max.x + 1 && p.y >= scene.canvas.min.y - 1 &&
               p.y <= scene.canvas.max.y + 1;
    };
    for (const auto& seg : scene.series)
        if (!inside(seg.a) || !inside(seg.b)) std::abort();
    for (const auto* shapes : {&scene.markers, &scene.column_fills})
        for (const auto& r : *shapes)
            if (!inside(r.rect.min) || !inside(r.rect.max)) std::abort();
    std::set<std::string> values, times;
    for (const auto& label : scene.labels) {
        if (!std::isfinite(label.pos.x) || !std::isfinite(label.pos.y)) std::abort();
        auto& seen = label.anchor == plot::Anchor::RightCenter ? values : times;
        if (label.anchor != plot::Anchor::CenterBottom && !seen.insert(label.text).second)
            std::abort();
    }
    return 0;
}
