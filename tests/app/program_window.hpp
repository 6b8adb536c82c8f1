// The steps the tests that drive the real executable under a virtual X server share: the tools
// they need, the configuration the program finds at its start, where the widgets are (the same
// frame drawn headless at the window's size), the program started and its window found, and
// the pictures taken of it, clicks and the close given to it, a native file dialog answered.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame.hpp"
#include "config/store.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {

// The first of `tools` that is not installed, or "" when all are.
inline std::string missing_tool(std::initializer_list<const char*> tools) {
    for (const char* p : tools)
        if (!have_program(p)) return p;
    return {};
}

// Where the program started with APPDATA=`home` keeps its configuration.
inline config::EnvLookup appdata_in(const TempDir& home) {
    return [h = home.path().string()](std::string_view name) -> std::optional<std::string> {
        if (name == "APPDATA") return h;
        return std::nullopt;
    };
}

// Saves `cfg` where the program started with APPDATA=`home` reads it; whether it did.
inline bool save_config_in(const TempDir& home, const config::AppConfig& cfg) {
    return config::save_config(cfg, appdata_in(home)).ok();
}

// The main window built from `cfg` and drawn headless at `size` (the real window's): where
// its widgets are.
struct HeadlessWindow {
    session::AppState state;
    app::testing::ScriptedDialogs dialogs;
    app::testing::UiHarness ui;

    explicit HeadlessWindow(const config::AppConfig& cfg, ImVec2 size = {1040, 720})
        : state(session::AppState::from_config(cfg)), ui(size) {
        ui.set_frame([this] { app::frame(state, dialogs); });
        ui.run_frames(2);
    }
};

// The command that starts the program on `display` with its home and configuration folder in
// `home`.
inline std::vector<std::string> program_command(const VirtualDisplay& display,
                                                const TempDir& home) {
    const std::string h = home.path().string();
    return {"env",          "DISPLAY=" + display.name(), "HOME=" + h,
            "APPDATA=" + h, "USERPROFILE=" + h,          "ASAN_OPTIONS=detect_leaks=0",
            VELMORA_EXE};
}

// The program (`argv`, by default program_command()) started in `home` on `display`, and its
// window once it shows: id() is empty when none came, and seen() then says what was found.
class ProgramWindow {
  public:
    ProgramWindow(const VirtualDisplay& display, const TempDir& home)
        : ProgramWindow(display, home, program_command(display, home)) {}
    ProgramWindow(const VirtualDisplay& display, const TempDir& home,
                  const std::vector<std::string>& argv, int stderr_fd = -1)
        : display_(display), home_(home), program_(argv, -1, -1, home.path(), stderr_fd) {
        id_ = wait_for_window(display_.name(), program_, home_, seen_);
    }

    const std::string& id() const { return id_; }
    const std::string& seen() const { return seen_; }
    Child& program() { return program_; }
    // "DISPLAY=:N", for commands run through env.
    std::string display_env() const { return "DISPLAY=" + display_.name(); }

    // A picture of the window into `file`; whether it was taken.
    bool take(const std::filesystem::path& file) const {
        return take_picture(display_.name(), id_, file, home_);
    }
    // A left click at `at` in the window; whether it was given.
    bool click(ImVec2 at) const {
        return click_in_window(display_.name(), id_, static_cast<int>(at.x), static_cast<int>(at.y),
                               home_);
    }
    // How many pixels of the picture `file` are within a few per cent of the colour `c` (with
    // members r, g, b); -1 when ImageMagick could not tell.
    template <class Colour> int pixels_of(const std::filesystem::path& file, Colour c) const {
        char colour[32];
        std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
        auto [rc, out] = run_capture({"convert", file.string(), "-fuzz", "8%", "-fill", "black",
                                      "+opaque", colour, "-fill", "white", "-opaque", colour,
                                      "-format", "%[fx:round(mean*w*h)]", "info:"},
                                     home_);
        return rc == 0 ? std::atoi(out.c_str()) : -1;
    }
    // Closes the window as a window manager does; the probe's exit status (0: done).
    int close() const {
        return run_capture({"env", display_env(), VELMORA_X11_PROBE, "close", id_}, home_).first;
    }

  private:
    const VirtualDisplay& display_;
    const TempDir& home_;
    Child program_;
    std::string id_, seen_;
};

// Shows this process's native file dialogs (GTK's) on `display`, with HOME, where GTK keeps
// its own files and starts some choosers, at `home`.
inline void show_dialogs_on(const VirtualDisplay& display, const TempDir& home) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

// Answers the next native file dialog on `display` with the key `key` once it is mapped (the
// keys go to the window under the pointer: no window manager). The thread is to be joined
// after the call that shows the dialog.
inline std::thread answer_dialog_with(const VirtualDisplay& display, const TempDir& home,
                                      const char* key) {
    return std::thread([&display, &home, key] {
        using namespace std::chrono_literals;
        wait_until(
            [&] {
                return run_capture({"env", "DISPLAY=" + display.name(), "xdotool", "search",
                                    "--onlyvisible", "--name", "."},
                                   home)
                           .first == 0;
            },
            15000ms);
        std::this_thread::sleep_for(500ms);
        run_capture({"env", "DISPLAY=" + display.name(), "xdotool", "key", key}, home);
    });
}

} // namespace velmora::test
