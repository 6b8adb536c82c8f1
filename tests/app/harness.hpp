// A headless driver for the user interface: it runs a frame function in an ImGui context
// with a display size and the program's real font atlas (built on the CPU; no window, no
// GPU), records every widget the frame drew through the widget layer's probe, and feeds
// mouse, keyboard and text input the way the window system would, frame by frame.
//
//     session::AppState state = ...;
//     UiHarness ui;                              // 1040 x 720, the program's fonts
//     ui.set_frame([&] { app::frame(state); });  // the real frame function
//     ui.run_frames(2);
//     ASSERT_TRUE(ui.click("＋ 新增"));
//     EXPECT_NE(ui.find("串口 2 ○"), nullptr);
//
// Lookups read the widgets of the last frame that ran. A widget is found by its visible
// text (the label without its "##..." part); `index` picks the n-th of equal texts in
// drawing order. find_id() finds by the whole ImGui label or by its "##" part alone.
// Input functions return false, without running a frame, when the widget is not there.
// Clicks never form double-clicks. One harness at a time per process (ImGui, the probe and the font
// manager are global).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/file_dialogs.hpp"
#include "app/fonts.hpp"
#include "app/ui.hpp"

namespace velmora::app::testing {

enum class Key {
    Enter,
    Tab,
    Space,
    Backspace,
    Delete,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    A
};

class UiHarness {
  public:
    explicit UiHarness(ImVec2 display_size = {1040.0f, 720.0f});
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // The function drawn every frame (between NewFrame and Render).
    void set_frame(std::function<void()> frame) { frame_ = std::move(frame); }
    // Runs `n` frames with the current input; the last one's widgets are kept.
    void run_frames(int n = 1);
    void set_display_size(ImVec2 size) { display_size_ = size; }
    // Lays the next frames out at content scale `scale` the way the window does on a monitor
    // of that scale (app::apply_content_scale(): style, the panels' sizes, and the fonts,
    // rasterised at the scaled size in an atlas rebuilt before the next frame). The display
    // size is the caller's (set_display_size()).
    void set_content_scale(float scale);

    // --- What the last frame drew
    const std::vector<ui::WidgetInfo>& widgets() const { return probe_.widgets(); }
    const ui::WidgetInfo* find(std::string_view text, int index = 0) const;
    const ui::WidgetInfo* find_id(std::string_view id, int index = 0) const;
    std::vector<const ui::WidgetInfo*> find_all(std::string_view text) const;
    // Widgets whose text contains `part`.
    std::vector<const ui::WidgetInfo*> find_containing(std::string_view part) const;
    // Every visible text in drawing order: widget texts, then (as separate entries) shown
    // tooltips, field contents and combo entries shown.
    std::vector<std::string> texts() const;
    // True when some widget's text equals `text` (or a shown tooltip does).
    bool shows(std::string_view text) const;

    // --- Input. Each click, hover and typing step runs the frames it needs and then one
    // more, so that the recorded frame shows the state after the input.
    bool click(std::string_view text, int index = 0);
    bool right_click(std::string_view text, int index = 0);
    bool click_id(std::string_view id, int index = 0);
    bool hover(std::string_view text, int index = 0);
    // Clicks the field (Ctrl+click for a drag field, which turns it into a text field),
    // selects all of its content, types `typed` in its place and, for one-line and
    // numeric fields, confirms with Enter.
    bool type_into(std::string_view text, std::string_view typed, int index = 0);
    bool type_into_id(std::string_view id, std::string_view typed, int index = 0);
    // Types into whatever has the keyboard focus (no Enter).
    void type(std::string_view utf8);
    void press_key(Key key, bool ctrl = false, bool shift = false);
    // Presses the key whose io.KeysDown code is `code`: one of ImGui's key indices (the
    // harness's key map is the identity), or a GLFW key code for the keys ImGui does not
    // name (letters, digits, F1-F12), as the window's callbacks pass them.
    void press_code(int code, bool ctrl = false, bool shift = false, bool alt = false);
    // Turns the mouse wheel by `steps` notches (positive: away from the user) with the mouse at
    // `pos`; with `shift`, as Shift+wheel (sideways).
    void wheel(ImVec2 pos, float steps, bool shift = false);
    void click_at(ImVec2 pos, int button = 0);
    void move_mouse(ImVec2 pos);
    // Presses the primary button at `from`, moves to `to` in a few steps, releases.
    void drag(ImVec2 from, ImVec2 to);

    // --- Fonts
    // Every code point of every text drawn in the last frame (labels, buttons, field
    // contents and hints, combo entries, shown tooltips, painter texts) that the atlas lacks,
    // each as "U+XXXX in \"text\"". Empty when all are present. The atlas learns new
    // characters a frame after they are first drawn (the harness waits for the background
    // build the window would not wait for), so run a frame before checking.
    std::vector<std::string> missing_glyphs() const;
    // Whether the face that draws `bold` text holds every code point of `text`.
    bool atlas_covers(std::string_view text, bool bold = false) const;

    FontManager& fonts() { return fonts_; }
    ImGuiContext* context() const { return context_; }

  private:
    bool press_on(const ui::WidgetInfo* w, int button);
    void mouse_button(int button, bool down);
    bool type_into_widget(const ui::WidgetInfo* w, std::string_view typed);

    ImGuiContext* context_ = nullptr;
    ImVec2 display_size_;
    ImGuiStyle base_style_;
    FontManager fonts_;
    ui::Probe probe_;
    std::function<void()> frame_;
};

// File dialogs that answer as scripted instead of asking a user: every open_file() returns
// `open_answer` and every save_file() `save_answer` (nothing stands for "cancelled"). Each
// call is recorded with what it was handed.
class ScriptedDialogs final : public FileDialogs {
  public:
    std::optional<std::filesystem::path> open_answer;
    std::optional<std::filesystem::path> save_answer;

    struct SaveRequest {
        std::string suggested_name;
        std::vector<FileFilter> filters;
        std::filesystem::path folder; // where the dialog was to open; empty: not said
    };
    std::vector<SaveRequest> save_requests;
    int open_requests = 0;

    std::optional<std::filesystem::path> open_file() override {
        ++open_requests;
        return open_answer;
    }
    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   std::span<const FileFilter> filters) override {
        save_requests.push_back({suggested_name, {filters.begin(), filters.end()}, {}});
        return save_answer;
    }
    std::optional<std::filesystem::path>
    save_file_in(const std::filesystem::path& folder, const std::string& suggested_name,
                 std::span<const FileFilter> filters) override {
        save_requests.push_back({suggested_name, {filters.begin(), filters.end()}, folder});
        return save_answer;
    }
};

} // namespace velmora::app::testing
