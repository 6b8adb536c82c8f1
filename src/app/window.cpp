#include "app/window.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/panels.hpp"
#include "app/ui.hpp"
#include "app/window_icon.hpp"
#include "session/app_state.hpp"

namespace velmora::app {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) {
    g_glfw_error = description ? description : "";
}

// Set when the window system asks for the window's content again (exposed, resized).
bool g_refresh_requested = true;

void on_window_refresh(GLFWwindow*) {
    g_refresh_requested = true;
}

// A digest of everything ImGui asked to draw. Equal digests mean an identical picture, so an
// idle frame need not be rendered and presented again: with software OpenGL that keeps an
// idle window from costing a large share of a core. A full window of text is some 0.5 MB of
// vertices, hashed every frame, so the data is taken 32 bytes at a time in four independent
// lanes (the processor works on the four at once).
uint64_t digest(const ImDrawData& data, int fb_w, int fb_h) {
    uint64_t h = 1469598103934665603ull;
    auto step = [](uint64_t& lane, uint64_t w) {
        lane = (lane ^ w) * 0x9E3779B97F4A7C15ull;
        lane ^= lane >> 29;
    };
    auto mix = [&h, &step](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        size_t i = 0;
        uint64_t lanes[4] = {h, h ^ 0x243F6A8885A308D3ull, h ^ 0x13198A2E03707344ull,
                             h ^ 0xA4093822299F31D0ull};
        for (; i + 32 <= n; i += 32) {
            uint64_t w[4];
            std::memcpy(w, b + i, 32);
            for (int k = 0; k < 4; ++k) step(lanes[k], w[k]);
        }
        for (int k = 1; k < 4; ++k) step(lanes[0], lanes[k]);
        h = lanes[0];
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            step(h, w);
        }
        for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        step(h, n); // the length, so that moved bytes do not cancel out
    };
    mix(&fb_w, sizeof fb_w);
    mix(&fb_h, sizeof fb_h);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.size_in_bytes()));
        mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return h;
}

// The content scale of the window's monitor, as GLFW last reported it.
float g_content_scale = 1.0f;

void on_content_scale(GLFWwindow*, float x, float y) {
    g_content_scale = std::max(x, y);
}

// A digest of the input ImGui sees at the start of a frame (pointer, buttons, wheel, keys,
// typed characters). A change means the user is doing something, and the picture answers in
// the same frame.
uint64_t input_digest(const ImGuiIO& io) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(&io.MousePos, sizeof io.MousePos);
    mix(io.MouseDown, sizeof io.MouseDown);
    mix(&io.MouseWheel, sizeof io.MouseWheel);
    mix(&io.MouseWheelH, sizeof io.MouseWheelH);
    mix(io.KeysDown, sizeof io.KeysDown);
    bool mods[] = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
    mix(mods, sizeof mods);
    int typed = io.InputQueueCharacters.Size;
    mix(&typed, sizeof typed);
    return typed ? h ^ 0x5555 : h; // typed characters count even when they repeat
}

// Mesa's software renderer (llvmpipe: virtual machines, remote desktops, machines without a
// GPU driver) splits each frame over one thread per core; on a window of this size the
// threads cost more in handing work around than they save, so unless the user chose a number
// it draws on one. Only read when the OpenGL context is made; other drivers ignore it.
void choose_software_renderer_threads() {
    if (std::getenv("LP_NUM_THREADS")) return;
#ifdef _WIN32
    _putenv_s("LP_NUM_THREADS", "1");
#else
    setenv("LP_NUM_THREADS", "1", 0);
#endif
}

