#include "app/window.hpp"

#include <cstdio>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/ui.hpp"
#include "session/app_state.hpp"

namespace velmora::app {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) {
    g_glfw_error = description ? description : "";
}

int fail(const std::string& what) {
    std::string reason = what;
    if (!g_glfw_error.empty()) reason += ": " + g_glfw_error;
    std::fprintf(stderr, "Error: %s\n", reason.c_str());
    return 1;
}

} // namespace

int run(const RunOptions& options) {
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail("cannot initialise the window system");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name);
    GLFWwindow* window =
        glfwCreateWindow(initial_width, initial_height, app_name, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return fail("cannot create the main window with an OpenGL 3 context");
    }
    glfwSetWindowSizeLimits(window, min_width, min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // no window geometry or GUI state survives a restart
    io.LogFilename = nullptr;

    FontManager fonts;
    fonts.build(*io.Fonts);
    ui::set_font_manager(&fonts);

    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
        ui::set_font_manager(nullptr);
        ImGui::DestroyContext();
        glfwDestroyWindow(window);
        glfwTerminate();
        return fail("cannot set up OpenGL rendering");
    }

    {
        // The configuration store supplies the saved sessions; without one the program
        // starts like a first run: one new session.
        session::AppState state = session::AppState::from_config(config::AppConfig{});

        int frames = 0;
        for (;;) {
            // New characters seen in the last frame go into the atlas before this one.
            if (fonts.rebuild_if_needed(*io.Fonts)) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            frame(state);
            ImGui::Render();

            int fb_w = 0, fb_h = 0;
            glfwGetFramebufferSize(window, &fb_w, &fb_h);
            glViewport(0, 0, fb_w, fb_h);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            if (++frames == 1 && options.after_first_frame) options.after_first_frame();
            if (options.frame_limit > 0 && frames >= options.frame_limit) break;

            // The next frame comes within the frame interval, input or not, so that every
            // session keeps being served while the window is idle.
            glfwWaitEventsTimeout(frame_interval_s);
            if (glfwWindowShouldClose(window)) break;
        }
        on_exit(state);
    } // the application state is dropped here: every session stops its worker

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

} // namespace velmora::app
