#include "session/receive_stage.hpp"

#include <algorithm>
#include <limits>

#include "plot/numbers.hpp"
#include "plot/series.hpp"
#include "session/hex_text.hpp"

namespace velmora::session {

namespace {

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
// One more number than the plot has channels, to tell that some were left out.
constexpr std::size_t plot_numbers_wanted = plot::SeriesStore::max_channels + 1;

text::EscapeMode escape_mode(bool ansi) {
    return ansi ? text::EscapeMode::Interpret : text::EscapeMode::Show;
}

// A line that ended with a line end (not one cut at the longest a line may be): an escape
// sequence it left unfinished ends with it.
bool has_line_end(const text::Line& line) {
    return line.bytes.data() + line.bytes.size() < line.raw.data() + line.raw.size();
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// What a string holds on the heap (none while it fits in the string itself).
std::size_t heap_size(const std::string& s) {
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

template <class T> std::size_t heap_size(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

std::size_t heap_size(const LogEntry& e) {
    return heap_size(e.time) + heap_size(e.body) + heap_size(e.bytes) + heap_size(e.runs);
}

} // namespace

std::size_t Received::memory() const {
    std::size_t n =
        sizeof(*this) + heap_size(lines) + heap_size(plot_numbers) + heap_size(plot_counts);
    if (chunk) n += heap_size(*chunk);
    for (const LogEntry& e : lines) n += heap_size(e);
    if (unfinished)
        n +=
            heap_size(unfinished->time) + heap_size(unfinished->body) + heap_size(unfinished->runs);
    return n;
}

Shaping Shaping::of(const config::SessionConfig& s) {
    return Shaping{s.encoding, s.ansi, s.hex_mode, s.dbg_hex, s.dbg_parse, s.show_plot};
}

//-----------------------------------------------------------------------------
// Entries made from bytes
//-----------------------------------------------------------------------------

void shown_numbers(const text::StyledText& shown, std::vector<double>& out, std::size_t limit) {
    const bool marks = std::any_of(shown.runs.begin(), shown.runs.end(),
                                   [](const text::StyleRun& r) { return r.style.mark; });
    if (!marks) {
        plot::extract_numbers(shown.text, out, limit);
        return;
    }
    std::string plain = shown.text;
    for (size_t k = 0; k < shown.runs.size(); ++k) {
        if (!shown.runs[k].style.mark) continue;
        const size_t end = k + 1 < shown.runs.size() ? shown.runs[k + 1].begin : plain.size();
        std::fill(plain.begin() + shown.runs[k].begin, plain.begin() + static_cast<long>(end), ' ');
    }
    plot::extract_numbers(plain, out, limit);
}

LogEntry line_entry(const text::Line& line, text::AnsiParser& escapes, std::string time,
                    text::Encoding encoding, bool hex, bool numbers, std::vector<double>* found,
                    LineScratch* scratch) {
    LogEntry e;
    e.kind = LogKind::RX;
    e.time = std::move(time);
    e.bytes.assign(line.raw.begin(), line.raw.end());
    e.form.line_begin = static_cast<uint32_t>(line.bytes.data() - line.raw.data());
    e.form.line_size = static_cast<uint32_t>(line.bytes.size());
    e.form.encoding = encoding;
    e.form.ansi = escapes.mode() == text::EscapeMode::Interpret;
    e.form.hex = hex;
    e.form.numbers = numbers;

    LineScratch local_scratch;
    LineScratch& work = scratch ? *scratch : local_scratch;
    text::StyledText& shown = work.shown;
    shown.clear();
    escapes.feed(line.text, shown);
    if (has_line_end(line)) escapes.end_line();
    std::vector<double> local;
    std::vector<double>* values = found ? found : numbers ? &local : nullptr;
    // The plot alone needs no more numbers than it has channels (and one to tell that more
    // were left out); the Debug annotation shows them all.
    if (values) shown_numbers(shown, *values, numbers ? unlimited : plot_numbers_wanted);

    // The annotation is made first, so the body is allocated once, at its final size.
    std::string& annotation = work.annotation;
    annotation.clear();
    if (numbers && values) plot::append_numbers(annotation, *values);
    if (hex) {
        const std::size_t n = line.bytes.size();
        e.body.reserve((n > 0 ? 3 * n - 1 : 0) + annotation.size());
        append_hex_dump(e.body,
                        std::string_view(reinterpret_cast<const char*>(line.bytes.data()), n));
    } else {
        e.body.reserve(shown.text.size() + annotation.size());
        e.body.append(shown.text);
        e.runs.assign(shown.runs.begin(), shown.runs.end());
    }
    if (!annotation.empty()) {
        // The annotation is the program's, in the default colour.
        if (!e.runs.empty() && !e.runs.back().style.is_default())
            e.runs.push_back(text::StyleRun{static_cast<uint32_t>(e.body.size()), text::Style{}});
        e.body.append(annotation);
    }
    return e;
}

//-----------------------------------------------------------------------------
// The stage
//-----------------------------------------------------------------------------

ReceiveStage::ReceiveStage(const Shaping& shaping, TimePoint time_base)
    : shaping_(shaping), time_base_(time_base), last_at_(time_base),
      monitor_decoder_(shaping.encoding), monitor_escapes_(escape_mode(shaping.ansi)),
      debug_cut_(shaping.encoding), debug_escapes_(escape_mode(shaping.ansi)),
      plot_cut_(shaping.encoding), plot_escapes_(escape_mode(shaping.ansi)) {}

const std::string& ReceiveStage::stamp(TimePoint at) {
    const uint64_t ms = ms_between(time_base_, at);
    if (ms != stamp_ms_ || stamp_text_.empty()) {
        stamp_ms_ = ms;
        stamp_text_ = format_timestamp(ms);
    }
    return stamp_text_;
}

Received ReceiveStage::take(std::span<const uint8_t> bytes, TimePoint at) {
    last_at_ = at;
    Received out;
    out.at = at;

    LogEntry chunk;
    chunk.kind = LogKind::RX;
    chunk.time = stamp(at);
    chunk.bytes.assign(bytes.begin(), bytes.end());
    chunk.form.encoding = shaping_.encoding;
    chunk.form.ansi = shaping_.ansi;
    chunk.form.hex = shaping_.hex_mode;
    if (shaping_.hex_mode) {
        chunk.body = hex_dump(bytes);
    } else {
        decoded_.clear();
        monitor_decoder_.decode(bytes, decoded_);
        text::StyledText shown;
        shown.text.reserve(decoded_.size());
        monitor_escapes_.feed(decoded_, shown);
        chunk.body = std::move(shown.text);
        chunk.runs = std::move(shown.runs);
    }
    out.chunk = std::move(chunk);

    // A plot switched off keeps the line it had: from here on its cut is its own.
    if (!shaping_.show_plot) part_plot();
    cut_debug(bytes, at, out);
    if (shaping_.show_plot && !plot_follows_debug_) cut_plot(bytes, out);
    unfinished(out);
    return out;
}

void ReceiveStage::cut_debug(std::span<const uint8_t> bytes, TimePoint at, Received& out) {
    const bool shared = shaping_.show_plot && plot_follows_debug_;
    // Room for every line the read ends at once (lines cut at a line feed; the others grow it).
    out.lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    debug_cut_.feed(bytes, [&](const text::Line& line) {
        out.lines.push_back(line_entry(line, debug_escapes_, stamp(at), shaping_.encoding,
                                       shaping_.dbg_hex, shaping_.dbg_parse,
                                       shared ? &numbers_ : nullptr, &line_scratch_));
        line_begun_ = false;
        if (shared) add_plot_numbers(out);
    });
}

void ReceiveStage::cut_plot(std::span<const uint8_t> bytes, Received& out) {
    plot_cut_.feed(bytes, [&](const text::Line& line) {
        styled_.clear();
        plot_escapes_.feed(line.text, styled_);
        if (has_line_end(line)) plot_escapes_.end_line();
        shown_numbers(styled_, numbers_, plot_numbers_wanted);
        add_plot_numbers(out);
    });
    // Both cuts hold the same unfinished line again: the Debug cut's lines serve both.
    if (same_bytes(plot_cut_.pending_bytes(), debug_cut_.pending_bytes()) &&
        plot_cut_.pending_text() == debug_cut_.pending_text() && !plot_escapes_.in_sequence() &&
        !debug_escapes_.in_sequence())
        plot_follows_debug_ = true;
}

void ReceiveStage::add_plot_numbers(Received& out) const {
    if (numbers_.empty()) return;
    out.plot_numbers.insert(out.plot_numbers.end(), numbers_.begin(), numbers_.end());
    out.plot_counts.push_back(static_cast<uint32_t>(numbers_.size()));
}

void ReceiveStage::unfinished(Received& out) {
    const std::span<const uint8_t> pending = debug_cut_.pending_bytes();
    if (pending.empty()) {
        line_begun_ = false;
        return;
    }
    if (!line_begun_) {
        line_since_ = last_at_;
        line_begun_ = true;
    }
    UnfinishedLine u;
    u.time = stamp(line_since_);
    u.bytes = pending.size();
    if (shaping_.dbg_hex) {
        u.body = hex_dump(pending);
    } else {
        // What the line will show once it ends, as far as it has come: a copy of the parser,
        // so the line is parsed for real only once.
        text::AnsiParser escapes = debug_escapes_;
        text::StyledText shown;
        escapes.feed(debug_cut_.pending_text(), shown);
        u.body = std::move(shown.text);
        u.runs = std::move(shown.runs);
    }
    out.unfinished = std::move(u);
}

void ReceiveStage::part_plot() {
    if (!plot_follows_debug_) return;
    plot_cut_ = debug_cut_;
    plot_escapes_ = debug_escapes_;
    plot_follows_debug_ = false;
}

Received ReceiveStage::reshape(const Shaping& shaping) {
    Received out;
    out.at = last_at_;
    const Shaping old = shaping_;
    shaping_ = shaping;
    if (shaping.ansi != old.ansi) {
        const text::EscapeMode mode = escape_mode(shaping.ansi);
        monitor_escapes_.set_mode(mode);
        debug_escapes_.set_mode(mode);
        plot_escapes_.set_mode(mode);
    }
    if (shaping.encoding != old.encoding) {
        monitor_decoder_.reset(shaping.encoding);
        // The unfinished lines, decoded again, may hold line ends in the new encoding.
        const bool shared = shaping_.show_plot && plot_follows_debug_;
        debug_cut_.set_encoding(shaping.encoding, [&](const text::Line& line) {
            out.lines.push_back(line_entry(line, debug_escapes_, stamp(last_at_), shaping_.encoding,
                                           shaping_.dbg_hex, shaping_.dbg_parse,
                                           shared ? &numbers_ : nullptr, &line_scratch_));
            line_begun_ = false;
            if (shared) add_plot_numbers(out);
        });
        const bool own = shaping_.show_plot && !plot_follows_debug_;
        plot_cut_.set_encoding(shaping.encoding, [&](const text::Line& line) {
            if (!own) return;
            styled_.clear();
            plot_escapes_.feed(line.text, styled_);
            if (has_line_end(line)) plot_escapes_.end_line();
            shown_numbers(styled_, numbers_, plot_numbers_wanted);
            add_plot_numbers(out);
        });
    }
    // The Monitor log's text begins afresh after a stretch of hex dumps.
    if (shaping.hex_mode != old.hex_mode) {
        monitor_decoder_.reset();
        monitor_escapes_.reset();
    }
    unfinished(out);
    return out;
}

void ReceiveStage::opened(TimePoint at) {
    time_base_ = at;
    last_at_ = at;
    stamp_text_.clear();
    plot_cut_.clear();
    plot_escapes_.reset();
    // The Debug cut keeps its unfinished line, so the plot cuts its own unless there is none.
    plot_follows_debug_ = debug_cut_.pending_bytes().empty() && !debug_escapes_.in_sequence();
}

void ReceiveStage::clear_debug_line() {
    part_plot();
    debug_cut_.clear();
    line_begun_ = false;
}

} // namespace velmora::session
