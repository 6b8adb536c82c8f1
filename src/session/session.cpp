#include "session/session.hpp"

#include "serial/port_kind.hpp"

#include <cstdlib>

#include "serial/line_settings.hpp"
#include "serial/port_list.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

namespace {

std::string untitled(size_t position) {
    return texts::format(texts::Msg1::SessionTitle, std::to_string(position + 1));
}

} // namespace

Session::Session(size_t position, const SessionContext& ctx)
    : Session(position, ctx, serial::WorkerOptions{}) {}

Session::Session(size_t position, const SessionContext& ctx, serial::WorkerOptions worker_options)
    : ctx_(ctx) {
    if (ctx_.list_ports) available_ports = ctx_.list_ports();
    if (ctx_.list_port_aliases) port_aliases = ctx_.list_port_aliases();
    if (available_ports.size() > position)
        port = available_ports[position];
    else if (!available_ports.empty())
        port = available_ports.front();
    title = port ? *port : untitled(position);

    // Port data and openings are stamped on the session's clock, so read times and the time
    // base are on one scale.
    if (!worker_options.data_clock)
        worker_options.data_clock = [clock = ctx_.clock] { return clock->now(); };
    if (!worker_options.on_event) worker_options.on_event = ctx_.wake;
    worker_ = std::make_unique<serial::WorkerLink>(serial::start_worker(std::move(worker_options)));

    TimePoint now = clock().now();
    time_base = now;
    auto_send_clock = now;
    batch_clock = now;
    mb_last_poll = now;
}

Session::Session(size_t position, const config::SessionConfig& saved, const SessionContext& ctx)
    : Session(position, ctx) {
    port = saved.port;
    title = port ? *port : untitled(position);
    baud = saved.baud;
    databits_idx = saved.databits_idx;
    parity_idx = saved.parity_idx;
    stopbits_idx = saved.stopbits_idx;
    flow_idx = saved.flow_idx;
    mode = saved.mode;
    view = config::monitor_view_from(saved.tab_str);
    hex_mode = saved.hex_mode;
    autoscroll = saved.autoscroll;
    show_plot = saved.show_plot;
    send_hex = saved.send_hex;
    newline = saved.newline;
    auto_send = saved.auto_send;
    auto_interval_ms = saved.auto_interval_ms;
    dbg_hex = saved.dbg_hex;
    dbg_show_ts = saved.dbg_show_ts;
    dbg_parse = saved.dbg_parse;
    quick = saved.quick;
    batch_interval_ms = saved.batch_interval_ms;
    auto_reply = saved.auto_reply;
    auto_reply_text = saved.auto_reply_text;
    auto_reply_hex = saved.auto_reply_hex;
    mb_slave = saved.mb_slave;
    mb_func_idx = saved.mb_func_idx;
    mb_addr = saved.mb_addr;
    mb_qty = saved.mb_qty;
    mb_interval_ms = saved.mb_interval_ms;
}

// Dropping a session stops its worker and waits for the thread: the port is free afterwards.
Session::~Session() {
    if (worker_) worker_->stop();
}

void Session::send_command(serial::WorkerCommand cmd) {
    if (worker_) worker_->send(std::move(cmd));
}

void Session::open_or_close() {
    if (open || opening) {
        // Writes still queued or stalled behind the close are discarded, so the port closes
        // at once even when the device never reads.
        if (worker_) worker_->request_close();
        return;
    }
    if (!port || port->empty()) {
        set_status(std::string(texts::text(texts::Msg::NoPortChosen)), true);
        return;
    }
    auto settings = serial::line_settings_for(databits_idx, parity_idx, stopbits_idx, flow_idx);
    const auto kind = serial::port_kind_for(*port);
    // A port without line settings (a network connection) has no DTR or RTS either: asking
    // would only be refused.
    const bool has_lines = kind->line_settings_apply();
    send_command(serial::OpenCommand{
        *port, baud, settings.data_bits, settings.parity, settings.stop_bits, settings.flow,
        has_lines ? dtr_choice : std::nullopt, has_lines ? rts_choice : std::nullopt});
    opening = worker_ != nullptr;
    sent_baud_ = baud;
    sent_line_ = settings;
    line_is_remote_ = kind->line_settings_change_while_open();
}

