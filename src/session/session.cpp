// A session's construction, its port and the event pump: what the worker reports, applied to
// the features once per frame, in order, for at most a time budget per frame, so a flood never
// stops the window. The rest waits in the queue; the worker stops reading the port while too
// much waits (serial::event_backlog_limit). Received data is stamped with the time the worker
// read it, not the time it is handled, and comes shaped by the worker's receive stage: the pump
// only appends entries, answers lines and adds the plot's numbers.
#include "session/session.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "base/path_text.hpp"
#include "serial/line_settings.hpp"
#include "serial/port_kind.hpp"
#include "serial/port_list.hpp"
#include "text/decoder.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

const SessionContext& default_context() {
    static const SessionContext ctx{&steady_clock(),
                                    [] {
                                        auto ports = serial::list_ports();
                                        // A failed listing is silent: no ports to choose.
                                        return ports ? ports.value() : std::vector<std::string>{};
                                    },
                                    [] { return serial::list_port_aliases(); }};
    return ctx;
}

namespace {

std::string untitled(size_t position) {
    return texts::format(texts::Msg1::SessionTitle, std::to_string(position + 1));
}

// Port data and openings are stamped on the session's clock, so read times and the time base
// are on one scale; each event the worker queues wakes whoever waits for it (the window loop);
// what the bytes become is made by the session's stage as the worker reads them.
serial::WorkerOptions worker_options_for(serial::WorkerOptions options, const SessionContext& ctx,
                                         std::shared_ptr<WorkerReceiveStage> stage) {
    if (!options.data_clock) options.data_clock = [clock = ctx.clock] { return clock->now(); };
    if (!options.on_event) options.on_event = ctx.wake;
    if (!options.stage) options.stage = std::move(stage);
    return options;
}

// The session's own stage in the worker (none when a test handed the worker another).
ReceiveStage* session_stage(serial::ReadStage& stage) {
    auto* ours = dynamic_cast<WorkerReceiveStage*>(&stage);
    return ours ? &ours->stage() : nullptr;
}

// `e` without the first `skip` bytes of its line, made again from what is left (as a line of
// its own: decoded afresh, escapes from the default state).
void drop_line_start(LogEntry& e, std::size_t skip) {
    const std::span<const uint8_t> line = e.line_bytes();
    skip = std::min(skip, line.size());
    const uint8_t* from = line.data() + skip;
    const uint8_t* end = std::as_const(e.bytes).data() + e.bytes.size();
    const std::vector<uint8_t> raw(from, end);
    const std::span<const uint8_t> rest(raw.data(), line.size() - skip);
    const std::string text = text::decode(e.form.encoding, rest);
    text::AnsiParser escapes(e.form.ansi ? text::EscapeMode::Interpret : text::EscapeMode::Show);
    e = line_entry(text::Line{text, rest, raw}, escapes, std::move(e.time), e.form.encoding,
                   e.form.hex, e.form.numbers, nullptr);
}

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

//-----------------------------------------------------------------------------
// Creation and the port
//-----------------------------------------------------------------------------

Session::Session(size_t position, const SessionContext& ctx)
    : Session(position, ctx, serial::WorkerOptions{}) {}

Session::Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options)
    : Session(position, ctx, std::move(worker_options), ctx.clock->now()) {}

