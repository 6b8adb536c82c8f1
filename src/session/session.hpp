// One session: everything the program keeps about one serial port (one tab).
//
// [SECTION] Context (clock, port listing)
// [SECTION] Session
//
// A session is made of its features, each a type of its own that keeps its state and timers
// to itself:
//   PortLink      the worker, and what its events said: open (or an open under way), time
//                 base, byte counts
//   ReceiveStage  what received bytes become (text in the session's encoding, colours, lines,
//                 numbers): one given to the worker, which makes the entries as it reads, and
//                 one for bytes handed in directly
//   SessionLog    the Monitor and Debug logs, the pause flag, the unfinished Debug line
//   SendPipeline  the core send and the send history
//   Automation    timed send, quick commands, batch send, auto reply
//   ModbusMaster  manual requests, polling, the result line
//   FileTransfer  XMODEM send and receive, progress, saving the received file
//   PlotFeed      the channels of the live plot, the chart's view state ("暂停波形", hidden
//                 channels, "分别缩放"), "清空波形" and "导出CSV..."
//   LineControl   the line settings an open applies, DTR, RTS, break and the input lines
//   Recording     "开始记录...": every Monitor entry (or the received bytes) to a file, through
//                 a writer thread
//   TerminalFeed  the terminal view's screen, fed the received bytes, and the keys typed into
//                 it
// beside the saved settings (`settings`, the stored form itself) and what the user is typing
// into the panels (`input`). The panels edit those two in place, the immediate-mode way, and
// call the features' operations for anything that has rules. What only the worker can tell
// (the port open, the counters, the input lines, a transfer's progress) is read through
// accessors; the session's event pump is its only writer.
//
// Adding a feature: its type in a .hpp/.cpp pair of its own, a member and an accessor here,
// and in session.cpp its construction and its calls where it takes part: the event pump
// (apply, on_received), the frame's service(), and next_deadline() for a timer of its own.
//
// A session lives on the user-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/schema.hpp"
#include "serial/worker.hpp"
#include "session/automation.hpp"
#include "session/clock.hpp"
#include "session/file_transfer.hpp"
#include "session/line_control.hpp"
#include "session/modbus_master.hpp"
#include "session/panel_input.hpp"
#include "session/plot_feed.hpp"
#include "session/port_link.hpp"
#include "session/receive_stage.hpp"
#include "session/recent_ports.hpp"
#include "session/recording.hpp"
#include "session/send_pipeline.hpp"
#include "session/session_log.hpp"
#include "session/status_line.hpp"
#include "session/terminal_feed.hpp"

namespace velmora::session {

//-----------------------------------------------------------------------------
// [SECTION] Context (clock, port listing)
//-----------------------------------------------------------------------------

// What a session needs from its surroundings. Tests replace both members.
struct SessionContext {
    const Clock* clock = &steady_clock();
    // Lists the machine's serial ports; an empty result stands for "none" or "listing failed"
    // (both are silent).
    std::function<std::vector<std::string>()> list_ports;
    // Lists the stable names of the machine's ports (/dev/serial/by-id on Linux), offered as a
    // second group in the port combo; never used to pick a new session's port. Empty: none.
    std::function<std::vector<std::string>()> list_port_aliases = nullptr;
    // Called on a worker thread right after the session's worker has queued an event (the
    // window loop's wake, so it need not look for events while nothing happens). Must not
    // block. Empty: nothing is called.
    std::function<void()> wake = nullptr;
    // The network names used recently, shared by the sessions made with this context (the
    // application state gives its sessions one list). Empty: each session keeps its own.
    std::shared_ptr<RecentPorts> recent_ports = nullptr;
};

// The context of the running program: the steady clock and the real port listing.
const SessionContext& default_context();

//-----------------------------------------------------------------------------
// [SECTION] Session
//-----------------------------------------------------------------------------

class Session {
  public:
    // Creates the session for tab position `position`: lists the ports, picks the port at
    // that position (else the first, else none) and takes its name as title; every saved
    // setting has its value for a new session. Starts the worker, with the port closed.
    Session(size_t position, const SessionContext& ctx = default_context());
    // The same, with the worker started with `worker_options` (tests: a transfer clock).
    Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options);
    // Restores a saved session at `position`: as above, then the saved settings replace the
    // new session's (the stored port too, also when it is null).
    Session(size_t position, const config::SessionConfig& saved,
            const SessionContext& ctx = default_context());
    // Stops the worker and waits for it: the port is free afterwards.
    ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The saved settings, stored as they stand by "保存配置" and at exit, and edited in place
    // by the panels. Positions in fixed lists may be out of range (a hand-edited file): every
    // use clamps them.
    config::SessionConfig settings;
    // What the user is typing into the panels (not stored).
    PanelInput input;

