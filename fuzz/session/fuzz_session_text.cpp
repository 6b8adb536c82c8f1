// Received bytes and typed hex text, fuzzed: the decoders never crash, always give valid
// UTF-8, and the line cutter gives the same lines however the bytes are split into reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "plot/numbers.hpp"
#include "session/hex_text.hpp"
#include "session/line_cutter.hpp"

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
    session::LineCutter a, b;
    auto keep = [](std::vector<std::string>& out) {
        return [&out](std::span<const uint8_t> line) {
            if (line.size() > session::LineCutter::max_line) std::abort();
            for (uint8_t c : line)
                if (c == '\r' || c == '\n') std::abort();
            out.emplace_back(line.begin(), line.end());
        };
    };
    a.feed(std::span<const uint8_t>(data, size), keep(whole));
    size_t cut = size ? data[0] % (size + 1) : 0;
    b.feed(std::span<const uint8_t>(data, cut), keep(split));
    b.feed(std::span<const uint8_t>(data + cut, size - cut), keep(split));
    if (whole != split) std::abort();
    auto pa = a.pending(), pb = b.pending();
    if (std::string(pa.begin(), pa.end()) != std::string(pb.begin(), pb.end())) std::abort();

    auto numbers = plot::extract_numbers(text);
    (void)plot::format_numbers(numbers);
    return 0;
}