// The timed-send clock, the batch clock, the Modbus poll time and the time base all start at
// the moment of creation.
Session::Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options,
                 TimePoint created)
    : ctx_(ctx),
      worker_stage_(std::make_shared<WorkerReceiveStage>(Shaping{}, created, *ctx.clock)),
      link_(worker_options_for(std::move(worker_options), ctx, worker_stage_), created),
      recording_(clock(), ctx.wake), log_(clock(), link_, settings, recording_),
      sender_(link_, log_, status_, settings, input),
      automation_(clock(), created, link_, sender_, status_, settings, input),
      modbus_(clock(), created, link_, log_, status_, settings, input),
      transfer_(link_, log_, status_), plot_(link_, log_, status_),
      lines_(link_, status_, settings), terminal_(link_, sender_, status_, settings),
      local_stage_(Shaping{}, created, *ctx.clock) {
    if (!ctx_.recent_ports) ctx_.recent_ports = std::make_shared<RecentPorts>();
    if (ctx_.list_ports) available_ports_ = ctx_.list_ports();
    if (ctx_.list_port_aliases) port_aliases_ = ctx_.list_port_aliases();
    if (available_ports_.size() > position)
        settings.port = available_ports_[position];
    else if (!available_ports_.empty())
        settings.port = available_ports_.front();
    untitled_ = untitled(position);
}

Session::Session(size_t position, const config::SessionConfig& saved, const SessionContext& ctx)
    : Session(position, ctx) {
    settings = saved;
    // Any text other than "Plot" and "Modbus" opens the log view, and is stored as that
    // view's own text from now on.
    set_view(view());
}

std::string Session::title() const {
    // An empty name is no port at all (opening asks for one), so it reads like none.
    const std::optional<std::string>& port = settings.port;
    if (!port || port->empty()) return untitled_;
    // A tab and the port combo draw far less than this: a name of megabytes from a hand-edited
    // file is cut to its first kilobytes, so that no frame copies the whole of it.
    constexpr size_t max_title_bytes = 4096;
    if (port->size() > max_title_bytes) {
        size_t cut = max_title_bytes;
        while (cut > 0 && (static_cast<unsigned char>((*port)[cut]) & 0xC0) == 0x80) --cut;
        return port->substr(0, cut) + "…";
    }
    return serial::port_kind_for(*port)->display_name(*port);
}

void Session::open_or_close() {
    if (link_.is_open() || link_.is_opening() || link_.is_waiting()) {
        // Writes still queued or stalled behind the close are discarded, so the port closes
        // at once even when the device never reads.
        link_.request_close();
        return;
    }
    const auto& port = settings.port;
    if (!port || port->empty()) {
        set_status(std::string(texts::text(texts::Msg::NoPortChosen)), true);
        return;
    }
    link_.send(lines_.open_command(*port));
    link_.open_requested(*port);
    ctx_.recent_ports->note(*port);
    sent_reconnect_ = settings.auto_reconnect;
}

// Before each frame's events: "断线自动重连" switched since the open goes to the worker; a
// wait for a lost port ends when another port is chosen.
void Session::follow_reconnect_choice() {
    if (!link_.is_open() && !link_.is_opening() && !link_.is_waiting()) return;
    if (settings.auto_reconnect != sent_reconnect_) {
        sent_reconnect_ = settings.auto_reconnect;
        link_.send(serial::ReconnectCommand{sent_reconnect_});
    }
    if (link_.is_waiting() && settings.port != link_.port_name()) link_.request_close();
}

void Session::refresh_ports() {
    available_ports_ = ctx_.list_ports ? ctx_.list_ports() : std::vector<std::string>{};
    port_aliases_ = ctx_.list_port_aliases ? ctx_.list_port_aliases() : std::vector<std::string>{};
}

bool Session::choose_typed_port() {
    const char* home = std::getenv("HOME");
    std::string name = serial::typed_port_name(input.port_entry, home ? home : "");
    if (name.empty()) return false;
    if (auto checked = serial::port_kind_for(name)->check_name(name); !checked) {
        set_status(texts::format(texts::Msg2::PortNameInvalid, name, checked.error().text), true);
        return false;
    }
    ctx_.recent_ports->note(name);
    settings.port = std::move(name);
    return true;
}