    // --- Identity and port ---
    // The tab's name: the port in use as the user reads it (the port kind's display name,
    // "模拟设备 (演示)" for the simulated device), following every choice of port at once; a
    // session without a port is "串口 {position at creation + 1}". A name over 4096 bytes
    // gives its first 4096 bytes and "…".
    std::string title() const;
    // The entries of the port combo: the listed ports and, as a second group, their stable
    // names. Replaced only by refresh_ports().
    const std::vector<std::string>& available_ports() const { return available_ports_; }
    const std::vector<std::string>& port_aliases() const { return port_aliases_; }
    // The "网络" group of the port combo: the network names used recently, the latest first.
    const std::vector<std::string>& recent_network_ports() const {
        return ctx_.recent_ports->names();
    }
    // "刷新": lists the ports afresh (empty on failure); the chosen port is left as it is.
    void refresh_ports();
    // Enter in the port combo's field: `input.port_entry`, without surrounding blanks and with
    // "~/" read as the home folder, becomes `settings.port` (kept in the configuration like a
    // listed name). Nothing but blanks chooses nothing. A name its kind refuses as written (a
    // network name without a port, an unknown scheme...) chooses nothing either: the status
    // line says why ("端口名称无效 {}: {}") and the port chosen before stays. A network name
    // chosen joins the recent ones. Returns whether a port was chosen.
    bool choose_typed_port();
    // Asks for the close when the port is open, an open is under way or a lost port is waited
    // for (writes still queued or stalled are dropped); otherwise sends the open command with
    // the stored settings ("请先选择串口" without a port), and a network name joins the recent
    // ones. The outcome arrives as worker events.
    //
    // With `auto_reconnect` ("断线自动重连") a port that is lost (read failures, a write that
    // finds the device gone) is waited for: "串口已断开，等待设备重新连接…", then, once the
    // same name opens again with the same settings, "已重新连接", and the timed send, batch,
    // polling and automatic reply carry on. Choosing another port, "关闭串口" or switching
    // the choice off ends the wait.
    void open_or_close();
    // The view of the central area in Monitor mode, read from and written to `settings.tab_str`.
    config::MonitorView view() const { return config::monitor_view_from(settings.tab_str); }
    void set_view(config::MonitorView v) { settings.tab_str = config::tab_str_for(v); }

    // --- What the worker reported (written by the event pump only) ---
    bool is_open() const { return link_.is_open(); }
    bool is_opening() const { return link_.is_opening(); }
    // Waiting for the lost port to come back ("断线自动重连").
    bool is_waiting() const { return link_.is_waiting(); }
    uint64_t rx_bytes() const { return link_.rx_bytes(); }
    uint64_t tx_bytes() const { return link_.tx_bytes(); }
    TimePoint time_base() const { return link_.time_base(); }
    const PortLink& link() const { return link_; }
    // Datagrams (and bytes) of a UDP port dropped since the last opening because the session
    // was behind; while they are being dropped the status line counts them, and an INFO entry
    // tells each run of them where it is missing from the data.
    DroppedReads dropped_since_open() const { return link_.dropped_since_open(); }

    // --- Status line ---
    const std::string& status() const { return status_.text(); }
    // The system's words behind the status text, when it gives the user's (see StatusLine).
    const std::string& status_detail() const { return status_.detail(); }
    bool status_error() const { return status_.error(); }
    void set_status(std::string text, bool error) { status_.set(std::move(text), error); }

    // --- Features ---
    SessionLog& log() { return log_; }
    const SessionLog& log() const { return log_; }
    SendPipeline& sender() { return sender_; }
    const SendPipeline& sender() const { return sender_; }
    Automation& automation() { return automation_; }
    const Automation& automation() const { return automation_; }
    ModbusMaster& modbus() { return modbus_; }
    const ModbusMaster& modbus() const { return modbus_; }
    FileTransfer& transfer() { return transfer_; }
    const FileTransfer& transfer() const { return transfer_; }
    PlotFeed& plot() { return plot_; }
    const PlotFeed& plot() const { return plot_; }
    LineControl& lines() { return lines_; }
    const LineControl& lines() const { return lines_; }
    TerminalFeed& terminal() { return terminal_; }
    const TerminalFeed& terminal() const { return terminal_; }

    // "清空收发区": the Debug log and its partly received line go (the plot keeps its own).
    void clear_debug_log();
    // The switches that shape received data (encoding, "ANSI颜色", hex, numbers, plot), as the
    // receive stages have them: a change of `settings` reaches them at the next drain_events()
    // or on_received(); a new encoding or escape switch makes the logs' text again.
    const Shaping& shaping() const { return shaping_; }

