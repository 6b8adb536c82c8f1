#include "app/platform.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <GLFW/glfw3.h>

#include "app/renderer.hpp"
#include "app/ui.hpp"
#include "app/window.hpp"
#include "app/window_icon.hpp"

namespace velmora::app {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) {
    g_glfw_error = description ? description : "";
}

std::atomic<bool> g_woken{false};

// Mesa's software renderer (llvmpipe: virtual machines, remote desktops, machines without a
// GPU driver) splits each frame over one thread per core; on a window of this size the
// threads cost more in handing work around than they save, so unless the user chose a number
// it draws on one. Only read when a context is made; other drivers ignore it.
void choose_software_renderer_threads() {
    if (std::getenv("LP_NUM_THREADS")) return;
#ifdef _WIN32
    _putenv_s("LP_NUM_THREADS", "1");
#else
    setenv("LP_NUM_THREADS", "1", 0);
#endif
}

float at_least_one(float x, float y) {
    const float s = std::max(x, y);
    return std::isfinite(s) && s > 1.0f ? s : 1.0f;
}

// The monitor that holds the middle of the window, else the primary one.
GLFWmonitor* monitor_of(GLFWwindow* window) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    const int cx = x + w / 2, cy = y + h / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
        if (cx >= mx && cx < mx + mw && cy >= my && cy < my + mh) return monitors[i];
    }
    return glfwGetPrimaryMonitor();
}

} // namespace

std::string platform_start() {
    choose_software_renderer_threads();
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit()) return {};
    std::string why = "cannot initialise the window system";
    if (!g_glfw_error.empty()) why += ": " + take_platform_error();
    return why;
}

void platform_stop() {
    glfwTerminate();
}

std::string take_platform_error() {
    std::string e;
    e.swap(g_glfw_error);
    return e;
}

float primary_content_scale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return 1.0f;
    float x = 1.0f, y = 1.0f;
    glfwGetMonitorContentScale(monitor, &x, &y);
    return at_least_one(x, y);
}

ScreenRect fit_first_window(ScreenRect work, float scale, FrameInsets frame, int placed_x,
                            int placed_y) {
    scale = std::max(scale, 1.0f);
    const int room_x = work.x + frame.left, room_y = work.y + frame.top;
    const int room_w = work.width - frame.left - frame.right;
    const int room_h = work.height - frame.top - frame.bottom;
    // A minimum larger than the work area (760 x 480 points at 200 % on a 1280 x 900 screen)
    // would put part of the window off the screen for good: the work area wins, and the
    // layout copes with the size as it does with any small window (the side panel scrolls).
    auto size = [&](int wanted, int minimum, int room) {
        const int w = static_cast<int>(std::lround(static_cast<float>(wanted) * scale));
        const int m = static_cast<int>(std::lround(static_cast<float>(minimum) * scale));
        return room > 0 ? std::min(std::max(m, std::min(w, room)), room) : std::max(m, w);
    };
    ScreenRect r;
    r.width = size(initial_width, min_width, room_w);
    r.height = size(initial_height, min_height, room_h);
    auto place = [](int at, int size, int room_at, int room) {
        return std::max(room_at, std::min(at, room_at + room - size));
    };
    r.x = place(placed_x, r.width, room_x, room_w);
    r.y = place(placed_y, r.height, room_y, room_h);
    return r;
}

GLFWwindow* create_main_window(const Renderer& renderer, std::string& problem) {
    glfwDefaultWindowHints();
    renderer.window_hints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE); // shown once a renderer has started in it
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name);
    // Moved to a monitor of another scale, the window keeps its size in points (Windows).
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    take_platform_error();
    // Untitled until a renderer has started in it (show_main_window()), so that a window the
    // chain gives up again is never taken for the program's by the desktop or anyone looking.
    GLFWwindow* window = glfwCreateWindow(initial_width, initial_height, "", nullptr, nullptr);
    if (!window) {
        problem = take_platform_error();
        if (problem.empty()) problem = "the window system made no window";
    }
    return window;
}

void destroy_main_window(GLFWwindow* window) {
    glfwDestroyWindow(window);
}