// Uploads the texture of a grown font atlas a slice of rows per frame, so that a large atlas
// (2048 x 2048 RGBA, 16 MB, once some 20,000 ideographs are in) never holds a frame up for
// long; the frames meanwhile go on with the old atlas. It is made from the alpha texture, so
// no RGBA copy of the whole atlas is ever held. The textures after the first (which the
// OpenGL backend makes and owns) are this object's. A texture that a grown atlas of the same
// size replaces is kept for the next upload: the character set only grows, so the next atlas
// is mostly of that size again, and new texture storage of that size costs a software
// renderer some 15 ms (its memory is touched for the first time), longer than all the slices.
class AtlasUpload {
  public:
    // One slice for `atlas`; true once all of it is on the graphics side and its texture id
    // is set (the atlas can then take the old one's place).
    bool step(ImFontAtlas& atlas) {
        unsigned char* alpha = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&alpha, &w, &h); // built already: the pixels as they are
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (target_ != &atlas) {
            target_ = &atlas;
            rows_done_ = 0;
            if (spare_.id && spare_.width == w && spare_.height == h) {
                next_ = spare_; // every row is written again below
                spare_ = {};
            } else {
                drop(spare_);
                next_ = {0, w, h};
                glGenTextures(1, &next_.id);
                glBindTexture(GL_TEXTURE_2D, next_.id);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
            }
        }
        const int rows = std::min(h - rows_done_, std::max(1, slice_bytes / (w * 4)));
        glBindTexture(GL_TEXTURE_2D, next_.id);
        // White with the glyph's coverage as alpha, as ImGui's own RGBA texture is.
        const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(w);
        staging_.resize(count);
        const unsigned char* src = alpha + static_cast<size_t>(rows_done_) * static_cast<size_t>(w);
        for (size_t i = 0; i < count; ++i) staging_[i] = IM_COL32(255, 255, 255, src[i]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows_done_, w, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        staging_.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        rows_done_ += rows;
        if (rows_done_ < h) return false;
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(next_.id)));
        if (!current_.id)
            ImGui_ImplOpenGL3_DestroyFontsTexture(); // the backend's, from start-up
        else if (current_.width == w && current_.height == h)
            spare_ = current_;
        else
            drop(current_);
        current_ = next_;
        next_ = {};
        target_ = nullptr;
        return true;
    }
    // Deletes this object's textures (with the OpenGL context current).
    void release() {
        drop(next_);
        drop(current_);
        drop(spare_);
        target_ = nullptr;
        staging_ = {};
    }

  private:
    struct Texture {
        GLuint id = 0;
        int width = 0, height = 0;
    };
    static void drop(Texture& t) {
        if (t.id) glDeleteTextures(1, &t.id);
        t = {};
    }
    static constexpr int slice_bytes = 4 << 20; // a 1024 x 1024 atlas in one frame
    const ImFontAtlas* target_ = nullptr;
    int rows_done_ = 0;
    Texture next_, current_, spare_;
    std::vector<ImU32> staging_; // one slice in RGBA
};

// What ImGui's GLFW backend learns each frame, kept from GLFW's callbacks instead. Its
// NewFrame asks the X server for the window size, the framebuffer size, the focus and the
// pointer, each a request that waits for the answer, and sets the cursor shape again (one more
// request and a flush): some 200 requests a second at the frame pace, each waking the X
// server, while nothing happens. The backend's callbacks (keys, typed characters, buttons,
// wheel, focus events) and its clipboard are still used; this takes the place of its
// NewFrame only: display size and framebuffer scale, time step, pointer and buttons, cursor
// shape. GLFW reports every change of these as an event, handled before each frame.
class WindowInput {
  public:
    // Before ImGui_ImplGlfw_InitForOpenGL: the backend's callbacks call these first.
    void attach(GLFWwindow* window) {
        window_ = window;
        active_ = this;
        glfwGetWindowSize(window, &width_, &height_);
        glfwGetFramebufferSize(window, &fb_width_, &fb_height_);
        focused_ = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
        glfwGetCursorPos(window, &pointer_x_, &pointer_y_);
        inside_ = pointer_x_ >= 0 && pointer_y_ >= 0 && pointer_x_ < width_ && pointer_y_ < height_;
        glfwSetWindowSizeCallback(window, [](GLFWwindow*, int w, int h) {
            active_->width_ = w;
            active_->height_ = h;
        });
        glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int w, int h) {
            active_->fb_width_ = w;
            active_->fb_height_ = h;
        });
        glfwSetWindowFocusCallback(window,
                                   [](GLFWwindow*, int focused) { active_->focused_ = focused; });
        glfwSetCursorEnterCallback(window,
                                   [](GLFWwindow*, int entered) { active_->inside_ = entered; });
        glfwSetCursorPosCallback(window, [](GLFWwindow*, double x, double y) {
            active_->pointer_x_ = x;
            active_->pointer_y_ = y;
        });
        glfwSetMouseButtonCallback(window, [](GLFWwindow*, int button, int action, int) {
            // A press and release within one frame still shows as held in that frame.
            if (action == GLFW_PRESS && button >= 0 && button < buttons)
                active_->just_pressed_[button] = true;
        });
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

    void new_frame(ImGuiIO& io) {
        io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
        if (width_ > 0 && height_ > 0)
            io.DisplayFramebufferScale =
                ImVec2(static_cast<float>(fb_width_) / static_cast<float>(width_),
                       static_cast<float>(fb_height_) / static_cast<float>(height_));
        const double now = glfwGetTime();
        io.DeltaTime = time_ > 0.0 ? static_cast<float>(now - time_) : 1.0f / 60.0f;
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

    int framebuffer_width() const {
        return fb_width_;
    }
    int framebuffer_height() const {
        return fb_height_;
    }

    void release() {
        for (GLFWcursor*& c : cursors_) {
            if (c) glfwDestroyCursor(c);
            c = nullptr;
        }
        active_ = nullptr;
    }

  private:
    // The shape ImGui asks for, set only when it is not the one set last.
    void update_cursor(const ImGuiIO& io) {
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
};

int fail(const std::string& what) {
    std::string reason = what;
    if (!g_glfw_error.empty()) reason += ": " + g_glfw_error;
    std::fprintf(stderr, "Error: %s\n", reason.c_str());
    return 1;
}

} // namespace

