// One session: everything the program keeps about one serial port (one tab).
//
// [SECTION] Context (clock, port listing)
// [SECTION] Session fields
// [SECTION] Session operations
//
// A session lives on the user-interface thread only. Its fields are public: panels read and
// edit settings directly (the immediate-mode way) and call the operations below for anything
// that has rules. Persisted fields carry the names of their configuration keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "config/schema.hpp"
#include "plot/series.hpp"
#include "serial/worker.hpp"
#include "session/clock.hpp"
#include "session/line_cutter.hpp"
#include "session/log.hpp"
#include "texts/texts.hpp"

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
};

// The context of the running program: the steady clock and the real port listing.
const SessionContext& default_context();

enum class TransferState { Idle, Sending, Receiving };

// How long "发送Break" holds the line in the break state.
inline constexpr std::chrono::milliseconds break_duration{250};

//-----------------------------------------------------------------------------
// [SECTION] Session fields
//-----------------------------------------------------------------------------

class Session {
  public:
    // Creates the session for tab position `position`: lists the ports, picks the port at
    // that position (else the first, else none) and takes its name as title.
    Session(size_t position, const SessionContext& ctx = default_context());
    // The same, with the worker started with `worker_options` (tests: a transfer clock).
    Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options);
    // Restores a saved session at `position`: as above, then every persisted setting is
    // replaced by the stored one (the stored port too, also when it is null).
    Session(size_t position, const config::SessionConfig& saved,
            const SessionContext& ctx = default_context());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Identity, port and line settings
    std::string title;
    std::vector<std::string> available_ports;
    std::vector<std::string> port_aliases; // listed with available_ports, from the context
    std::optional<std::string> port;
    // What the user is typing in the port combo's field (not stored).
    std::string port_entry;
    uint32_t baud = 115200;
    uint64_t databits_idx = 3;
    uint64_t parity_idx = 0;
    uint64_t stopbits_idx = 0;
    uint64_t flow_idx = 0;
    bool open = false; // set and cleared only by the worker's opened / closed events
    // An open asked for and not answered yet (a network connect, a server waiting for its
    // client): "关闭串口" then cuts it short.
    bool opening = false;

    // Line control (not stored: the configuration's layout is fixed). `dtr` and `rts` are
    // what the check boxes show: what the last open left on the line (as the port reported
    // it; both raised where it cannot tell, as opens leave them), or the user's choice once
    // made. A choice is applied at once while the port is open and again at every open.
    bool dtr = true;
    bool rts = true;
    std::optional<bool> dtr_choice;
    std::optional<bool> rts_choice;
    // CTS, DSR, DCD and RI of the open port; empty while closed or when the port cannot
    // report them (the lamps then show them as unknown).
    std::optional<serial::ModemLines> modem_lines;

    // Status line and counters
    std::string status{texts::text(texts::Msg::Ready)};
    bool status_error = false;
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
    TimePoint time_base;

    // Logs
    Log monitor_log;
    Log debug_log;
    LineCutter debug_line_buffer;
    bool paused = false;

    // Display settings
    config::SessionMode mode = config::SessionMode::Monitor;
    config::MonitorView view = config::MonitorView::Log;
    bool hex_mode = false;
    bool autoscroll = true;
    bool show_plot = true;
    bool dbg_hex = false;
    bool dbg_show_ts = true;
    bool dbg_parse = false;
    std::string filter;

    // Send state
    std::string send_text;
    bool send_hex = false;
    config::Newline newline = config::Newline::CRLF;
    static constexpr size_t max_history = 100;
    std::vector<std::string> send_history; // newest first, at most max_history

    // Automation
    bool auto_send = false;
    uint64_t auto_interval_ms = 1000;
    TimePoint auto_send_clock; // when the last timed send was due (not when it went out)
    std::vector<config::QuickCmd> quick;
    std::string new_cmd_name;
    std::string new_cmd_data;
    bool new_cmd_hex = false;
    std::string batch_text;
    std::vector<std::string> batch_lines;
    size_t batch_pos = 0;
    bool batch_running = false;
    uint64_t batch_interval_ms = 500;
    TimePoint batch_clock; // when the last batch line was due (not when it went out)
    bool auto_reply = false;
    std::string auto_reply_text;
    bool auto_reply_hex = false;

    // Modbus master
    uint8_t mb_slave = 1;
    uint64_t mb_func_idx = 2;
    uint16_t mb_addr = 0;
    uint16_t mb_qty = 2;
    uint16_t mb_write_value = 1;
    bool mb_auto_poll = false;
    uint64_t mb_interval_ms = 500;
    TimePoint mb_last_poll;
    uint8_t mb_pending_slave = 1;
    uint8_t mb_pending_function = 3;
    std::string mb_last_result{texts::text(texts::Msg::NoResult)};
    bool mb_last_result_failed = false;

    // File transfer
    TransferState transfer = TransferState::Idle;
    uint64_t xfer_done = 0;
    uint64_t xfer_total = 0;
    std::string xmodem_text{texts::text(texts::Msg::NoResult)};
    // The path chosen at the last start of a receive. Each receive saves to the path it was
    // started with, which travels with its command, also when another one was started since.
    std::optional<std::filesystem::path> save_path;
    // The XMODEM text reports a failure (drawn in the error colour).
    bool xmodem_failed = false;

    // Plot: the channels (reset when the port opens); the plot's own line buffer is private.
    plot::SeriesStore plot;

    //-------------------------------------------------------------------------
    // [SECTION] Session operations
    //-------------------------------------------------------------------------

    const Clock& clock() const { return *ctx_.clock; }
    // Milliseconds since the time base, truncated (0 before it).
    uint64_t ms_since_time_base() const;
    uint64_t ms_since_time_base(TimePoint at) const;

    // --- Port and worker ---
    // Asks for the close when the port is open (writes still queued or stalled are dropped,
    // see WorkerLink::request_close); otherwise sends the open command with the stored
    // settings ("请先选择串口" without a port). The outcome arrives as worker events.
    void open_or_close();
    // The "DTR" and "RTS" check boxes: the choice is kept for later opens and, while the port
    // is open, sent to the worker at once. RTS is left to the driver with hardware flow
    // control: the choice is kept but not applied.
    void set_dtr(bool on);
    void set_rts(bool on);
    // True when the chosen flow control is hardware (RTS/CTS): RTS belongs to the driver.
    bool rts_owned_by_flow() const;
    // "发送Break": a 250 ms break on the open port ("串口未打开" when it is closed).
    void send_break();
    // Hands a command to the worker; never blocks; dropped when the worker has ended.
    void send_command(serial::WorkerCommand cmd);
    // How long one frame spends on worker events of all sessions together; the frame loop
    // gives each session its share.
    static constexpr std::chrono::milliseconds frame_pump_budget{10};
    // Bytes of writes still queued in the worker past which automatic sends are dropped.
    static constexpr size_t auto_send_queue_limit = 64 * 1024;
    // Applies the events the worker has queued, in order, until `budget` has been spent
    // (at least one event when there is one); the rest waits for the next call. Never
    // blocks. The default budget takes far more than one frame's data, for callers that want
    // everything queued.
    void drain_events(std::chrono::nanoseconds budget = std::chrono::seconds(1));
    // The per-frame steps, for every session whether shown or not: events (for at most
    // `pump_budget`), timed send, Modbus poll, batch.
    void service(std::chrono::nanoseconds pump_budget = frame_pump_budget);
    // When service() next has something to do without a worker event: the earliest due time
    // of the session's timers (timed send, batch line, Modbus poll), on the session's clock;
    // nothing when no timer runs. A time in the past means at the next service(). A feature
    // with a timer of its own adds its due time here.
    std::optional<TimePoint> next_deadline() const;
    // True when the worker has queued events that no service() has taken yet.
    bool events_waiting() const { return worker_ && worker_->events_waiting(); }
    serial::WorkerLink* worker() { return worker_.get(); }
    // "刷新": lists the ports afresh (empty on failure); the chosen port is left as it is.
    void refresh_ports();
    // Enter in the port combo's field: `port_entry`, without surrounding blanks and with "~/"
    // read as the home folder, becomes `port` (kept in the configuration like a listed name).
    // Nothing but blanks chooses nothing. Returns whether a port was chosen.
    bool choose_typed_port();

    // --- Sending ---
    // Encodes `text` (hex text when `hex`), appends the newline suffix, logs, counts and
    // queues it. True when bytes were handed to the worker.
    bool core_send(std::string_view text, bool hex);
    // core_send, and on success the text enters the history (newest first).
    bool send_and_remember(std::string_view text, bool hex);
    void send_input(); // the send box, with `send_hex`

    // --- Automation ---
    void timed_send_tick();
    void send_quick(size_t position);
    void start_batch();
    void stop_batch();
    void batch_tick();
    std::pair<size_t, size_t> batch_progress() const; // (done, total)

    // --- Modbus master ---
    // "发送请求": builds the frame for the panel's settings, logs it (Monitor log only),
    // counts it and queues it.
    void send_modbus_request();
    // Every frame: the next read request when polling is on and due (not logged or counted).
    void modbus_poll_tick();
    // A collected answer, checked against the last request sent, becomes the result line.
    void on_modbus_response(std::span<const uint8_t> bytes);

    // --- File transfer ---
    // "发送文件...": reads the whole file ("读取文件失败: {}" when that fails) and starts a
    // send named after the path's last component.
    void send_file(const std::filesystem::path& path);
    // Starts sending `bytes` ("串口未打开" when the port is closed; the bytes are dropped).
    void start_xmodem_send(std::vector<uint8_t> bytes, std::string_view display_name);
    // Starts receiving into `path` ("串口未打开" when the port is closed).
    void start_xmodem_receive(const std::filesystem::path& path);
    // "取消传输": stops every transfer started so far that has not ended: the running one at
    // its next look at its cancel flag, a queued one before it starts. Transfers started
    // afterwards are not affected.
    void cancel_transfer();
    // The event pump's steps for the three transfer events.
    void on_transfer_progress(uint64_t done, uint64_t total);
    void on_transfer_finished(const std::string& text, bool success);
    // Saves `bytes` to `path`, the path its receive was started with (none: not saved).
    void on_received_file(std::span<const uint8_t> bytes,
                          const std::optional<std::filesystem::path>& path);

    // --- Received data (the event pump's steps; public for tests and benchmarks) ---
    // Bytes that the worker read at `at` (stamped now without it).
    void on_received(std::span<const uint8_t> bytes);
    void on_received(std::span<const uint8_t> bytes, TimePoint at);
    void reset_plot();

    // Both append rules: RX entries are dropped while paused; the oldest entry goes when full.
    void append_monitor(LogKind kind, std::string body);
    void append_debug(LogKind kind, std::string body);
    void clear_monitor_log() { monitor_log.clear(); }
    void clear_debug_log(); // also throws away the partly received Debug line

    // "[time] TAG body\n" for every Monitor entry, oldest first.
    std::string render_monitor_log() const;

    void set_status(std::string text, bool error);
    void remove_quick(size_t position);

    // The stored form of this session.
    config::SessionConfig to_config() const;

  private:
    void on_debug_line(std::span<const uint8_t> raw, bool feed_plot);
    void feed_plot_numbers(); // adds numbers_scratch_ to the channels
    // Gives the plot a buffer of its own again when it stops following the Debug one.
    void part_plot_from_debug();
    void auto_reply_line();
    // The time stamp text for now or for `at`, formatted once per distinct millisecond.
    const std::string& stamp_now();
    const std::string& stamp_at(TimePoint at);
    // Whether an automatic send (timed send, batch line, auto reply) may be queued now:
    // not while the worker still holds auto_send_queue_limit bytes of writes. Past the
    // limit, automatic sends are dropped, with one status message, until the writes have
    // drained.
    bool automatic_send_allowed();
    void on_writes_discarded(uint64_t bytes, uint64_t counted);
    // A remote serial port (rfc2217) takes changed line settings while it is open: sent once
    // per change, from the frame's event pump.
    void send_changed_line_settings();

    SessionContext ctx_;
    std::unique_ptr<serial::WorkerLink> worker_;
    // Handed to each transfer started; replaced by a fresh one when set (cancel_transfer).
    std::shared_ptr<std::atomic<bool>> transfer_cancel_ =
        std::make_shared<std::atomic<bool>>(false);
    uint64_t stamp_ms_ = 0;
    std::string stamp_text_;
    std::vector<double> numbers_scratch_;
    LineCutter plot_line_buffer;
    // True while the plot's line buffer would equal the Debug line buffer; then
    // plot_line_buffer is not fed and the Debug cut serves both.
    bool plot_follows_debug_ = true;
    double plot_time_ = -1;   // seconds since the time base for the event being handled
    TimePoint received_at_{}; // when the worker read the port data being handled
    bool dropping_automatic_ = false;
    // The rate and line settings last sent to the port, and whether it takes changes while
    // open.
    uint32_t sent_baud_ = 0;
    serial::LineSettings sent_line_{};
    bool line_is_remote_ = false;
};

// The bytes each newline setting appends.
std::string_view newline_bytes(config::Newline n);

} // namespace velmora::session
