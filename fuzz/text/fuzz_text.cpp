// Received bytes in every encoding, fuzzed: decoding, line cutting and escape parsing never
// crash, always give valid UTF-8, and give the same result however the bytes are split into
// reads; decoded text encodes back to the same bytes' text where the encoding can hold it.
//
// Input: byte 0 picks the encoding (low bits) and the escape mode; byte 1 seeds where the
// reads are split; the rest is what the device sent.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "text/ansi.hpp"
#include "text/decoder.hpp"
#include "text/encoder.hpp"
#include "text/line_cutter.hpp"

using namespace velmora;
using text::Encoding;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Piece lengths 0..16 from a small generator seeded by the input.
struct Splitter {
    uint32_t state;
    std::size_t next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % 17;
    }
};

struct Lines {
    std::vector<std::string> texts, bytes;
    std::string joined; // the raw bytes of the lines, then what the cutter holds
    bool operator==(const Lines&) const = default;
};

Lines cut(Encoding e, std::string_view data, Splitter* split) {
    Lines out;
    text::LineCutter cutter(e);
    auto on_line = [&](const text::Line& line) {
        check(base::is_valid_utf8(line.text));
        check(line.text.find_first_of("\r\n") == std::string_view::npos);
        check(line.bytes.size() <= cutter.max_line_bytes());
        check(line.raw.data() <= line.bytes.data() &&
              line.bytes.data() + line.bytes.size() <= line.raw.data() + line.raw.size());
        out.texts.emplace_back(line.text);
        out.bytes.emplace_back(line.bytes.begin(), line.bytes.end());
        out.joined.append(line.raw.begin(), line.raw.end());
    };
    for (std::size_t i = 0; i < data.size();) {
        const std::size_t n = split ? std::min(split->next(), data.size() - i) : data.size();
        cutter.feed(data.substr(i, n), on_line);
        i += n;
    }
    out.texts.emplace_back(cutter.pending_text());
    out.joined.append(cutter.skipped_bytes().begin(), cutter.skipped_bytes().end());
    out.joined.append(cutter.pending_bytes().begin(), cutter.pending_bytes().end());
    // Every byte is in one line's raw bytes or still held (a run of line ends that end nothing
    // longer than a line forgets its older part, which needs more input than this).
    if (data.size() <= text::LineCutter::max_line) check(out.joined == data);
    return out;
}

std::string shown(text::EscapeMode mode, std::string_view decoded, Splitter* split) {
    text::AnsiParser parser(mode);
    text::StyledText out;
    for (std::size_t i = 0; i < decoded.size();) {
        const std::size_t n = split ? std::min(split->next(), decoded.size() - i) : decoded.size();
        parser.feed(decoded.substr(i, n), out);
        i += n;
    }
    check(base::is_valid_utf8(out.text));
    for (std::size_t k = 0; k < out.runs.size(); ++k) {
        check(out.runs[k].begin < out.text.size());
        if (k > 0) check(out.runs[k - 1].begin < out.runs[k].begin);
        if (k > 0) check(!(out.runs[k - 1].style == out.runs[k].style));
    }
    std::string described = out.text;
    for (const auto& r : out.runs) {
        described += '|' + std::to_string(r.begin) + (r.style.mark ? "m" : "") +
                     (r.style.bold ? "b" : "") + std::to_string(r.style.fg.r) +
                     std::to_string(r.style.bg.g);
    }
    return described;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Encoding e = text::all_encodings[data[0] % text::all_encodings.size()];
    const auto mode = data[0] & 0x80 ? text::EscapeMode::Show : text::EscapeMode::Interpret;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    // Decoding: one shot, in pieces, valid UTF-8; UTF-8 as the session decodes it today.
    const std::string whole = text::decode(e, bytes);
    check(base::is_valid_utf8(whole));
    if (e == Encoding::Utf8) check(whole == base::decode_utf8_lossy(bytes));
    Splitter split{data[1]};
    text::Decoder decoder(e);
    std::string pieces;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = std::min(split.next(), bytes.size() - i);
        decoder.decode(bytes.substr(i, n), pieces);
        check(decoder.pending().size() <= 3);
        i += n;
    }
    decoder.flush(pieces);
    check(pieces == whole);

    // Line cutting: the same lines in pieces as in one read.
    check(cut(e, bytes, &split) == cut(e, bytes, nullptr));

    // Escape parsing of the decoded text: the same in pieces.
    check(shown(mode, whole, &split) == shown(mode, whole, nullptr));

    // Encoding the decoded text back.
    const text::EncodeResult r = text::encode(e, whole);
    if (r.ok()) {
        check(text::decode(e, std::span<const uint8_t>(r.bytes)) == whole);
    } else {
        check(e == Encoding::Big5); // every other encoding holds all it decodes
        check(r.bytes.empty() && r.unencodable_count >= 1);
        check(r.unencodable->offset < whole.size());
    }
    return 0;
}