    // --- Recording ("开始记录..." / "停止记录") ---
    const Recording& recording() const { return recording_; }
    // Starts recording to `path`: from now on every Monitor entry (RX, TX, INFO) in the
    // layout "保存日志..." writes, or with RecordMode::Raw the received bytes only. The file
    // is created or emptied, or with `append` written after its end (the command line's
    // `--log FILE`). Says so in the status and the log ("开始记录: {path}"), or why the file
    // cannot be opened. Returns whether it runs. The recording goes on through reconnects and
    // ends when the port is closed, the session is closed or stop_recording() is called.
    bool start_recording(const std::filesystem::path& path, RecordMode mode, bool append = false);
    // "停止记录": ends the recording, writes what remains and tells the outcome (dropped bytes
    // included). Nothing when none runs.
    void stop_recording();
    // "记录中: {name}（{size}）" while a recording runs; empty otherwise.
    std::string recording_text() const;

    // --- The frame's steps ---
    // How long one frame spends on worker events of all sessions together; the frame loop
    // gives each session its share.
    static constexpr std::chrono::milliseconds frame_pump_budget{10};
    // How long one frame spends running received bytes through the terminals of all sessions
    // together, beyond what the pump spends on them while they hold it up; the frame loop
    // gives each session with bytes waiting its share.
    static constexpr std::chrono::milliseconds frame_terminal_budget{12};
    // Applies the events the worker has queued, in order, until `budget` has been spent
    // (at least one event when there is one); the rest waits for the next call. While the
    // terminal's queue is full the pump runs it within the same budget before it takes the
    // next event. Never blocks. The default budget takes far more than one frame's data, for
    // callers that want everything queued.
    void drain_events(std::chrono::nanoseconds budget = std::chrono::seconds(1));
    // The per-frame steps, for every session whether shown or not: events (for at most
    // `pump_budget`), timed send, Modbus poll, batch, the outcome of a finished CSV export.
    void service(std::chrono::nanoseconds pump_budget = frame_pump_budget);
    // Runs the terminal's queued bytes for at most `budget` (after service()).
    void feed_terminal(std::chrono::nanoseconds budget) { terminal_.feed(budget); }
    // When service() next has something to do without a worker event: the earliest due time
    // of the features' timers (timed send, batch line, Modbus poll, the recording's hand-over
    // to its file), on the session's clock; nothing when no timer runs. A time in the past
    // means at the next service(). A feature with a timer of its own adds its due time here.
    std::optional<TimePoint> next_deadline() const;
    // True when the worker has queued events that no service() has taken yet, or received
    // bytes still wait to be run through the terminal.
    bool events_waiting() const { return link_.events_waiting() || terminal_.busy(); }

    // One event applied as the pump applies it (drain_events takes them from the worker;
    // tests hand in their own).
    void apply(const serial::WorkerEvent& event);
    // The pump's step for port data read at `at` (stamped now without it); for tests and
    // benchmarks that feed bytes without a worker (the session's own receive stage shapes them).
    void on_received(std::span<const uint8_t> bytes);
    void on_received(std::span<const uint8_t> bytes, TimePoint at);

    // The stored form of this session.
    config::SessionConfig to_config() const { return settings; }

  private:
    Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options,
            TimePoint created);
    const Clock& clock() const { return *ctx_.clock; }
    void follow_reconnect_choice();
    void report_recording_end(const Recording::Ended& ended);

    // Which receive stage made what is being appended.
    enum class Stage { Local, Worker };
    // What a stage made of `n` received bytes (0 for what a change of the switches made):
    // counted, appended, answered, plotted.
    void take_received(Received& r, std::size_t n, Stage from);
    // Gives changed switches to both stages; a new encoding or escape switch reshapes the logs.
    void notice_shaping();

    SessionContext ctx_;
    std::string untitled_; // the title while no port is chosen
    std::vector<std::string> available_ports_;
    std::vector<std::string> port_aliases_;
    StatusLine status_;
    // The worker's receive stage, made before the worker starts; afterwards only the worker
    // touches it (the session sends it commands).
    std::shared_ptr<WorkerReceiveStage> worker_stage_;
    // The features, in the order they are built: each one refers to those before it.
    PortLink link_;
    Recording recording_;
    SessionLog log_;
    SendPipeline sender_;
    Automation automation_;
    ModbusMaster modbus_;
    FileTransfer transfer_;
    PlotFeed plot_;
    LineControl lines_;
    TerminalFeed terminal_;
    ReceiveStage local_stage_;
    Shaping shaping_;            // as both stages have it
    uint64_t stage_token_ = 0;   // the last command sent to the worker's stage
    uint64_t reshape_token_ = 0; // its answer may need the logs reshaped again
    // "清空收发区" sent and not answered yet: reads made before the worker took it still hold
    // the cleared line's first `clear_skip_` bytes, which its first line must lose.
    uint64_t clear_token_ = 0;
    std::size_t clear_skip_ = 0;
    std::size_t worker_line_bytes_ = 0; // the worker's unfinished line, as last heard
    Stage row_from_ = Stage::Local;     // whose unfinished line the Debug log shows
    bool sent_reconnect_ = false;       // "断线自动重连" as the worker last heard it
    uint64_t untold_drops_shown_ = 0;   // dropped reads the status line counts, not yet told
};

} // namespace velmora::session