void show_main_window(GLFWwindow* window) {
    const float scale = window_content_scale(window);
    set_minimum_size(window, scale);
    set_window_icon(window);
    if (GLFWmonitor* monitor = monitor_of(window)) {
        ScreenRect work;
        glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
        FrameInsets frame;
        glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
        int x = 0, y = 0;
        glfwGetWindowPos(window, &x, &y);
        if (work.width > 0 && work.height > 0) {
            const ScreenRect r = fit_first_window(work, scale, frame, x, y);
            glfwSetWindowSize(window, r.width, r.height);
            // The window system's own choice of place stands wherever the window fits there.
            if (r.x != x || r.y != y) glfwSetWindowPos(window, r.x, r.y);
        }
    }
    glfwSetWindowTitle(window, app_name);
    glfwShowWindow(window);
}

void set_window_title(GLFWwindow* window, const std::string& title) {
    glfwSetWindowTitle(window, title.c_str());
}

float window_content_scale(GLFWwindow* window) {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return at_least_one(x, y);
}

void set_minimum_size(GLFWwindow* window, float scale) {
    int w = static_cast<int>(std::lround(min_width * scale));
    int h = static_cast<int>(std::lround(min_height * scale));
    // Never more than the monitor's work area (see fit_first_window()).
    if (GLFWmonitor* monitor = monitor_of(window)) {
        int x = 0, y = 0, ww = 0, wh = 0;
        glfwGetMonitorWorkarea(monitor, &x, &y, &ww, &wh);
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
        if (ww > 0 && wh > 0) {
            w = std::min(w, ww - left - right);
            h = std::min(h, wh - top - bottom);
        }
    }
    glfwSetWindowSizeLimits(window, w, h, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void wait_for_events(double seconds) {
    if (seconds < 0.0)
        glfwWaitEvents();
    else if (seconds > 0.0)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

void poll_events() {
    glfwPollEvents();
}

void wake_window_loop() {
    g_woken.store(true, std::memory_order_release);
    glfwPostEmptyEvent();
}

bool take_wake() {
    return g_woken.exchange(false, std::memory_order_acq_rel);
}

double platform_time() {
    return glfwGetTime();
}

bool close_requested(GLFWwindow* window) {
    return glfwWindowShouldClose(window);
}

void WindowInput::attach(GLFWwindow* window) {
    window_ = window;
    active_ = this;
    glfwGetWindowSize(window, &width_, &height_);
    glfwGetFramebufferSize(window, &fb_width_, &fb_height_);
    focused_ = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
    glfwGetCursorPos(window, &pointer_x_, &pointer_y_);
    inside_ = pointer_x_ >= 0 && pointer_y_ >= 0 && pointer_x_ < width_ && pointer_y_ < height_;
    scale_ = window_content_scale(window);
    glfwSetWindowSizeCallback(window, [](GLFWwindow*, int w, int h) {
        active_->width_ = w;
        active_->height_ = h;
        ++active_->events_;
    });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int w, int h) {
        active_->fb_width_ = w;
        active_->fb_height_ = h;
        ++active_->events_;
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow*, int focused) {
        active_->focused_ = focused;
        ++active_->events_;
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow*, int entered) {
        active_->inside_ = entered;
        ++active_->events_;
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow*, double x, double y) {
        active_->pointer_x_ = x;
        active_->pointer_y_ = y;
        ++active_->events_;
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow*, int button, int action, int) {
        // A press and release within one frame still shows as held in that frame.
        if (action == GLFW_PRESS && button >= 0 && button < buttons)
            active_->just_pressed_[button] = true;
        ++active_->events_;
    });
    glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { ++active_->events_; });
    // Keys and characters are also kept in their order for the widgets that read them so
    // (ui::typed_input()); a character takes the modifiers of the key that typed it.
    glfwSetKeyCallback(window, [](GLFWwindow*, int key, int, int action, int mods) {
        active_->mods_ = mods;
        if (action == GLFW_PRESS || action == GLFW_REPEAT)
            ui::add_typed_input({key, 0, (mods & GLFW_MOD_SHIFT) != 0,
                                 (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_ALT) != 0});
        ++active_->events_;
    });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned c) {
        const int mods = active_->mods_;
        ui::add_typed_input({-1, static_cast<char32_t>(c), (mods & GLFW_MOD_SHIFT) != 0,
                             (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_ALT) != 0});
        ++active_->events_;
    });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) {
        active_->refresh_ = true;
        ++active_->events_;
    });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float x, float y) {
        active_->scale_ = at_least_one(x, y);
        ++active_->events_;
    });
    glfwSetWindowCloseCallback(window, [](GLFWwindow*) { ++active_->events_; });
    // The backend's cursors are its own; these are the same shapes.
    GLFWerrorfun errors = glfwSetErrorCallback(nullptr); // a theme may lack a shape
    cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