void apply_content_scale(float scale, const ImGuiStyle& base) {
    scale = std::max(scale, 1.0f);
    ImGuiStyle& style = ImGui::GetStyle();
    style = base; // ScaleAllSizes multiplies what is there: start from the unscaled sizes
    style.ScaleAllSizes(scale);
    ImGui::GetIO().FontGlobalScale = scale;
}

int run(const RunOptions& options) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // no window geometry or GUI state survives a restart
    io.LogFilename = nullptr;
    enable_keyboard_use(io);

    // The font atlas is built while the window and the OpenGL context are being made; the
    // two touch nothing in common until the join below.
    FontManager fonts;
    std::thread font_builder([&] { fonts.build(*io.Fonts); });
    auto shut_down_imgui = [&] {
        if (font_builder.joinable()) font_builder.join();
        ImGui::DestroyContext();
    };

    choose_software_renderer_threads();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        shut_down_imgui();
        return fail("cannot initialise the window system");
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name);
    // On a scaled monitor the window starts at its size times the monitor's scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window =
        glfwCreateWindow(initial_width, initial_height, app_name, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        shut_down_imgui();
        return fail("cannot create the main window with an OpenGL 3 context");
    }
    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(window, &scale_x, &scale_y);
    on_content_scale(window, scale_x, scale_y);
    glfwSetWindowContentScaleCallback(window, on_content_scale);
    const float start_scale = std::max(g_content_scale, 1.0f);
    glfwSetWindowSizeLimits(window, static_cast<int>(min_width * start_scale),
                            static_cast<int>(min_height * start_scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    set_window_icon(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    font_builder.join();
    ui::set_font_manager(&fonts);
    WindowInput window_input;
    window_input.attach(window);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
        ui::set_font_manager(nullptr);
        shut_down_imgui();
        window_input.release();
        glfwDestroyWindow(window);
        glfwTerminate();
        return fail("cannot set up OpenGL rendering");
    }
    glfwSetWindowRefreshCallback(window, on_window_refresh);
    g_refresh_requested = true;

    {
        // The configuration store supplies the saved sessions; without one the program
        // starts like a first run: one new session.
        session::AppState state = session::AppState::start();

        int frames = 0;
        PresentPolicy presenter;
        AtlasUpload upload;
        uint64_t last_input = 0;
        const ImGuiStyle base_style = ImGui::GetStyle();
        float applied_scale = 0.0f;
        for (;;) {
            const double frame_start = glfwGetTime();
            if (g_content_scale != applied_scale) {
                apply_content_scale(g_content_scale, base_style);
                applied_scale = g_content_scale;
            }
            ImGui_ImplOpenGL3_NewFrame();
            // Once the texture is on the graphics side the atlas's copy of the pixels (both
            // the alpha and the RGBA copy, tens of MB for a large atlas) is not needed again:
            // a grown atlas is always a new one.
            if (io.Fonts->TexID && (io.Fonts->TexPixelsRGBA32 || io.Fonts->TexPixelsAlpha8))
                io.Fonts->ClearTexData();
            window_input.new_frame(io);
            ImGui::NewFrame();
            const uint64_t input = input_digest(io);
            const bool user_input = input != last_input;
            last_input = input;
            frame(state, native_dialogs());
            ImGui::Render();

            const int fb_w = window_input.framebuffer_width(),
                      fb_h = window_input.framebuffer_height();
            const uint64_t picture = digest(*ImGui::GetDrawData(), fb_w, fb_h);
            if (presenter.decide(picture, user_input, g_refresh_requested)) {
                glViewport(0, 0, fb_w, fb_h);
                const ImVec4 bg = panels::panel_background();
                glClearColor(bg.x, bg.y, bg.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glfwSwapBuffers(window);
                g_refresh_requested = false;
            }
            if (++frames == 1 && options.after_first_frame) options.after_first_frame();
            if (options.after_frame && !options.after_frame(state)) break;
            if (options.frame_limit > 0 && frames >= options.frame_limit) break;

            // New characters go into an atlas built in the background; once it is ready its
            // texture is uploaded over a few frames, and then it takes the old one's place
            // before the next frame. This is done here, in the time the loop would otherwise
            // wait, so that a frame's own work and a slice of the upload do not add up.
            if (ImFontAtlas* grown = fonts.ready()) {
                if (upload.step(*grown)) fonts.swap_in(io);
            } else {
                fonts.poll();
            }

            // The next frame starts within the frame interval of this one's start, input or
            // not, so that every session keeps being served while the window is idle.
            const double wait = input_wait_s(frame_start, glfwGetTime());
            if (wait > 0.0)
                glfwWaitEventsTimeout(wait);
            else
                glfwPollEvents();
            if (glfwWindowShouldClose(window)) break;
        }
        on_exit(state);
        upload.release();
    } // the application state is dropped here: every session stops its worker

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    window_input.release();
    ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

} // namespace velmora::app
