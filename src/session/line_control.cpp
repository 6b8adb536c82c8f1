#include "session/line_control.hpp"

#include "serial/line_settings.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

LineControl::LineControl(PortLink& link, StatusLine& status, const config::SessionConfig& settings)
    : link_(link), status_(status), settings_(settings) {}

bool LineControl::rts_owned_by_flow() const {
    const auto& s = settings_;
    return serial::line_settings_for(s.databits_idx, s.parity_idx, s.stopbits_idx, s.flow_idx)
               .flow == serial::FlowControl::Hardware;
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
