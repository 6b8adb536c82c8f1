// Recording a session to a file ("开始记录..."): every Monitor entry the session makes (RX,
// TX, INFO), in the layout "保存日志..." writes, whatever the pause switch, the filter and the
// log's 5000 entries say; or, as "原始数据", the received bytes only, as they came.
//
// The user-interface thread only formats: lines gather in a buffer that the frame loop's
// timer (next_deadline()) hands to a writer thread at least every `hand_over_interval`, and
// the writer hands each batch to the system at once, so the file is at most about a second
// behind and a killed program loses no more. Between the two the queue is bounded; what does
// not fit is counted and told when the recording ends. A write that fails ends the recording;
// the session is told through service()'s outcome.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/background_writer.hpp"
#include "session/clock.hpp"
#include "session/log.hpp"

namespace velmora::session {

enum class RecordMode {
    Entries, // "[time] TAG body" for every Monitor entry
    Raw,     // "原始数据": the received bytes only
};

// The name a new recording of `port` started at `at` is offered under:
// "<port>_<YYYYMMDD-HHMMSS>.log" with the local date and time, the port taken by its last
// path part ("/dev/ttyUSB0": "ttyUSB0", "\\\\.\\COM10": "COM10") and every character a file
// name cannot hold made "_" ("sim:demo": "sim_demo"). Without a port: "serial".
std::string recording_file_name(std::string_view port, WallTime at);

class Recording {
  public:
    static constexpr Millis hand_over_interval{250};
    // A buffer this large goes to the writer at the next service() without waiting.
    static constexpr size_t hand_over_size = size_t{1} << 20;

    // `wake` is called on the writer thread when a write fails (the frame loop's wake).
    Recording(const Clock& clock, std::function<void()> wake,
              size_t queue_limit = base::BackgroundWriter::default_queue_limit);
    // Ends a recording that still runs: everything given is written and the file closed.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts recording to `path` (created or emptied; with `append`, written after its end).
    // A recording that runs is ended first. The system's reason when the file cannot be
    // opened; nothing runs then.
    [[nodiscard]] base::WriteFailure start(const std::filesystem::path& path, RecordMode mode,
                                           bool append = false);
    bool active() const { return writer_ != nullptr; }
    bool wants_entries() const { return active() && mode_ == RecordMode::Entries; }
    bool wants_bytes() const { return active() && mode_ == RecordMode::Raw; }
    RecordMode mode() const { return mode_; }
    const std::filesystem::path& path() const { return path_; }
    // Bytes recorded so far: in the file, on their way to it, or gathered for it.
    uint64_t size() const;
    // Bytes that did not fit into the queue to the file so far (told when it ends).
    uint64_t dropped() const { return writer_ ? writer_->dropped() : 0; }

    // One Monitor entry, as it is made: in the layout of a saved log (append_saved_line()).
    void add_entry(const LogEntry& entry);
    // Received bytes, as they were read.
    void add_bytes(std::span<const uint8_t> bytes);

    struct Ended {
        std::filesystem::path path;
        uint64_t written = 0;
        uint64_t dropped = 0;
        std::optional<std::string> error; // the reason when a write failed
    };
    // Ends the recording: what was gathered is written, the file closed (waits for the
    // writer). Nothing when none runs.
    std::optional<Ended> stop();
    // The frame's step: hands what was gathered to the writer when it is due; a recording
    // whose write failed is ended, and its outcome returned (once).
    std::optional<Ended> service();
    // When service() next has something to hand over; nothing while nothing is gathered.
    std::optional<TimePoint> next_deadline() const;

  private:
    void hand_over();

    const Clock& clock_;
    std::function<void()> wake_;
    const size_t queue_limit_;
    std::unique_ptr<base::BackgroundWriter> writer_;
    RecordMode mode_ = RecordMode::Entries;
    std::filesystem::path path_;
    std::string gathered_;
    TimePoint gathered_since_{};
};

} // namespace velmora::session
