// The window loop: the ImGui context with the program's fonts, the application state, and
// the loop that runs frames for them in the main window: pacing, which frames are shown, and
// the waits in between. The window itself and its input are the platform part
// (platform.hpp); what draws is a renderer (renderer.hpp), the first of the chain that starts.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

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
// While anything is going on (data arriving, the picture changing, a key held) frames start
// this far apart; input starts one at once.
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
        last_ = picture;
        if (!(first_ || refresh || (picture != shown_ && due))) return false;
        first_ = false;
        shown_ = picture;
        since_shown_ = 0;
        return true;
    }
    // True when the picture of the last frame was held back and differs from the one on
    // screen: frames must go on until it is shown.
    bool holding() const { return !first_ && last_ != shown_; }

  private:
    bool first_ = true;
    uint64_t shown_ = 0;
    uint64_t last_ = 0;
    int since_shown_ = 0;
};

// How long the loop may still wait for input after a frame that started at `frame_start_s`,
// with the clock now at `now_s` (seconds): the rest of the frame interval, 0 once it is over,
// never more than the whole interval.
constexpr double input_wait_s(double frame_start_s, double now_s) {
    const double elapsed = now_s > frame_start_s ? now_s - frame_start_s : 0.0;
    return elapsed < frame_interval_s ? frame_interval_s - elapsed : 0.0;
}

// When the next frame is due without input, on the loop's clock (seconds), after a frame that
// started at `frame_start_s`: one frame interval later while `busy` (events still queued, the
// picture still changing, a key or button held, a font atlas on its way), else at the
// earliest timer `deadline_s` of any session but not before that interval is over, and never
// (infinity: the loop sleeps until input or a worker's event) when there is none. Input
// starts a frame at once in every case.
inline double next_frame_at(double frame_start_s, bool busy, std::optional<double> deadline_s) {
    const double paced = frame_start_s + frame_interval_s;
    if (busy) return paced;
    if (!deadline_s || std::isnan(*deadline_s)) return std::numeric_limits<double>::infinity();
    return *deadline_s > paced ? *deadline_s : paced;
}

struct RunOptions {
    // Called once with the application state built from the configuration, before the first
    // frame (the command line's port and settings, apply_start_request()).
    std::function<void(session::AppState&)> prepare;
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

// Lays the interface out for a monitor whose content scale is `scale` (1 on an unscaled
// screen, 1.5 at 150 % display scaling), so that it keeps its physical size on high-DPI
// screens: every size of `base` (the unscaled style) times the scale, the widget layer's
// scale (ui::scaled(), for the panels' own sizes) and the font manager's (ui::font_manager()):
// its next build rasterises every font at the scaled pixel size. Until that atlas is in place
// the one there is stretched to the size (match_font_scale()). Scales below 1 count as 1: the
// designed sizes are the smallest that stay readable. The window loop calls it at start-up
// and whenever the window moves to a monitor of another scale; the test harness the same way.
void apply_content_scale(float scale, const ImGuiStyle& base);
// Sets ImGui's FontGlobalScale so that text from the atlas in place has the layout's size: 1
// once the atlas is rasterised at the layout's scale. Called after an atlas is put in place.
void match_font_scale();

// Opens the window, runs frames until the user closes it, calls the exit hook, drops the
// application state and closes the window. Returns the process exit status: 0 after a
// normal close, 1 when no window can be had or no renderer starts, after telling the user
// (startup_failure.hpp). Blocks; GUI thread (the process's main thread) only.
int run(const RunOptions& options = {});

} // namespace velmora::app