#if GLFW_VERSION_MAJOR * 100 + GLFW_VERSION_MINOR >= 304
    cursors_[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_RESIZE_ALL_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNESW] = glfwCreateStandardCursor(GLFW_RESIZE_NESW_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNWSE] = glfwCreateStandardCursor(GLFW_RESIZE_NWSE_CURSOR);
    cursors_[ImGuiMouseCursor_NotAllowed] = glfwCreateStandardCursor(GLFW_NOT_ALLOWED_CURSOR);
#endif
    glfwSetErrorCallback(errors);
}

void WindowInput::new_frame(ImGuiIO& io) {
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    if (width_ > 0 && height_ > 0)
        io.DisplayFramebufferScale =
            ImVec2(static_cast<float>(fb_width_) / static_cast<float>(width_),
                   static_cast<float>(fb_height_) / static_cast<float>(height_));
    const double now = glfwGetTime();
    io.DeltaTime = time_ > 0.0 && now > time_ ? static_cast<float>(now - time_) : 1.0f / 60.0f;
    time_ = now;

    bool held = false;
    for (int i = 0; i < buttons; ++i) {
        io.MouseDown[i] = just_pressed_[i] || glfwGetMouseButton(window_, i) == GLFW_PRESS;
        just_pressed_[i] = false;
        held = held || io.MouseDown[i];
    }
    if (io.WantSetMousePos && focused_) {
        glfwSetCursorPos(window_, static_cast<double>(io.MousePos.x),
                         static_cast<double>(io.MousePos.y));
        pointer_x_ = io.MousePos.x;
        pointer_y_ = io.MousePos.y;
    }
    // Outside the window the pointer is followed only while a button held down in it
    // (the window system keeps reporting it then), and only in the focused window.
    if (inside_ || (focused_ && held))
        io.MousePos = ImVec2(static_cast<float>(pointer_x_), static_cast<float>(pointer_y_));
    else
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    update_cursor(io);
    std::memset(io.NavInputs, 0, sizeof io.NavInputs); // no gamepad
}

void WindowInput::release() {
    for (GLFWcursor*& c : cursors_) {
        if (c) glfwDestroyCursor(c);
        c = nullptr;
    }
    active_ = nullptr;
}

// The shape ImGui asks for, set only when it is not the one set last.
void WindowInput::update_cursor(const ImGuiIO& io) {
    if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) ||
        glfwGetInputMode(window_, GLFW_CURSOR) == GLFW_CURSOR_DISABLED)
        return;
    const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
    const bool hidden = wanted == ImGuiMouseCursor_None || io.MouseDrawCursor;
    GLFWcursor* shape = nullptr;
    if (!hidden) {
        shape = wanted >= 0 && wanted < ImGuiMouseCursor_COUNT ? cursors_[wanted] : nullptr;
        if (!shape) shape = cursors_[ImGuiMouseCursor_Arrow];
    }
    if (cursor_set_ && hidden == hidden_ && (hidden || shape == shape_)) return;
    if (hidden) {
        glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    } else {
        glfwSetCursor(window_, shape);
        glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
    cursor_set_ = true;
    hidden_ = hidden;
    shape_ = shape;
}

} // namespace velmora::app
