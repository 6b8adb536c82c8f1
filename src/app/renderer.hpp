// What draws ImGui's frames on the screen: one renderer per graphics interface (Direct3D 11 on
// Windows, OpenGL 3, OpenGL 2), each a thin layer over ImGui's backend for it, behind one small
// interface, so the window loop (window.cpp) and the platform part (platform.hpp) never name a
// graphics interface.
//
// A renderer is tried on a window made with its own hints; when it cannot start there (no
// context of its version, a shader the driver refuses, no device of the feature level), the
// window goes and the next renderer in the chain is tried on a new one. The first that starts
// draws for the rest of the run.
//
// GUI thread only. Calls between start() and stop() need the window the renderer was started
// on; after a failed start() the renderer holds nothing and the window can be destroyed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

namespace velmora::app {

class Renderer {
  public:
    virtual ~Renderer() = default;

    // The name the user reads ("OpenGL 3", "Direct3D 11 (WARP)"), and the one that
    // VELMORA_RENDERER picks it by ("opengl3", "d3d11").
    virtual std::string_view name() const = 0;
    virtual std::string_view key() const = 0;
    // Sets GLFW's window hints for a window this renderer can draw into (after
    // glfwDefaultWindowHints(); the platform adds its own).
    virtual void window_hints() const = 0;
    // Starts on `window`, the font atlas in ImGui::GetIO().Fonts already built (its RGBA
    // texture data ready). Empty on success, else what failed in the system's words.
    virtual std::string start(GLFWwindow* window) = 0;
    // What the graphics driver calls itself ("llvmpipe (LLVM 15.0.6, 256 bits)"), once started.
    virtual std::string device() const = 0;

    // Once per frame, before ImGui::NewFrame().
    virtual void new_frame() = 0;
    // One slice of the texture of a grown atlas (its alpha data built, GetTexDataAsAlpha8):
    // a large atlas reaches the graphics side over a few frames so that none is held up for
    // long. True once all of it is there and the atlas's texture id is set; the texture of the
    // atlas it replaces is then released or kept for the next upload of the same size.
    virtual bool upload_atlas_step(ImFontAtlas& atlas) = 0;
    // Clears the framebuffer (`width` x `height` pixels) to `clear` and draws `data`.
    virtual void render(ImDrawData& data, ImVec4 clear, int width, int height) = 0;
    // Shows what render() drew (waits for the display's refresh where the driver does).
    virtual void present() = 0;
    // Releases everything; the window is still there. Calling it again does nothing.
    virtual void stop() = 0;
};

// Every renderer this build has, in the order they are tried: on Windows Direct3D 11 on the
// hardware, then on WARP (Windows' own software rasteriser), then OpenGL 3, then OpenGL 2;
// elsewhere OpenGL 3, then OpenGL 2.
std::vector<std::unique_ptr<Renderer>> all_renderers();

// The renderers to try, given the value of VELMORA_RENDERER (nullptr or empty: not set):
// every renderer whose key it names ("d3d11" names both Direct3D 11 renderers), or all of
// them when it is not set. A value that names no renderer of this build leaves `chain` empty
// and says why in `problem`.
struct RendererChoice {
    std::vector<std::unique_ptr<Renderer>> chain;
    std::string problem;
};
RendererChoice choose_renderers(const char* forced);

// The keys VELMORA_RENDERER takes, for messages: "d3d11|opengl3|opengl2".
std::string_view renderer_keys();

} // namespace velmora::app

namespace velmora::app {

// The renderers themselves (renderer_opengl.cpp, renderer_d3d11_win32.cpp).
std::unique_ptr<Renderer> make_opengl3_renderer();
std::unique_ptr<Renderer> make_opengl2_renderer();
// The renderers of the system's own graphics interface, tried before OpenGL: Direct3D 11 on
// the hardware and on WARP on Windows, none elsewhere.
void add_native_renderers(std::vector<std::unique_ptr<Renderer>>& chain);

} // namespace velmora::app
