// The program's main window through the real frame function, headless, the way the window
// tests set it up: a machine whose ports are `ports` and whose stable by-id names are
// `aliases` (none at first), a clock that stands still, a configuration folder of its own and
// scripted file dialogs; with the lookups those tests share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"

namespace velmora::app::testing {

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
    void start(const config::AppConfig& cfg = {}) {
        state = session::AppState::from_config(cfg, ctx);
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
        auto found = ui.find_containing("状态: ");
        return found.empty() ? nullptr : found.front();
    }
    // Bytes arriving from the port.
    void feed(std::string_view text) {
        s().on_received({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
};

} // namespace velmora::app::testing
