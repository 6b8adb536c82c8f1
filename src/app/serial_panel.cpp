// The port toolbar and the "串口参数" section: port, baud rate, open/close, line settings.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/main_panels.hpp"
#include "serial/line_settings.hpp"
#include "serial/port.hpp"
#include "sim_port/sim_port.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

template <class List> constexpr auto texts_of(const List& list) {
    std::array<std::string_view, std::tuple_size_v<List>> out{};
    for (size_t i = 0; i < list.size(); ++i) out[i] = list[i].text;
    return out;
}

constexpr auto data_bits_texts = texts_of(serial::data_bits_list);
// Numbers read the same in every language; the names come from the texts, in the lists' order.
constexpr auto stop_bits_texts = texts_of(serial::stop_bits_list);
constexpr Label parity_labels[] = {Label::ParityNone, Label::ParityOdd, Label::ParityEven};
constexpr Label flow_labels[] = {Label::FlowNone, Label::FlowHardware, Label::FlowSoftware};
static_assert(std::size(parity_labels) == serial::parity_list.size());
static_assert(std::size(flow_labels) == serial::flow_list.size());

template <size_t N> std::array<std::string_view, N> texts_of(const Label (&labels)[N]) {
    std::array<std::string_view, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = tr(labels[i]);
    return out;
}

// The encodings by their stored names, in the order of the combo.
constexpr auto encoding_texts = [] {
    std::array<std::string_view, text::all_encodings.size()> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = config::stored_text(text::all_encodings[i]);
    return out;
}();

// Wide enough for the longest preset, so the rest of the toolbar keeps its place.
float baud_combo_width() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ui::text_width("1000000") + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight();
}

// Wide enough for the hint, and for a typical /dev/serial/by-id name.
float port_entry_width() {
    return std::max(ui::text_width(port_entry_hint),
                    ui::text_width("/dev/serial/by-id/usb-") * 2.0f) +
           ImGui::GetStyle().FramePadding.x * 2.0f;
}

using session::LineSettingsUse;

// The tooltip of a line-setting widget for a network port (none for a serial device).
void line_use_tooltip(LineSettingsUse use) {
    if (use == LineSettingsUse::NotApplicable) ui::tooltip(net_lines_tooltip);
    if (use == LineSettingsUse::Remote) ui::tooltip(remote_lines_tooltip);
}

// One row of "串口参数", disabled where the setting means nothing to the port.
void line_setting_row(std::string_view label, std::span<const std::string_view> options,
                      uint64_t& index, float width, float column, LineSettingsUse use) {
    ui::begin_disabled(use == LineSettingsUse::NotApplicable);
    ui::index_combo(label, options, index, width, column);
    ui::end_disabled();
    line_use_tooltip(use);
}

// A port combo entry for `name`; picking it chooses that port.
void port_item(std::optional<std::string>& port, const std::string& name, std::string_view group,
               size_t i) {
    if (ui::combo_item(name + "##" + std::string(group) + std::to_string(i), port && *port == name))
        port = name;
}

} // namespace

std::string_view sim_port_label() {
    return texts::text(texts::Msg::SimulatedDevice);
}

std::string byte_counters(const session::Session& s) {
    return texts::format(texts::Msg2::ByteCounters, std::to_string(s.rx_bytes()),
                         std::to_string(s.tx_bytes()));
}

