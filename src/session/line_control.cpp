#include "session/line_control.hpp"

#include "serial/line_settings.hpp"
#include "serial/port_kind.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

serial::LineSettings line_settings_of(const config::SessionConfig& s) {
    return serial::line_settings_for(s.databits_idx, s.parity_idx, s.stopbits_idx, s.flow_idx);
}

LineSettingsUse use_of(const serial::PortKind& kind) {
    if (!kind.line_settings_apply()) return LineSettingsUse::NotApplicable;
    return kind.line_settings_change_while_open() ? LineSettingsUse::Remote
                                                  : LineSettingsUse::Local;
}

} // namespace

LineControl::LineControl(PortLink& link, StatusLine& status, const config::SessionConfig& settings)
    : link_(link), status_(status), settings_(settings) {}

bool LineControl::rts_owned_by_flow() const {
    return line_settings_of(settings_).flow == serial::FlowControl::Hardware;
}

serial::OpenCommand LineControl::open_command(const std::string& port) {
    const auto line = line_settings_of(settings_);
    const auto kind = serial::port_kind_for(port);
    const bool has_lines = kind->line_settings_apply();
    sent_baud_ = settings_.baud;
    sent_line_ = line;
    line_is_remote_ = kind->line_settings_change_while_open();
    opened_use_ = use_of(*kind);
    // A new open asks the port afresh; until it answers, the lines are as opens leave them.
    lines_refused_ = break_refused_ = false;
    dtr_line_ = rts_line_ = true;
    dtr_pending_ = has_lines && dtr_choice_.has_value();
    rts_pending_ = has_lines && rts_choice_.has_value() && !rts_owned_by_flow();
    return serial::OpenCommand{port,
                               settings_.baud,
                               line.data_bits,
                               line.parity,
                               line.stop_bits,
                               line.flow,
                               has_lines ? dtr_choice_ : std::nullopt,
                               has_lines ? rts_choice_ : std::nullopt,
                               settings_.auto_reconnect};
}

LineSettingsUse LineControl::settings_use() const {
    if (link_.is_open() || link_.is_opening()) return opened_use_;
    const auto& port = settings_.port;
    if (!port || port->empty()) return LineSettingsUse::Local;
    return use_of(*serial::port_kind_for(*port));
}

void LineControl::send_changed_settings() {
    if (!link_.is_open() || !line_is_remote_) return;
    const auto line = line_settings_of(settings_);
    if (settings_.baud == sent_baud_ && line == sent_line_) return;
    sent_baud_ = settings_.baud;
    sent_line_ = line;
    link_.send(serial::LineSettingsCommand{settings_.baud, line.data_bits, line.parity,
                                           line.stop_bits, line.flow});
}

void LineControl::set_dtr(bool on) {
    if (lines_refused()) return;
    dtr_ = on;
    dtr_choice_ = on;
    if (link_.is_open()) {
        dtr_pending_ = true;
        link_.send(serial::SetLinesCommand{on, std::nullopt});
    }
}

void LineControl::set_rts(bool on) {
    if (lines_refused()) return;
    rts_ = on;
    rts_choice_ = on;
    if (link_.is_open() && !rts_owned_by_flow()) {
        rts_pending_ = true;
        link_.send(serial::SetLinesCommand{std::nullopt, on});
    }
}

void LineControl::send_break() {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    if (break_refused()) return;
    link_.send(serial::BreakCommand{break_duration});
}

// Comes after every open and every set lines command, after the refusal when there was one:
// a line the port tells is shown as it is; one it cannot tell keeps the change it took.
void LineControl::on_output_lines(const serial::OutputLines& lines) {
    if (lines.dtr)
        dtr_line_ = *lines.dtr;
    else if (dtr_pending_)
        dtr_line_ = dtr_;
    if (lines.rts)
        rts_line_ = *lines.rts;
    else if (rts_pending_)
        rts_line_ = rts_;
    dtr_pending_ = rts_pending_ = false;
    dtr_ = dtr_line_;
    rts_ = rts_line_;
}

// The line stays as it was, and the refused choice is forgotten, so later opens do not ask
// for it again; a port without the function is not offered it until it is opened anew.
void LineControl::on_refused(const serial::ErrorEvent& e) {
    switch (e.kind) {
    case serial::WorkerError::SetDtrFailed:
        dtr_ = dtr_line_;
        dtr_choice_.reset();
        dtr_pending_ = false;
        break;
    case serial::WorkerError::SetRtsFailed:
        rts_ = rts_line_;
        rts_choice_.reset();
        rts_pending_ = false;
        break;
    case serial::WorkerError::BreakFailed:
        if (e.unsupported) {
            break_refused_ = true;
            break_refusal_ = e.detail();
        }
        return;
    default:
        return;
    }
    if (e.unsupported) {
        lines_refused_ = true;
        lines_refusal_ = e.detail();
    }
}

} // namespace velmora::session
