// Cost of the text library per MB of received bytes, in the reads the worker makes (4096
// bytes): decoding in each encoding against UTF-8 on the same text, in the same run, line
// cutting, and escape parsing. Goal: GB18030 within 1.5x of UTF-8's cost per MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "text/ansi.hpp"
#include "text/decoder.hpp"
#include "text/encoder.hpp"
#include "text/line_cutter.hpp"

using namespace velmora::text;

namespace {

constexpr std::size_t read_size = 4096;
constexpr std::size_t text_size = 1 << 20;

// What devices print, about 1 MB of it.
enum Content { AsciiLines, MixedLines, ChineseLines };

// Big5 has the traditional characters only, so its text says the same in them.
std::string make_text(Content c, Encoding e = Encoding::Utf8) {
    const bool traditional = e == Encoding::Big5;
    std::string out;
    for (int n = 0; out.size() < text_size; ++n) {
        const std::string num = std::to_string(n);
        switch (c) {
        case AsciiLines: // 26-byte numbered lines, as in the flood benchmarks
            out += "T=25.31,H=60.2,N=" + std::string(7 - num.size() % 8, '0') + num + "\r\n";
            break;
        case MixedLines: // a firmware log: ASCII with some Chinese
            out += "I (" + num +
                   (traditional ? ") main: 溫度=25.3℃ 濕度=60% 狀態正常\r\n"
                                : ") main: 温度=25.3℃ 湿度=60% 状态正常\r\n");
            break;
        case ChineseLines:
            out += (traditional ? "傳感器讀數正常，溫度二十五度，濕度百分之六十，編號"
                                : "传感器读数正常，温度二十五度，湿度百分之六十，编号") +
                   num + "\r\n";
            break;
        }
    }
    return out;
}

std::vector<uint8_t> bytes_in(Encoding e, const std::string& text) {
    EncodeResult r = encode(e, text);
    if (!r.ok()) std::abort(); // a text the benchmark cannot send in its encoding
    return std::move(r.bytes);
}

// The bytes in a buffer placed half a page away from `out` modulo 4096: when source and
// destination share their offset in the page, the processor takes the copies' loads for
// dependent on the stores (4K aliasing) and copying runs several times slower, which made one
// of two identical runs look four times dearer than the other.
struct Placed {
    std::vector<uint8_t> storage;
    std::span<const uint8_t> bytes;
    Placed(const std::vector<uint8_t>& b, const std::string& out) : storage(b.size() + 8192) {
        const auto page = [](const void* p) { return reinterpret_cast<uintptr_t>(p) % 4096; };
        const std::size_t shift = (page(out.data()) + 2048 + 4096 - page(storage.data())) % 4096;
        std::copy(b.begin(), b.end(), storage.begin() + shift);
        bytes = std::span<const uint8_t>(storage.data() + shift, b.size());
    }
};

double decode_seconds(Encoding e, std::span<const uint8_t> bytes, std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    Decoder d(e);
    for (std::size_t i = 0; i < bytes.size(); i += read_size) {
        out.clear();
        d.decode(bytes.subspan(i, std::min(read_size, bytes.size() - i)), out);
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes the text in encoding `e` and in UTF-8 alternately; reports both costs per MB of
// received bytes and their ratio (the encoding's over UTF-8's), and the ratio for the same
// text (GB18030 needs fewer bytes for Chinese).
void BM_DecodeAgainstUtf8(benchmark::State& state) {
    const auto e = static_cast<Encoding>(state.range(0));
    const auto content = static_cast<Content>(state.range(1));
    const std::string text = make_text(content, e);
    std::string out;
    out.reserve(3 * read_size + 8);
    const Placed bytes(bytes_in(e, text), out);
    const Placed utf8(bytes_in(Encoding::Utf8, text), out);
    double t_enc = 0, t_utf8 = 0;
    bool utf8_first = false;
    for (auto _ : state) {
        // Alternately first, so that neither gains from the other's warm caches.
        utf8_first = !utf8_first;
        double a, b;
        if (utf8_first) {
            b = decode_seconds(Encoding::Utf8, utf8.bytes, out);
            a = decode_seconds(e, bytes.bytes, out);
        } else {
            a = decode_seconds(e, bytes.bytes, out);
            b = decode_seconds(Encoding::Utf8, utf8.bytes, out);
        }
        t_enc += a;
        t_utf8 += b;
        state.SetIterationTime(a);
    }
    const double mb = bytes.bytes.size() / 1e6, mb_utf8 = utf8.bytes.size() / 1e6;
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes.bytes.size()) * state.iterations());
    state.counters["ms_per_MB"] = t_enc * 1e3 / n / mb;
    state.counters["utf8_ms_per_MB"] = t_utf8 * 1e3 / n / mb_utf8;
    state.counters["ratio_per_MB"] = (t_enc / mb) / (t_utf8 / mb_utf8);
    state.counters["ratio_same_text"] = t_enc / t_utf8;
    state.SetLabel(std::string(encoding_name(e)));
}

void encodings_and_contents(benchmark::internal::Benchmark* b) {
    for (Encoding e : all_encodings) {
        for (Content c : {AsciiLines, MixedLines, ChineseLines}) {
            if (e == Encoding::Latin1 && c != AsciiLines) continue; // it has no Chinese
            b->Args({static_cast<long>(e), c});
        }
    }
}
BENCHMARK(BM_DecodeAgainstUtf8)
    ->Apply(encodings_and_contents)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Lines cut from the reads, each with its text and bytes.
void BM_LineCutter(benchmark::State& state) {
    const auto e = static_cast<Encoding>(state.range(0));
    const auto bytes = bytes_in(e, make_text(static_cast<Content>(state.range(1)), e));
    std::size_t lines = 0;
    for (auto _ : state) {
        LineCutter cutter(e);
        for (std::size_t i = 0; i < bytes.size(); i += read_size) {
            cutter.feed(
                std::span<const uint8_t>(bytes).subspan(i, std::min(read_size, bytes.size() - i)),
                [&](const Line& line) {
                    benchmark::DoNotOptimize(line.text.data());
                    ++lines;
                });
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(encoding_name(e)));
}
BENCHMARK(BM_LineCutter)->Apply(encodings_and_contents)->Unit(benchmark::kMillisecond);

// Escape parsing of decoded text: coloured firmware lines, plain lines, and the Show mode.
void BM_AnsiParse(benchmark::State& state) {
    const bool coloured = state.range(0) != 0;
    const auto mode = state.range(1) ? EscapeMode::Show : EscapeMode::Interpret;
    std::string text;
    for (int n = 0; text.size() < text_size; ++n) {
        const std::string num = std::to_string(n);
        text += coloured ? "\x1B[0;32mI (" + num + ") main: 温度=25.3℃ ok\x1B[0m\r\n"
                         : "I (" + num + ") main: 温度=25.3℃ ok\r\n";
    }
    StyledText out;
    out.text.reserve(2 * read_size);
    for (auto _ : state) {
        AnsiParser parser(mode);
        for (std::size_t i = 0; i < text.size(); i += read_size) {
            out.clear();
            parser.feed(std::string_view(text).substr(i, read_size), out);
            benchmark::DoNotOptimize(out.text.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
    state.SetLabel(std::string(coloured ? "coloured" : "plain") +
                   (mode == EscapeMode::Show ? ", shown" : ", interpreted"));
}
BENCHMARK(BM_AnsiParse)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