void draw_port_toolbar(session::Session& s) {
    // Every plain label of the row sits on the text line of the framed widgets beside it.
    ui::align_text_to_frame();
    ui::label(tr(Label::Port));
    ui::same_line();
    // An empty name is no port at all (opening asks for one), so it reads like none. A port
    // reads as its kind names it, as on the tab.
    std::optional<std::string>& port = s.settings.port;
    const bool has_port = port && !port->empty();
    const bool simulated = port && *port == sim_port::kSimulatedPortName;
    const std::string shown = has_port ? s.title() : std::string("--");
    // Drawn at the combo's width, so that a name of any length costs a frame no more.
    const float combo_width = ui::scaled(port_combo_width);
    const float preview_room =
        combo_width - ImGui::GetFrameHeight() - 2.0f * ImGui::GetStyle().FramePadding.x;
    const bool popup =
        ui::begin_combo("##port_cb", ui::elide_long(shown, preview_room), combo_width);
    // A long name (a /dev/serial/by-id path, a network address) is cut short in the combo:
    // the whole of it shows over it.
    if (!popup &&
        (shown.size() > ui::elide_above_bytes || !ui::combo_preview_fits(shown, combo_width)))
        ui::tooltip_wrapped(shown);
    if (popup) {
        const std::vector<std::string>& listed = s.available_ports();
        for (size_t i = 0; i < listed.size(); ++i) port_item(port, listed[i], "port", i);
        // The stable names of the same devices, a group of their own below the listed ports.
        const std::vector<std::string>& aliases = s.port_aliases();
        if (!aliases.empty()) ui::separator();
        for (size_t i = 0; i < aliases.size(); ++i) port_item(port, aliases[i], "alias", i);
        // The network names used recently, under a heading: they are no devices of the machine.
        const std::vector<std::string>& recent = s.recent_network_ports();
        if (!recent.empty()) {
            ui::separator();
            ui::label_dim(network_group_label);
        }
        for (size_t i = 0; i < recent.size(); ++i) port_item(port, recent[i], "net", i);
        // Any other port: a path or name typed in, chosen with Enter. A name refused as
        // written leaves the popup open for another try; the status line says why.
        ui::separator();
        const bool entered = ui::input_text_enter("##port_entry", s.input.port_entry,
                                                  port_entry_hint, port_entry_width());
        ui::tooltip(port_entry_tooltip);
        if (entered && s.choose_typed_port()) ui::close_combo();
        // The device the program simulates, for trying everything without hardware: after
        // every port of the machine, stored under its reserved name like any port.
        ui::separator();
        if (ui::combo_item(std::string(sim_port_label()) + "##sim", simulated))
            port = std::string(sim_port::kSimulatedPortName);
        ui::end_combo();
    }
    ui::same_line();
    if (ui::button(tr(Label::Refresh))) s.refresh_ports();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();

    ui::label(tr(Label::Baud));
    ui::same_line();
    uint32_t& baud = s.settings.baud;
    const LineSettingsUse use = s.lines().settings_use();
    ui::begin_disabled(use == LineSettingsUse::NotApplicable);
    if (ui::begin_combo("##baud_cb", std::to_string(baud), baud_combo_width())) {
        for (uint32_t preset : serial::baud_presets)
            if (ui::combo_item(std::to_string(preset), preset == baud)) baud = preset;
        ui::end_combo();
    } else {
        line_use_tooltip(use); // over the closed combo (once open, its last item is its entry's)
    }
    ui::end_disabled();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();

    ui::ButtonOptions bold;
    bold.bold = true;
    // The text is read before the click: the open flag changes only when the worker answers.
    // While an open is under way (a network connect) the button cuts it short.
    const bool was_open = s.is_open() || s.is_opening();
    bool clicked =
        static_cast<bool>(ui::button(was_open ? tr(Label::ClosePort) : tr(Label::OpenPort), bold));
    if (!was_open) ui::tooltip(tr(Label::OpenPortTooltip));
    if (clicked) s.open_or_close();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();

    ui::label_colored("●", s.is_open() ? lamp_open_color : lamp_closed_color);
    ui::same_line();
    ui::label(byte_counters(s));
    // UDP has no flow control: what the session could not take is dropped, and counted here.
    if (const session::DroppedReads dropped = s.dropped_since_open(); dropped.reads > 0)
        ui::tooltip(texts::format(texts::Msg2::DroppedSinceOpen, std::to_string(dropped.reads),
                                  std::to_string(dropped.bytes)));
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    // Drawn after the button, so an outcome of the click shows in the same frame. The last item
    // of the row, so a long text (a path, a system message) runs past the window's edge: then
    // the whole of it shows over the label.
    // Cut at the window's edge, so that a message of any length (one that quotes a huge port
    // name) costs a frame no more; the tooltip shows it whole, or its first few kilobytes.
    constexpr size_t tooltip_bytes = 4096;
    const std::string status = texts::format(
        texts::Msg1::StatusLine,
        s.status().size() > tooltip_bytes ? ui::at_most(s.status(), tooltip_bytes) : s.status());
    const float room = ImGui::GetContentRegionAvail().x;
    ui::label_colored(ui::elide_long(status, room),
                      s.status_error() ? status_error_color : status_normal_color);
    // A status in the user's words keeps the system's own behind it, over the label.
    if (!s.status_detail().empty()) {
        std::string text = status;
        text += '\n';
        text +=
            texts::format(texts::Msg1::SystemSays, ui::at_most(s.status_detail(), tooltip_bytes));
        ui::tooltip_wrapped(text);
    } else if (ui::item_cut_off_right() || status.size() > ui::elide_above_bytes) {
        ui::tooltip_wrapped(status);
    }
}

