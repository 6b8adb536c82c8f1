// The Debug side panel's automation sections: quick commands, batch send, auto reply and the
// send history. Each draws from the session and calls its operations; the only rules of their
// own are adding a quick command and copying a history entry into the send box.
//
// The buttons that show what the user typed or sent (command labels, history entries) go
// through ui::button_text, so a "##" in them is shown instead of being taken as an id. The
// program's base font is ImGui's built-in one, which is already monospaced, so these buttons
// need no font of their own.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui.hpp"
#include "app/views.hpp"
#include "session/automation_text.hpp"

namespace velmora::app {

namespace {

constexpr float field_width = 270.0f;
constexpr float interval_width = 80.0f;
constexpr float field_height = 20.0f;
constexpr size_t history_buttons = 20;

// A one-line field 270 by 20 points, narrower where the panel is (a field that reached past
// its edge would be cut off): the frame padding makes up the height around the text line (the
// style's own padding would leave it a point short).
void field(std::string_view id, std::string& value, std::string_view hint) {
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(pad.x, (ui::scaled(field_height) - ImGui::GetFontSize()) * 0.5f));
    ui::input_text(id, value, hint, ui::fit_width(ui::scaled(field_width)));
    ImGui::PopStyleVar();
}

} // namespace

void draw_quick_commands(session::Session& s) {
    field("##new_cmd_name", s.input.new_cmd_name, tr(Label::QuickNameHint));
    field("##new_cmd_data", s.input.new_cmd_data, tr(Label::QuickDataHint));
    ui::checkbox(tr_id(Label::QuickHex, "##new_cmd_hex"), s.input.new_cmd_hex);
    ui::same_line();
    if (ui::button(tr_id(Label::AddQuick, "##new_cmd"))) {
        session::PanelInput& in = s.input;
        if (auto cmd =
                session::quick_from_fields(in.new_cmd_name, in.new_cmd_data, in.new_cmd_hex)) {
            s.settings.quick.push_back(std::move(*cmd));
            in.new_cmd_name.clear();
            in.new_cmd_data.clear();
        }
    }
    ui::label_wrapped(tr(Label::QuickCommandsHint));

    // Sending or removing changes the list being drawn, so both wait for the last button.
    std::optional<size_t> send, remove;
    const auto& quick = s.settings.quick;
    for (size_t i = 0; i < quick.size(); ++i) {
        const config::QuickCmd& cmd = quick[i];
        std::string text = cmd.hex ? cmd.label + " [H]" : cmd.label;
        ui::Click click = ui::button_text("quick" + std::to_string(i), text);
        if (click) send = i;
        if (click.secondary) remove = i;
    }
    if (send) s.automation().send_quick(*send);
    if (remove) s.automation().remove_quick(*remove);
}

void draw_batch_send(session::Session& s) {
    ui::label_wrapped(tr(Label::BatchHint));
    ui::input_text_multiline("##batch_text", s.input.batch_text,
                             ImVec2(ui::fit_width(ui::scaled(field_width)), ui::scaled(90.0f)),
                             tr(Label::BatchTextHint));
    ui::drag_u64("##batch_interval_ms", s.settings.batch_interval_ms, 10, 60000, 0.25f,
                 ui::scaled(interval_width));
    ui::same_line();
    session::Automation& automation = s.automation();
    if (automation.batch_running()) {
        if (ui::button(tr_id(Label::StopBatch, "##batch"))) automation.stop_batch();
    } else {
        if (ui::button(tr_id(Label::StartBatch, "##batch"))) automation.start_batch();
    }
    ui::same_line();
    auto [done, total] = automation.batch_progress();
    ui::label(std::to_string(done) + "/" + std::to_string(total));
}

void draw_auto_reply(session::Session& s) {
    config::SessionConfig& settings = s.settings;
    ui::checkbox(tr_id(Label::ReplyToLines, "##auto_reply"), settings.auto_reply);
    field("##auto_reply_text", settings.auto_reply_text, tr(Label::ReplyHint));
    ui::checkbox(tr_id(Label::ReplyHex, "##auto_reply_hex"), settings.auto_reply_hex);
}

void draw_send_history(session::Session& s) {
    const std::vector<std::string>& history = s.sender().history();
    if (history.empty()) {
        ui::label(tr(Label::NoneYet));
        return;
    }
    std::optional<size_t> picked;
    const size_t shown = std::min(history.size(), history_buttons);
    for (size_t i = 0; i < shown; ++i) {
        std::string text = session::history_button_text(i, history[i]);
        if (ui::button_text("history" + std::to_string(i), text)) picked = i;
    }
    if (picked) s.input.send_text = history[*picked];
}

} // namespace velmora::app
