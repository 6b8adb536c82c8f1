// Sending without a click: the timed send of the send box, quick commands, the batch send of
// a multi-line text and the automatic reply to every received line. All four go through the
// core send, so they share its line ending, logging, counting and error messages.
//
// The timers have frame granularity: the frame loop calls the ticks once per frame for every
// session, shown or not. The sends that no click asks for (timed send, batch lines,
// auto-reply) are dropped while the worker still holds a full queue of writes (a device that
// reads slowly or not at all), so their queue, and the memory it takes, stays bounded.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/schema.hpp"
#include "session/clock.hpp"
#include "session/panel_input.hpp"
#include "session/port_link.hpp"
#include "session/send_pipeline.hpp"
#include "session/status_line.hpp"

namespace velmora::session {

class Automation {
  public:
    // The timers start at `created`. Reads the timed send's, the batch's and the reply's
    // settings from `settings` and edits its quick commands; the batch starts from
    // `input.batch_text`.
    Automation(const Clock& clock, TimePoint created, PortLink& link, SendPipeline& sender,
               StatusLine& status, config::SessionConfig& settings, const PanelInput& input);

    // Bytes of writes still queued in the worker past which automatic sends are dropped.
    static constexpr size_t auto_send_queue_limit = 64 * 1024;

    // Every frame: the send box again when `auto_send` is on, the port open and the interval
    // (at least 10 ms) has passed.
    void timed_send_tick();

    // A click on quick command `position` (outside the list: nothing).
    void send_quick(size_t position);
    // A right-click on it: removed (outside the list: nothing).
    void remove_quick(size_t position);

    // "开始批量": cuts the batch text into its non-blank lines and starts at the first, due at
    // once ("串口未打开", "批量内容为空" when it cannot).
    void start_batch();
    // "停止": the lines and the position stay; a later start begins at the first line again.
    void stop_batch();
    // Every frame: the next line when running, the port open and the interval has passed; the
    // tick after the last line ends the batch. A closed port pauses it.
    void batch_tick();
    bool batch_running() const { return batch_running_; }
    const std::vector<std::string>& batch_lines() const { return batch_lines_; }
    std::pair<size_t, size_t> batch_progress() const; // (done, total)

    // When the timed send or the batch is next due (the batch's end counts: it comes at the
    // tick after its last line); nothing while neither runs or the port is closed.
    std::optional<TimePoint> next_deadline() const;

  private:
    friend class Session; // the event pump

    // One received line: the automatic reply when it is on and the port open.
    void on_line();
    // Whether an automatic send may be queued now: not while the worker still holds
    // auto_send_queue_limit bytes of writes. Past the limit, automatic sends are dropped,
    // with one status message, until the writes have drained.
    bool automatic_send_allowed();

    const Clock& clock_;
    PortLink& link_;
    SendPipeline& sender_;
    StatusLine& status_;
    config::SessionConfig& settings_;
    const PanelInput& input_;
    TimePoint timed_send_due_; // when the last timed send was due (not when it went out)
    std::vector<std::string> batch_lines_;
    size_t batch_pos_ = 0;
    bool batch_running_ = false;
    TimePoint batch_due_; // when the last batch line was due (not when it went out)
    bool dropping_automatic_ = false;
};

} // namespace velmora::session