void draw_serial_params(session::Session& s) {
    // One column for the labels and one width for the combos, so the four rows line up on
    // both edges (the style's width, or what is left of a narrow panel).
    const std::string_view labels[] = {tr(Label::DataBits), tr(Label::Parity), tr(Label::StopBits),
                                       tr(Label::Flow), tr(Label::TextEncoding)};
    float column = 0.0f;
    for (std::string_view l : labels) column = std::max(column, ui::text_width(l));
    column += ImGui::GetStyle().ItemSpacing.x;
    const float width =
        std::max(1.0f, std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x - column));
    config::SessionConfig& settings = s.settings;
    const LineSettingsUse use = s.lines().settings_use();
    line_setting_row(labels[0], data_bits_texts, settings.databits_idx, width, column, use);
    line_setting_row(labels[1], texts_of(parity_labels), settings.parity_idx, width, column, use);
    line_setting_row(labels[2], stop_bits_texts, settings.stopbits_idx, width, column, use);
    line_setting_row(labels[3], texts_of(flow_labels), settings.flow_idx, width, column, use);
    // The session's encoding as a position in the combo's list.
    uint64_t encoding = static_cast<uint64_t>(
        std::find(text::all_encodings.begin(), text::all_encodings.end(), settings.encoding) -
        text::all_encodings.begin());
    if (ui::index_combo(labels[4], encoding_texts, encoding, width, column))
        settings.encoding =
            text::all_encodings[std::min<size_t>(encoding, encoding_texts.size() - 1)];
    draw_line_control(s);
}

void draw_line_control(session::Session& s) {
    // The output lines and the break act on the open line at once (through the worker).
    // A network connection has none of these lines: the row is disabled. A control the open
    // port refused as missing is not offered again until the next open; its tooltip says why,
    // in the user's words and the system's.
    session::LineControl& lines = s.lines();
    const LineSettingsUse use = lines.settings_use();
    const bool no_lines = use == LineSettingsUse::NotApplicable;
    const auto refusal_tooltip = [](texts::Msg what, const std::string& system) {
        std::string text(texts::text(what));
        if (!system.empty()) {
            text += '\n';
            text += texts::format(texts::Msg1::SystemSays, system);
        }
        text += '\n';
        text += texts::text(texts::Msg::RetryAfterReopen);
        return text;
    };
    const bool lines_refused = lines.lines_refused() && !no_lines;
    ui::begin_disabled(no_lines || lines_refused);
    bool dtr = lines.dtr();
    if (ui::checkbox(tr(Label::Dtr), dtr)) lines.set_dtr(dtr);
    ui::end_disabled();
    if (lines_refused)
        ui::tooltip(refusal_tooltip(texts::Msg::DtrRtsUnsupported, lines.lines_refusal()));
    else
        line_use_tooltip(use);
    ui::same_line();
    const bool rts_by_driver = lines.rts_owned_by_flow() && !no_lines;
    ui::begin_disabled(no_lines || rts_by_driver || lines_refused);
    bool rts = lines.rts();
    if (ui::checkbox(tr(Label::Rts), rts)) lines.set_rts(rts);
    ui::end_disabled();
    if (lines_refused)
        ui::tooltip(refusal_tooltip(texts::Msg::DtrRtsUnsupported, lines.lines_refusal()));
    else if (rts_by_driver)
        ui::tooltip(rts_flow_tooltip);
    else
        line_use_tooltip(use);
    ui::same_line();
    const bool break_refused = lines.break_refused() && !no_lines;
    ui::begin_disabled(no_lines || break_refused);
    if (ui::button(tr(Label::SendBreak))) lines.send_break();
    ui::end_disabled();
    if (break_refused)
        ui::tooltip(refusal_tooltip(texts::Msg::BreakUnsupported, lines.break_refusal()));
    else
        line_use_tooltip(use);

    // The input lines, as the worker last reported them; it reads them while they are shown.
    lines.lamps_shown();
    const struct {
        Label name;
        bool serial::ModemLines::*line;
    } lamps[] = {{Label::Cts, &serial::ModemLines::cts},
                 {Label::Dsr, &serial::ModemLines::dsr},
                 {Label::Dcd, &serial::ModemLines::dcd},
                 {Label::Ri, &serial::ModemLines::ri}};
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    for (size_t i = 0; i < std::size(lamps); ++i) {
        if (i > 0) ui::same_line();
        if (const auto& modem = lines.modem_lines(); modem && !no_lines) {
            const bool on = (*modem).*lamps[i].line;
            ui::label_colored("●", on ? modem_lamp_on_color : modem_lamp_off_color);
            ui::same_line(0.0f, spacing);
            ui::label(tr(lamps[i].name));
            line_use_tooltip(use);
        } else {
            ui::label_dim("○");
            ui::same_line(0.0f, spacing);
            ui::label_dim(tr(lamps[i].name));
            if (no_lines)
                ui::tooltip(net_lines_tooltip);
            else if (s.is_open())
                ui::tooltip(modem_unknown_tooltip);
            else
                line_use_tooltip(use);
        }
    }
}

} // namespace velmora::app
