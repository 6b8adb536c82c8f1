// The send panel in its two arrangements: the Monitor side panel's "发送区" and the Debug
// send bar. Both edit the same session state; only one is drawn at a time.
#include <array>
#include <cfloat>

#include "app/main_panels.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

using config::Newline;

struct NewlineChoice {
    Label label;
    Newline value;
    std::string_view text() const { return tr(label); }
};
constexpr std::array<NewlineChoice, 4> newline_choices{{
    {Label::NoSuffix, Newline::None},
    {Label::SuffixLf, Newline::LF},
    {Label::SuffixCrlf, Newline::CRLF},
    {Label::SuffixCr, Newline::CR},
}};

// Wide enough for the longest entry (a full-width default would push the rest of the row
// out of the strip).
float newline_combo_width() {
    float widest = 0.0f;
    for (const auto& c : newline_choices) widest = std::max(widest, ui::text_width(c.text()));
    return widest + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
}

constexpr float interval_width = 80.0f;

void newline_combo(std::string_view id, session::Session& s) {
    Newline& newline = s.settings.newline;
    std::string_view shown = newline_choices[0].text();
    for (const auto& c : newline_choices)
        if (c.value == newline) shown = c.text();
    if (ui::begin_combo(id, shown, newline_combo_width())) {
        for (const auto& c : newline_choices)
            if (ui::combo_item(c.text(), c.value == newline)) newline = c.value;
        ui::end_combo();
    }
}

void interval_field(std::string_view id, session::Session& s) {
    ui::drag_u64(id, s.settings.auto_interval_ms, send_interval_min_ms, send_interval_max_ms, 0.25f,
                 ui::scaled(interval_width));
}

// "发送" (bold; while the port is closed it says why nothing would go out) and "清空输入".
void send_buttons(std::string_view send_id, std::string_view clear_id, session::Session& s) {
    ui::ButtonOptions bold;
    bold.bold = true;
    bool send = static_cast<bool>(ui::button(send_id, bold));
    if (!s.is_open()) ui::tooltip(texts::text(texts::Msg::PortNotOpen));
    if (send) s.sender().send_input();
    ui::same_line();
    if (ui::button(clear_id)) s.input.send_text.clear();
}

} // namespace

// The send box: Enter makes a line break, Ctrl+Enter sends what it holds (as "发送" does)
// and the editing goes on; its hint says both.
void send_box(std::string_view id, session::Session& s, ImVec2 size) {
    bool send = false;
    ui::input_text_multiline(id, s.input.send_text, size, texts::text(texts::Msg::SendBoxHint),
                             &send);
    if (send) s.sender().send_input();
}

void draw_monitor_send_area(session::Session& s) {
    ui::label_bold(tr(Label::SendArea));
    send_box("##send_text", s, ImVec2(ui::fit_width(ui::scaled(250.0f)), ui::scaled(80.0f)));
    ui::checkbox(tr(Label::HexSend), s.settings.send_hex);
    ui::same_line();
    newline_combo("##nl_cb", s);
    send_buttons(tr(Label::Send), tr(Label::ClearInput), s);
    ui::checkbox(tr(Label::TimedSend), s.settings.auto_send);
    ui::same_line();
    interval_field("##interval", s);
}

void draw_debug_send_bar(session::Session& s) {
    ui::align_text_to_frame();
    ui::label_bold(tr(Label::SendArea));
    ui::same_line();
    ui::checkbox(tr(Label::HexSend), s.settings.send_hex);
    ui::same_line();
    newline_combo("##dbg_nl_cb", s);
    ui::same_line();
    ui::checkbox(tr(Label::TimedSend), s.settings.auto_send);
    ui::same_line();
    interval_field("##dbg_interval", s);

    const float rows = 3.0f;
    send_box(
        "##dbg_send_text", s,
        ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2));

    send_buttons(tr(Label::Send), tr(Label::ClearInput), s);
    std::string counters = byte_counters(s);
    ui::same_line();
    ui::align_right(ui::text_width(counters));
    ui::label(counters);
}

} // namespace velmora::app
