// The main window: GLFW window with an OpenGL 3 context, the ImGui context with the
// program's fonts, the application state, and the frame loop that drives it.
#pragma once

#include <cstdint>
#include <functional>

#include <imgui.h>

namespace velmora::session {
struct AppState;
}

namespace velmora::app {

inline constexpr const char* app_name = "Velmora串口工具";
inline constexpr int initial_width = 1040;
inline constexpr int initial_height = 720;
inline constexpr int min_width = 760;
inline constexpr int min_height = 480;
// Frames start at most this far apart: the loop waits for input only for what is left of the
// interval once a frame has been drawn and shown.
inline constexpr double frame_interval_s = 0.030;

// Which frames are rendered and shown. A frame whose picture (a digest of what ImGui was asked
// to draw) equals the one on screen is not: an idle window costs no rendering. A changed
// picture is shown at once when the user did something or the window system asked for the
// content, and otherwise, while only data arrives, once every `data_interval` frames: never
// more than two frames late, and a third of the rendering while data streams in, which with
// software OpenGL is most of the program's CPU time.
class PresentPolicy {
  public:
    static constexpr int data_interval = 3;
    // Called once per frame, in order: true when this frame is to be rendered and shown.
    bool decide(uint64_t picture, bool user_input, bool refresh) {
        ++since_shown_;
        const bool due = user_input || since_shown_ >= data_interval;
        if (!(first_ || refresh || (picture != shown_ && due))) return false;
        first_ = false;
        shown_ = picture;
        since_shown_ = 0;
        return true;
    }

  private:
    bool first_ = true;
    uint64_t shown_ = 0;
    int since_shown_ = 0;
};

// How long the loop may still wait for input after a frame that started at `frame_start_s`,
// with the clock now at `now_s` (seconds): the rest of the frame interval, 0 once it is over,
// never more than the whole interval.
constexpr double input_wait_s(double frame_start_s, double now_s) {
    const double elapsed = now_s > frame_start_s ? now_s - frame_start_s : 0.0;
    return elapsed < frame_interval_s ? frame_interval_s - elapsed : 0.0;
}

struct RunOptions {
    // Stop after this many frames as if the window had been closed (0: run until closed).
    // For start-up measurements.
    int frame_limit = 0;
    // Called once, right after the first frame has been handed to the screen.
    std::function<void()> after_first_frame;
    // Called after every frame with the application state (for measurements that drive the
    // real window loop: frame times, counters); returning false ends the loop as if the
    // window had been closed.
    std::function<bool(session::AppState&)> after_frame;
};

// Sets ImGui's style and font scale for a monitor whose content scale is `scale` (1 on an
// unscaled screen, 1.5 at 150 % display scaling): every size of `base` (the unscaled style)
// times the scale, and text drawn that much larger, so that the interface keeps its physical
// size on high-DPI screens. Scales below 1 count as 1: the designed sizes are the smallest
// that stay readable. The run loop calls it at start-up and whenever the window moves to a
// monitor of another scale.
void apply_content_scale(float scale, const ImGuiStyle& base);

// Opens the window, runs frames until the user closes it, calls the exit hook, drops the
// application state and closes the window. Returns the process exit status: 0 after a
// normal close, 1 (with "Error: " and the reason on standard error) when no window or
// OpenGL context can be had. Blocks; GUI thread (the process's main thread) only.
int run(const RunOptions& options = {});

} // namespace velmora::app
