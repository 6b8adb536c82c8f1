// The program's main window through the real frame function, headless, the way the window
// tests set it up: a machine whose ports are `ports` and whose stable by-id names are
// `aliases` (none at first), a clock that stands still, a configuration folder of its own and
// scripted file dialogs; with the lookups those tests share.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"
#include "texts/texts.hpp"

namespace velmora::app::testing {

// The language the window tests run in: Chinese, or English when VELMORA_TEST_LANGUAGE is
// "en" (ctest runs the layout tests once in each).
inline config::UiLanguage test_language() {
    const char* l = std::getenv("VELMORA_TEST_LANGUAGE");
    return l && std::string_view(l) == "en" ? config::UiLanguage::English
                                            : config::UiLanguage::Chinese;
}

// `chinese`, a label or message of the Chinese table, in the tests' language; any other text
// (data: a port name, what the device sent) as it is.
inline std::string L(std::string_view chinese) {
    using texts::Language;
    const Language in =
        test_language() == config::UiLanguage::English ? Language::English : Language::Chinese;
    for (size_t i = 0; i < static_cast<size_t>(texts::Label::Count); ++i) {
        const auto label = static_cast<texts::Label>(i);
        if (texts::text_in(Language::Chinese, label) == chinese)
            return std::string(texts::text_in(in, label));
    }
    for (size_t i = 0; i < static_cast<size_t>(texts::Msg::Count); ++i) {
        const auto msg = static_cast<texts::Msg>(i);
        if (texts::text_in(Language::Chinese, msg) == chinese)
            return std::string(texts::text_in(in, msg));
    }
    return std::string(chinese);
}

// The tab of a session titled `title` ("串口 1" for "串口 {}" with 1: L() of each part), with
// its port closed, as the session bar shows it.
inline std::string closed_tab(std::string_view title) {
    return texts::format(texts::Msg1::TabClosed, title);
}
// The title of a session without a port at tab position `n` (from 1).
inline std::string untitled(int n) {
    return texts::format(texts::Msg1::SessionTitle, std::to_string(n));
}

struct AppWindow {
    session::ManualClock clock;
    std::vector<std::string> ports;
    std::vector<std::string> aliases;
    session::SessionContext ctx{&clock, [this] { return ports; }, [this] { return aliases; }};
    test::TempDir home;
    session::AppState state;
    ScriptedDialogs dialogs;
    UiHarness ui;

    explicit AppWindow(ImVec2 size = {1040.0f, 720.0f}) : ui(size) {}

    // Builds the sessions from `cfg` with the machine as it is now, saving into `home`, and
    // draws the first frames.
    // The configuration's language is the tests' (test_language()) unless it names English.
    void start(const config::AppConfig& cfg = {}) {
        config::AppConfig c = cfg;
        if (c.language == config::UiLanguage::Chinese) c.language = test_language();
        state = session::AppState::from_config(c, ctx);
        std::string dir = home.path().string();
        state.store =
            config::ConfigStore([dir](std::string_view name) -> std::optional<std::string> {
                if (name == "APPDATA") return dir;
                return std::nullopt;
            });
        ui.set_frame([this] { frame(state, dialogs); });
        ui.run_frames(2);
    }
    session::Session& s() { return state.active_session(); }

    const ui::WidgetInfo* header(std::string_view title) const {
        for (const auto& w : ui.widgets())
            if (w.kind == ui::WidgetKind::CollapsingHeader && w.text == title) return &w;
        return nullptr;
    }
    // Opens the side panel's section `title` (a click on its title unless it is open).
    bool open_section(std::string_view title) {
        const ui::WidgetInfo* h = header(title);
        if (!h) return false;
        if (!h->selected) ui.click_at(h->center());
        return header(title) && header(title)->selected;
    }
    const ui::WidgetInfo* status_label() const {
        auto found = ui.find_containing(texts::format(texts::Msg1::StatusLine, ""));
        return found.empty() ? nullptr : found.front();
    }
    // Bytes arriving from the port.
    void feed(std::string_view text) {
        s().on_received({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
};

} // namespace velmora::app::testing