void Session::send_changed_line_settings() {
    if (!open || !line_is_remote_) return;
    auto settings = serial::line_settings_for(databits_idx, parity_idx, stopbits_idx, flow_idx);
    if (baud == sent_baud_ && settings == sent_line_) return;
    sent_baud_ = baud;
    sent_line_ = settings;
    send_command(serial::LineSettingsCommand{baud, settings.data_bits, settings.parity,
                                             settings.stop_bits, settings.flow});
}

bool Session::rts_owned_by_flow() const {
    return serial::line_settings_for(databits_idx, parity_idx, stopbits_idx, flow_idx).flow ==
           serial::FlowControl::Hardware;
}

void Session::set_dtr(bool on) {
    dtr = on;
    dtr_choice = on;
    if (open) send_command(serial::SetLinesCommand{on, std::nullopt});
}

void Session::set_rts(bool on) {
    rts = on;
    rts_choice = on;
    if (open && !rts_owned_by_flow()) send_command(serial::SetLinesCommand{std::nullopt, on});
}

void Session::send_break() {
    if (!open) {
        set_status(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    send_command(serial::BreakCommand{break_duration});
}

void Session::refresh_ports() {
    available_ports = ctx_.list_ports ? ctx_.list_ports() : std::vector<std::string>{};
    port_aliases = ctx_.list_port_aliases ? ctx_.list_port_aliases() : std::vector<std::string>{};
}

bool Session::choose_typed_port() {
    const char* home = std::getenv("HOME");
    std::string name = serial::typed_port_name(port_entry, home ? home : "");
    if (name.empty()) return false;
    port = std::move(name);
    return true;
}

void Session::service(std::chrono::nanoseconds pump_budget) {
    drain_events(pump_budget);
    timed_send_tick();
    modbus_poll_tick();
    batch_tick();
}

config::SessionConfig Session::to_config() const {
    config::SessionConfig c;
    c.port = port;
    c.baud = baud;
    c.databits_idx = databits_idx;
    c.parity_idx = parity_idx;
    c.stopbits_idx = stopbits_idx;
    c.flow_idx = flow_idx;
    c.mode = mode;
    c.tab_str = std::string(config::tab_str_for(view));
    c.hex_mode = hex_mode;
    c.autoscroll = autoscroll;
    c.show_plot = show_plot;
    c.send_hex = send_hex;
    c.newline = newline;
    c.auto_send = auto_send;
    c.auto_interval_ms = auto_interval_ms;
    c.dbg_hex = dbg_hex;
    c.dbg_show_ts = dbg_show_ts;
    c.dbg_parse = dbg_parse;
    c.quick = quick;
    c.batch_interval_ms = batch_interval_ms;
    c.auto_reply = auto_reply;
    c.auto_reply_text = auto_reply_text;
    c.auto_reply_hex = auto_reply_hex;
    c.mb_slave = mb_slave;
    c.mb_func_idx = mb_func_idx;
    c.mb_addr = mb_addr;
    c.mb_qty = mb_qty;
    c.mb_interval_ms = mb_interval_ms;
    return c;
}

uint64_t Session::ms_since_time_base() const {
    return ms_since_time_base(clock().now());
}

uint64_t Session::ms_since_time_base(TimePoint at) const {
    auto d = at - time_base;
    if (d.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void Session::append_monitor(LogKind kind, std::string body) {
    if (kind == LogKind::RX && paused) return;
    monitor_log.append(kind, std::move(body), stamp_now(), paused);
}

void Session::append_debug(LogKind kind, std::string body) {
    if (kind == LogKind::RX && paused) return;
    debug_log.append(kind, std::move(body), stamp_now(), paused);
}

void Session::clear_debug_log() {
    debug_log.clear();
    part_plot_from_debug(); // the plot keeps its unfinished line
    debug_line_buffer.clear();
}

std::string Session::render_monitor_log() const {
    std::string out;
    size_t total = 0;
    for (const auto& e : monitor_log) total += e.time.size() + e.body.size() + 10;
    out.reserve(total);
    for (const auto& e : monitor_log) {
        out += '[';
        out += e.time;
        out += "] ";
        out += log_tag(e.kind);
        out += ' ';
        out += e.body;
        out += '\n';
    }
    return out;
}

void Session::set_status(std::string text, bool error) {
    status = std::move(text);
    status_error = error;
}

void Session::remove_quick(size_t position) {
    if (position < quick.size()) quick.erase(quick.begin() + static_cast<std::ptrdiff_t>(position));
}

} // namespace velmora::session

namespace velmora::session {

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

} // namespace velmora::session
