#include "session/line_control.hpp"

#include "serial/line_settings.hpp"
#include "serial/port_kind.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

serial::LineSettings line_settings_of(const config::SessionConfig& s) {
    return serial::line_settings_for(s.databits_idx, s.parity_idx, s.stopbits_idx, s.flow_idx);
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
    dtr_ = on;
    dtr_choice_ = on;
    if (link_.is_open()) link_.send(serial::SetLinesCommand{on, std::nullopt});
}

void LineControl::set_rts(bool on) {
    rts_ = on;
    rts_choice_ = on;
    if (link_.is_open() && !rts_owned_by_flow())
        link_.send(serial::SetLinesCommand{std::nullopt, on});
}

void LineControl::send_break() {
    if (!link_.is_open()) {
        status_.set(std::string(texts::text(texts::Msg::PortNotOpen)), true);
        return;
    }
    link_.send(serial::BreakCommand{break_duration});
}

void LineControl::on_output_lines(const serial::OutputLines& lines) {
    if (lines.dtr) dtr_ = *lines.dtr;
    if (lines.rts) rts_ = *lines.rts;
}

} // namespace velmora::session
