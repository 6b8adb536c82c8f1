// The platform part of the main window, through GLFW: the window system, the window itself
// (made for a renderer, sized for its monitor), its input as ImGui sees it, its content scale,
// and the waits of the window loop with the wake that ends them from any thread.
//
// GUI thread only, except wake_window_loop().
#pragma once

#include <cstdint>
#include <string>

#include <imgui.h>

struct GLFWwindow;
struct GLFWcursor;

namespace velmora::app {

class Renderer;

// Starts GLFW (the connection to the window system). Empty on success, else the reason.
std::string platform_start();
void platform_stop();
// What GLFW last reported as an error, and forgets it (empty: nothing since the last call).
std::string take_platform_error();

// The content scale of the primary monitor (1 on an unscaled screen, 1.5 at 150 %; on X11
// Xft.dpi / 96), before any window is made: the fonts are built at it while the window is
// being made.
float primary_content_scale();

// A rectangle on the screen, in the window system's pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The window's frame: the window system's decoration around its inner area, in pixels.
struct FrameInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The first place of the main window's inner area: the layout's size in points times `scale`,
// but no larger than `work_area` less the window's frame, and not smaller than the minimum
// size times `scale` where that fits in the work area (the work area wins where it does not:
// the window always starts whole on the screen). The position is where the window
// system put the window (`placed_x`, `placed_y`, its inner area's corner), moved only as far
// as it takes to bring the window inside the work area; one larger than the work area starts
// at its top-left corner, so its title bar stays on the screen.
ScreenRect fit_first_window(ScreenRect work_area, float scale, FrameInsets frame, int placed_x,
                            int placed_y);

// Makes the main window for `renderer` (its window hints), hidden. Null on failure, with the
// reason in `problem`.
GLFWwindow* create_main_window(const Renderer& renderer, std::string& problem);
void destroy_main_window(GLFWwindow* window);
// Gives the window its first size and place on its monitor, its minimum size and its icon,
// and shows it.
void show_main_window(GLFWwindow* window);
// The title the window system shows for the window (UTF-8).
void set_window_title(GLFWwindow* window, const std::string& title);
// The window's content scale as GLFW reports it (at least 1: the designed sizes are the
// smallest that stay readable).
float window_content_scale(GLFWwindow* window);
// The smallest size the user can give the window at `scale`: the minimum size in points times
// the scale, but no more than the work area of the window's monitor.
void set_minimum_size(GLFWwindow* window, float scale);

// Waits for window system events (input, exposure, a wake) for at most `seconds`, or
// without a time limit when `seconds` is negative, and handles them.
void wait_for_events(double seconds);
// Handles the events already queued without waiting.
void poll_events();
// Ends a wait of the GUI thread at once. Any thread. Sets the flag woken_by_worker() reads.
void wake_window_loop();
// True (once) when wake_window_loop() was called since the last call.
bool take_wake();
// Seconds on the window system's clock.
double platform_time();
bool close_requested(GLFWwindow* window);

// What ImGui's GLFW backend learns each frame, kept from GLFW's callbacks instead. Its
// NewFrame asks the X server for the window size, the framebuffer size, the focus and the
// pointer, each a request that waits for the answer, and sets the cursor shape again (one more
// request and a flush): some 200 requests a second at the frame pace, each waking the X
// server, while nothing happens. The backend's callbacks (keys, typed characters, buttons,
// wheel, focus events) and its clipboard are still used; this takes the place of its
// NewFrame only: display size and framebuffer scale, time step, pointer and buttons, cursor
// shape. GLFW reports every change of these as an event, handled before each frame.
//
// It also counts every event of the window (input, size, focus, exposure, content scale), so
// the loop knows whether anything happened while it waited.
class WindowInput {
  public:
    // Before ImGui's GLFW backend is set up: the backend's callbacks call these first.
    void attach(GLFWwindow* window);
    void new_frame(ImGuiIO& io);
    void release();

    int framebuffer_width() const { return fb_width_; }
    int framebuffer_height() const { return fb_height_; }
    // Goes up by one for each event of the window.
    uint64_t events() const { return events_; }
    // The window system asked for the content again (exposed, resized) since the last call.
    bool take_refresh() {
        const bool r = refresh_;
        refresh_ = false;
        return r;
    }
    // The content scale GLFW last reported for the window (at least 1).
    float content_scale() const { return scale_; }

  private:
    void update_cursor(const ImGuiIO& io);

    static constexpr int buttons = IM_ARRAYSIZE(ImGuiIO::MouseDown);
    static inline WindowInput* active_ = nullptr; // GLFW's callbacks carry no object
    GLFWwindow* window_ = nullptr;
    int width_ = 0, height_ = 0, fb_width_ = 0, fb_height_ = 0;
    bool focused_ = false, inside_ = false;
    double pointer_x_ = 0.0, pointer_y_ = 0.0;
    bool just_pressed_[buttons] = {};
    double time_ = 0.0;
    GLFWcursor* cursors_[ImGuiMouseCursor_COUNT] = {};
    bool cursor_set_ = false, hidden_ = false;
    GLFWcursor* shape_ = nullptr;
    uint64_t events_ = 0;
    int mods_ = 0; // of the last key event
    bool refresh_ = true;
    float scale_ = 1.0f;
};

} // namespace velmora::app
