// The session bar: one row of tabs, one per session, and the controls that act on the list
// of sessions, the active session's mode and the configuration file.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/frame.hpp"
#include "app/main_panels.hpp"

namespace velmora::app {

namespace {

// The narrowest the tabs' part of the row gets in a narrow window (points).
constexpr float min_tabs_width = 80.0f;
// The widest a title of more than ui::elide_above_bytes is drawn, ending in "…" (a port name
// from a hand-edited file); shorter titles are drawn whole, as any tab.
constexpr float max_tab_title_width = 320.0f;

float button_width(std::string_view text) {
    return ui::text_width(text) + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// "界面语言": the languages, each named in its own, in the order of the menu.
struct LanguageChoice {
    config::UiLanguage value;
    Label name;
};
constexpr LanguageChoice languages[] = {
    {config::UiLanguage::Chinese, Label::LanguageChinese},
    {config::UiLanguage::English, Label::LanguageEnglish},
};

// The language combo is as wide as its widest entry.
float language_combo_width() {
    float widest = 0.0f;
    for (const LanguageChoice& l : languages) widest = std::max(widest, ui::text_width(tr(l.name)));
    return widest + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
}

// "界面语言" and its combo; a choice applies at once, to the rest of this frame too.
void draw_language_choice(session::AppState& state) {
    ui::label(tr(Label::InterfaceLanguage));
    ui::same_line();
    std::string_view shown = tr(languages[0].name);
    for (const LanguageChoice& l : languages)
        if (l.value == state.language) shown = tr(l.name);
    if (ui::begin_combo("##language", shown, language_combo_width())) {
        for (const LanguageChoice& l : languages)
            if (ui::combo_item(tr(l.name), l.value == state.language) && l.value != state.language)
                state.set_language(l.value);
        ui::end_combo();
    }
}

// What follows the tabs in the row: "＋ 新增", "关闭当前", a separator, "模式:", the two mode
// switches, a separator, "保存配置", a separator and "界面语言" with its combo, each after a
// spacing.
float controls_width() {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float separator = 1.0f; // ui::vertical_separator() is one pixel
    float w = spacing + button_width(tr(Label::AddSession));
    w += spacing + button_width(tr(Label::CloseCurrent));
    w += spacing + separator + spacing + ui::text_width(tr(Label::Mode), true);
    w += spacing + ui::text_width(tr(Label::DebugMode)) + spacing +
         ui::text_width(tr(Label::MonitorMode));
    w += spacing + separator + spacing + button_width(tr(Label::SaveConfig));
    w += spacing + separator + spacing + ui::text_width(tr(Label::InterfaceLanguage));
    w += spacing + language_combo_width();
    return w;
}

// What the window is and how it is drawn, as the tooltip of the bar's first label says: the
// program, the renderer and the display scale.
std::string about_text() {
    const std::string& renderer = renderer_description();
    return texts::format(texts::Msg2::About,
                         renderer.empty() ? texts::text(texts::Msg::NoResult) : renderer,
                         std::to_string(static_cast<int>(ui::scale() * 100.0f + 0.5f)));
}

} // namespace

void draw_session_bar(session::AppState& state) {
    ui::label_bold(tr(Label::SessionTabs));
    ui::tooltip(about_text());
    ui::same_line();

    // The bar is one row that never wraps. The tabs have all of it that the controls leave
    // them, and the controls keep their place at its end however many tabs there are, so a
    // second click on "＋ 新增" adds another session instead of landing on the tab that came.
    // When the tabs do not fit, they scroll sideways inside their part of the row; the active
    // tab is brought into view whenever it, the number of tabs or the room for them changes.
    const size_t n = state.sessions.size();
    std::vector<std::string> texts;
    texts.reserve(n);
    float tabs_width = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const session::Session& s = *state.sessions[i];
        // Titles may repeat; the position keeps the tabs apart.
        // A title of any length (a port name from a hand-edited file) is drawn at most at a
        // tab's width, so that the bar costs the same every frame.
        const std::string tab =
            texts::format(s.is_open() ? texts::Msg1::TabOpen : texts::Msg1::TabClosed,
                          ui::elide_long(s.title(), ui::scaled(max_tab_title_width)));
        texts.push_back(tab + "##tab" + std::to_string(i));
        tabs_width += ui::text_width(tab);
        if (i > 0) tabs_width += ImGui::GetStyle().ItemSpacing.x;
    }
    const float tabs_start = ImGui::GetCursorPosX();
    const float room = ImGui::GetContentRegionAvail().x - controls_width();
    const float tabs_room = std::max(ui::scaled(min_tabs_width), std::floor(room));
    const bool scrolls = tabs_width > room;
    if (scrolls) ui::begin_sideways_strip("##tabs", tabs_room);
    static const char view_key = 0;
    const uint64_t view = (state.active & 0xFF) | (n & 0xFF) << 8 |
                          (static_cast<uint64_t>(std::max(0.0f, room)) & 0x7FFF) << 16;
    const bool bring_into_view = scrolls && ui::exchange_window_value(&view_key, view) != view;
    for (size_t i = 0; i < n; ++i) {
        const session::Session& s = *state.sessions[i];
        if (i > 0 || !scrolls) ui::same_line();
        ui::SelectableOptions look;
        look.color = s.is_open() ? tab_open_color : tab_closed_color;
        if (ui::selectable(texts[i], i == state.active, look) && i != state.active)
            state.active = i;
        if (bring_into_view && i == state.active) ui::scroll_item_into_view();
    }
    if (scrolls) ui::end_sideways_strip();
    ui::same_line(tabs_start + tabs_room + ImGui::GetStyle().ItemSpacing.x);
    if (ui::button(tr(Label::AddSession))) state.add_session();
    // Always there, so the bar does not shift; the last session can never be closed. Counted
    // after a session added just above, so the button is usable in the same frame.
    ui::same_line();
    ui::begin_disabled(state.sessions.size() < 2);
    if (ui::button(tr(Label::CloseCurrent))) state.close_active();
    ui::end_disabled();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    ui::label_bold(tr(Label::Mode));
    state.clamp_active();
    session::Session& active = state.active_session();
    ui::same_line();
    config::SessionMode& mode = active.settings.mode;
    if (ui::selectable(tr(Label::DebugMode), mode == config::SessionMode::Debug))
        mode = config::SessionMode::Debug;
    ui::same_line();
    if (ui::selectable(tr(Label::MonitorMode), mode == config::SessionMode::Monitor))
        mode = config::SessionMode::Monitor;
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    if (ui::button(tr(Label::SaveConfig))) state.save_and_report();
    ui::same_line();
    ui::vertical_separator();
    ui::same_line();
    draw_language_choice(state);
}

} // namespace velmora::app
