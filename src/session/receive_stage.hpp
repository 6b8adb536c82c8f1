// What received bytes become in a session, made where they are read: the Monitor log's entry
// of each read, the Debug log's entry of each line, the numbers of each line for the plot, and
// the Debug log's unfinished line.
//
// The bytes are decoded in the session's encoding (a character split between reads comes out
// whole), escape sequences are interpreted or shown ("ANSI颜色"), and control characters get
// their visible marks (text/ansi.hpp). Lines are cut on the decoded characters (text/
// line_cutter.hpp: CR LF is one line end). The filter, the numbers and a saved log see the text
// as shown, without the sequences; the numbers never see the marks.
//
// A session gives one ReceiveStage to its worker, which feeds it every read on its own thread
// (so the user-interface thread only appends what comes out), and keeps one of its own for
// bytes handed to it directly (tests, benchmarks). Each keeps its own state; the switches that
// shape the entries reach the worker's as commands, and take effect at their place among the
// reads. Not thread-safe: one thread uses a stage at a time.
//
// [SECTION] The switches, and what comes out
// [SECTION] The stage
// [SECTION] Entries made from bytes (shared with the logs' reshaping)
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/schema.hpp"
#include "serial/worker.hpp"
#include "session/clock.hpp"
#include "session/log.hpp"
#include "text/ansi.hpp"
#include "text/decoder.hpp"
#include "text/line_cutter.hpp"

namespace velmora::session {

//-----------------------------------------------------------------------------
// [SECTION] The switches, and what comes out
//-----------------------------------------------------------------------------

// The settings that shape what received bytes become.
struct Shaping {
    text::Encoding encoding = text::Encoding::Utf8;
    bool ansi = true;       // escape sequences interpreted (colours), not shown
    bool hex_mode = false;  // Monitor entries as hex dumps
    bool dbg_hex = false;   // Debug entries as hex dumps
    bool dbg_parse = false; // Debug entries end with their numbers
    bool show_plot = true;  // each line's numbers go to the plot
    bool operator==(const Shaping&) const = default;

    static Shaping of(const config::SessionConfig& settings);
    // The switches that make the text itself (not only how new entries look).
    bool same_text(const Shaping& other) const {
        return encoding == other.encoding && ansi == other.ansi;
    }
};

// The Debug log's last row while its line has not ended yet.
struct UnfinishedLine {
    std::string time; // when its first byte came
    std::string body; // the line so far, text or hex dump
    std::vector<text::StyleRun> runs;
    std::size_t bytes = 0; // of the line, so far
};

// What some received bytes became, ready to append.
struct Received final : serial::ReadPayload {
    std::optional<LogEntry> chunk;            // the read's Monitor entry
    std::vector<LogEntry> lines;              // the Debug entry of every line completed, in order
    std::vector<double> plot_numbers;         // the plot's numbers, line after line
    std::vector<uint32_t> plot_counts;        // how many each line with numbers had, in order
    std::optional<UnfinishedLine> unfinished; // the unfinished line afterwards (none: none)
    TimePoint at{};                           // when the bytes were read

    // Itself and everything its entries, numbers and line hold on the heap.
    std::size_t memory() const override;
};

//-----------------------------------------------------------------------------
// [SECTION] The stage
//-----------------------------------------------------------------------------

// What line_entry() reuses from line to line when it is given one, sparing allocations.
struct LineScratch {
    text::StyledText shown;
    std::string annotation;
};

class ReceiveStage {
  public:
    // Time stamps count from `time_base` until the first opening.
    ReceiveStage(const Shaping& shaping, TimePoint time_base);

    const Shaping& shaping() const { return shaping_; }

    // One read of `bytes` at `at`: its Monitor entry, its lines, their numbers.
    Received take(std::span<const uint8_t> bytes, TimePoint at);
    // New switches. The unfinished line is decoded again in a new encoding, which may complete
    // lines (they come out, stamped with the last read's time); a switch of the escapes forgets
    // a sequence under way and the colour.
    Received reshape(const Shaping& shaping);
    // The port opened at `at`: time stamps count from here, and the plot's unfinished line goes
    // (the Debug log's stays).
    void opened(TimePoint at);
    // "清空收发区": the Debug log's unfinished line goes; the plot keeps its own.
    void clear_debug_line();

  private:
    const std::string& stamp(TimePoint at);
    void cut_debug(std::span<const uint8_t> bytes, TimePoint at, Received& out);
    void cut_plot(std::span<const uint8_t> bytes, Received& out);
    void add_plot_numbers(Received& out) const;
    void unfinished(Received& out);
    // The plot takes the Debug cut's lines for its own while their buffers agree; from here on
    // it cuts its own.
    void part_plot();

    Shaping shaping_;
    TimePoint time_base_;
    TimePoint last_at_;
    uint64_t stamp_ms_ = 0;
    std::string stamp_text_;

    text::Decoder monitor_decoder_;
    text::AnsiParser monitor_escapes_;
    text::LineCutter debug_cut_;
    text::AnsiParser debug_escapes_;
    TimePoint line_since_{};  // when the unfinished Debug line began
    bool line_begun_ = false; // the unfinished line has a byte
    text::LineCutter plot_cut_;
    text::AnsiParser plot_escapes_;
    bool plot_follows_debug_ = true;

    // Reused from read to read.
    LineScratch line_scratch_;
    std::string decoded_;
    text::StyledText styled_;
    std::vector<double> numbers_;
};

// The stage a session hands its worker, and the changes to it a session sends as commands.
class WorkerReceiveStage final : public serial::ReadStage {
  public:
    WorkerReceiveStage(const Shaping& shaping, TimePoint time_base) : stage_(shaping, time_base) {}
    void opened(serial::EventTime at) override { stage_.opened(at); }
    std::shared_ptr<serial::ReadPayload> read(std::span<const uint8_t> bytes,
                                              serial::EventTime at) override {
        return std::make_shared<Received>(stage_.take(bytes, at));
    }
    ReceiveStage& stage() { return stage_; }

  private:
    ReceiveStage stage_;
};

//-----------------------------------------------------------------------------
// [SECTION] Entries made from bytes (shared with the logs' reshaping)
//-----------------------------------------------------------------------------

// The Debug entry of `line` stamped `time`: its text through `escapes` (one parser per stream
// of lines), or the hex dump of its bytes when `hex`; with `numbers`, the numbers of its text
// appended. The numbers of the text are left in `found` (when given, or when `numbers`).
// `scratch`, when given, is reused from call to call.
LogEntry line_entry(const text::Line& line, text::AnsiParser& escapes, std::string time,
                    text::Encoding encoding, bool hex, bool numbers, std::vector<double>* found,
                    LineScratch* scratch = nullptr);

// The numbers in shown text, skipping the marks of control characters (a mark such as \x1B
// would otherwise count as the number 1); at most `limit` of them.
void shown_numbers(const text::StyledText& shown, std::vector<double>& out,
                   std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace velmora::session
