// The main window: GLFW window with an OpenGL 3 context, the ImGui context with the
// program's fonts, the application state, and the frame loop that drives it.
#pragma once

#include <functional>

namespace velmora::app {

inline constexpr const char* app_name = "Velmora串口工具";
inline constexpr int initial_width = 1040;
inline constexpr int initial_height = 720;
inline constexpr int min_width = 760;
inline constexpr int min_height = 480;
// Frames start at most this far apart: the loop waits for input only for what is left of the
// interval once a frame has been drawn and shown.
inline constexpr double frame_interval_s = 0.030;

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
};

// Opens the window, runs frames until the user closes it, calls the exit hook, drops the
// application state and closes the window. Returns the process exit status: 0 after a
// normal close, 1 (with "Error: " and the reason on standard error) when no window or
// OpenGL context can be had. Blocks; GUI thread (the process's main thread) only.
int run(const RunOptions& options = {});

} // namespace velmora::app