void Session::clear_debug_log() {
    log_.clear_debug();
    // The plot keeps its unfinished line (the stages see to it).
    local_stage_.clear_debug_line();
    clear_token_ = ++stage_token_;
    clear_skip_ = worker_line_bytes_;
    link_.send(
        serial::StageCommand{[](serial::ReadStage& st) -> std::shared_ptr<serial::ReadPayload> {
                                 if (ReceiveStage* stage = session_stage(st))
                                     stage->clear_debug_line();
                                 return nullptr;
                             },
                             clear_token_});
}

void Session::notice_shaping() {
    const Shaping now = Shaping::of(settings);
    if (now == shaping_) return;
    const bool text_changed = !now.same_text(shaping_);
    shaping_ = now;
    const uint64_t token = ++stage_token_;
    link_.send(serial::StageCommand{
        [now](serial::ReadStage& st) -> std::shared_ptr<serial::ReadPayload> {
            ReceiveStage* stage = session_stage(st);
            return stage ? std::make_shared<Received>(stage->reshape(now)) : nullptr;
        },
        token});
    Received local = local_stage_.reshape(now);
    take_received(local, 0, Stage::Local);
    if (text_changed) {
        // At once, so text received under the wrong choice reads right now; again when the
        // worker answers, for what it made in the old form meanwhile.
        log_.reshape(now.encoding, now.ansi);
        reshape_token_ = token;
    }
}

std::optional<TimePoint> Session::next_deadline() const {
    std::optional<TimePoint> next = automation_.next_deadline();
    if (auto poll = modbus_.next_deadline(); poll && (!next || *poll < *next)) next = poll;
    if (auto rec = recording_.next_deadline(); rec && (!next || *rec < *next)) next = rec;
    return next;
}

void Session::service(std::chrono::nanoseconds pump_budget) {
    lines_.update_lamp_watch();
    drain_events(pump_budget);
    automation_.timed_send_tick();
    modbus_.poll_tick();
    automation_.batch_tick();
    plot_.finish_export();
    if (auto ended = recording_.service()) report_recording_end(*ended);
}

//-----------------------------------------------------------------------------
// Recording
//-----------------------------------------------------------------------------

namespace {

// "512 B", "1.5 KB", "12.0 MB", "3.2 GB": the size of a recording as the status shows it.
std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace

bool Session::start_recording(const std::filesystem::path& path, RecordMode mode, bool append) {
    stop_recording();
    if (auto failed = recording_.start(path, mode, append)) {
        std::string text =
            texts::format(texts::Msg2::RecordCannotStart, base::path_text(path), *failed);
        log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::ErrorLog, text));
        set_status(std::move(text), true);
        return false;
    }
    // The first entry of the recording itself.
    std::string text = texts::format(texts::Msg1::RecordStarted, base::path_text(path));
    log_.append_monitor(LogKind::INFO, text);
    set_status(std::move(text), false);
    return true;
}

void Session::stop_recording() {
    if (auto ended = recording_.stop()) report_recording_end(*ended);
}

// After the recording has ended: its entry goes to the log only.
void Session::report_recording_end(const Recording::Ended& ended) {
    const std::string path = base::path_text(ended.path);
    std::string text;
    if (ended.error) {
        text = texts::format(texts::Msg2::RecordFailed, path, *ended.error);
        log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::ErrorLog, text));
        set_status(std::move(text), true);
        return;
    }
    if (ended.dropped > 0)
        text = texts::format(texts::Msg2::RecordEndedDropped, path, std::to_string(ended.dropped));
    else
        text = texts::format(texts::Msg2::RecordEnded, path, size_text(ended.written));
    log_.append_monitor(LogKind::INFO, text);
    set_status(std::move(text), ended.dropped > 0);
}

std::string Session::recording_text() const {
    if (!recording_.active()) return {};
    return texts::format(texts::Msg2::Recording, base::path_text(recording_.path().filename()),
                         size_text(recording_.size()));
}

//-----------------------------------------------------------------------------
// The event pump
//-----------------------------------------------------------------------------

void Session::drain_events(std::chrono::nanoseconds budget) {
    lines_.send_changed_settings();
    follow_reconnect_choice();
    notice_shaping();
    // The budget is real time whatever the session's clock: it is about the frame's pace.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        // The terminal's queue makes room before the next event's bytes come.
        if (terminal_.holding()) {
            terminal_.feed(deadline - std::chrono::steady_clock::now());
            if (terminal_.holding()) break;
        }
        auto ev = link_.next_event();
        if (!ev) break;
        apply(*ev);
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    // Datagrams dropped right now (the worker tells them once the session has caught up):
    // the status line counts them as they go.
    if (const DroppedReads untold = link_.dropped_untold(); untold.reads > untold_drops_shown_) {
        untold_drops_shown_ = untold.reads;
        set_status(texts::format(texts::Msg2::ReadsDropped, std::to_string(untold.reads),
                                 std::to_string(untold.bytes)),
                   true);
    }
}

void Session::apply(const serial::WorkerEvent& event) {
    std::visit(
        Overload{
            [&](const serial::PortDataEvent& e) {
                auto* shaped = dynamic_cast<Received*>(e.shaped.get());
                if (!shaped) return on_received(e.bytes, e.at);
                terminal_.on_received(e.bytes); // as read, whatever the stage made for the logs
                worker_line_bytes_ = shaped->unfinished ? shaped->unfinished->bytes : 0;
                if (clear_token_ != 0) {
                    // Read before the worker cleared its line: the cleared bytes go, and the
                    // line as it stood before the clear is not shown.
                    if (clear_skip_ > 0 && !shaped->lines.empty()) {
                        drop_line_start(shaped->lines.front(), clear_skip_);
                        clear_skip_ = 0;
                    }
                    shaped->unfinished.reset();
                }
                take_received(*shaped, e.bytes.size(), Stage::Worker);
            },
            [&](const serial::StageChangedEvent& e) {
                if (auto* shaped = dynamic_cast<Received*>(e.payload.get()))
                    take_received(*shaped, 0, Stage::Worker);
                if (e.token == clear_token_) clear_token_ = clear_skip_ = 0;
                if (e.token == reshape_token_) {
                    reshape_token_ = 0;
                    if (log_.stale()) log_.reshape(shaping_.encoding, shaping_.ansi);
                }
            },
            [&](const serial::OpenedEvent& e) {
                if (e.reconnected) {
                    // The same opening goes on: its time base, its plot and its timers.
                    link_.reopened();
                    set_status(std::string(texts::text(texts::Msg::Reconnected)), false);
                    log_.add_info_at(std::string(texts::text(texts::Msg::Reconnected)), e.at);
                    return;
                }
                // The opening's own time: data read after it never stamps before the time
                // base, however late the pump handles it.
                link_.opened(e.at);
                set_status(std::string(texts::text(texts::Msg::PortOpened)), false);
                plot_.reset();
                local_stage_.opened(e.at); // the worker's stage heard of it from the worker
                log_.add_info_at(std::string(texts::text(texts::Msg::PortOpened)), e.at);
            },
            [&](const serial::ClosedEvent&) {
                link_.closed();
                lines_.on_closed();
                modbus_.on_closed();
                transfer_.on_closed();
                set_status(std::string(texts::text(texts::Msg::PortClosed)), false);
                log_.append_monitor(LogKind::INFO,
                                    std::string(texts::text(texts::Msg::PortClosed)));
                stop_recording(); // the closing is the recording's last entry
            },
            [&](const serial::PortLostEvent&) {
                // Polling, the batch and the timed send wait for the port to come back.
                link_.lost();
                lines_.on_closed();
                transfer_.on_closed();
                set_status(std::string(texts::text(texts::Msg::PortLostWaiting)), true);
                log_.append_monitor(LogKind::INFO,
                                    std::string(texts::text(texts::Msg::PortLostWaiting)));
            },
            [&](const serial::ReopenRefusedEvent& e) {
                // Quietly: the status says why it has not come back yet; the log is left alone.
                set_status(texts::format(texts::Msg1::ReopenRefused, e.text()), true);
            },
            [&](const serial::ModbusResponseEvent& e) { modbus_.on_response(e.bytes); },
            [&](const serial::ProgressEvent& e) { transfer_.on_progress(e.done, e.total); },
            [&](const serial::TransferFinishedEvent& e) {
                transfer_.on_finished(e.text(), e.success());
            },
            [&](const serial::ReceivedFileEvent& e) {
                transfer_.on_received_file(e.bytes, e.save_path);
            },
            [&](const serial::ErrorEvent& e) {
                link_.failed(); // while an open was under way: it did not open
                using serial::WorkerError;
                if (e.kind == WorkerError::SetDtrFailed || e.kind == WorkerError::SetRtsFailed ||
                    e.kind == WorkerError::BreakFailed)
                    lines_.on_refused(e);
                std::string text = e.text();
                std::string detail = e.detail();
                // The log has no tooltip: the system's words go into the entry.
                std::string logged =
                    detail.empty() ? text
                                   : text + " " + texts::format(texts::Msg1::SystemSays, detail);
                log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::ErrorLog, logged));
                status_.set(std::move(text), true, std::move(detail));
            },
            [&](const serial::BreakSentEvent& e) {
                std::string text =
                    texts::format(texts::Msg1::BreakSent, std::to_string(e.duration.count()));
                log_.append_monitor(LogKind::INFO, text);
                set_status(std::move(text), false);
            },
            [&](const serial::WritesDiscardedEvent& e) {
                // The sent-byte count keeps only what reached the port.
                link_.discarded(e.counted);
                log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::WritesDiscarded,
                                                                 std::to_string(e.bytes)));
            },
            [&](const serial::NoticeEvent& e) {
                set_status(e.text, false);
                log_.append_monitor(LogKind::INFO, e.text);
            },
            [&](const serial::DroppedReadsEvent& e) {
                link_.dropped({e.reads, e.bytes});
                untold_drops_shown_ = 0;
                std::string text = texts::format(texts::Msg2::ReadsDropped, std::to_string(e.reads),
                                                 std::to_string(e.bytes));
                log_.append_monitor(LogKind::INFO, texts::format(texts::Msg1::ErrorLog, text));
                set_status(std::move(text), true);
            },
            [&](const serial::WrittenEvent& e) { link_.wrote(e.bytes); },
            [&](const serial::ModemLinesEvent& e) { lines_.on_modem_lines(e.lines); },
            [&](const serial::OutputLinesEvent& e) { lines_.on_output_lines(e.lines); },
        },
        event);
}

void Session::on_received(std::span<const uint8_t> bytes) {
    on_received(bytes, clock().now());
}

// The terminal gets the bytes as read; the stage shapes them for the logs and the plot.
void Session::on_received(std::span<const uint8_t> bytes, TimePoint at) {
    notice_shaping();
    terminal_.on_received(bytes);
    Received r = local_stage_.take(bytes, at);
    take_received(r, bytes.size(), Stage::Local);
}

// Counted, the Monitor entry, then the lines: each one's Debug entry and automatic reply; then
// the plot's numbers and the unfinished line.
void Session::take_received(Received& r, std::size_t n, Stage from) {
    link_.received(n);
    if (r.chunk) log_.take_chunk(std::move(*r.chunk), n);
    for (LogEntry& line : r.lines) {
        log_.take_line(std::move(line));
        automation_.on_line();
    }
    plot_.add(r.plot_numbers, r.plot_counts, r.at);
    // A stage without a line of its own never hides the other's.
    if (n > 0 || from == row_from_ || r.unfinished) {
        log_.set_unfinished(std::move(r.unfinished));
        row_from_ = from;
    }
}

} // namespace velmora::session
