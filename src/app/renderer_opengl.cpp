// The OpenGL renderers: OpenGL 3 with GLSL 1.30 shaders (imgui_impl_opengl3) and OpenGL 2's
// fixed pipeline (imgui_impl_opengl2), for drivers that offer no more (old graphics chips,
// many virtual machines and remote desktops). Both upload grown font atlases the same way.
//
// [SECTION] Atlas upload
// [SECTION] Shader check
// [SECTION] OpenGL 3
// [SECTION] OpenGL 2
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>

#include "app/renderer.hpp"

namespace velmora::app {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Atlas upload
//-----------------------------------------------------------------------------

// Uploads the texture of a grown font atlas a slice of rows per frame, so that a large atlas
// (2048 x 2048 RGBA, 16 MB, once some 20,000 ideographs are in) never holds a frame up for
// long; the frames meanwhile go on with the old atlas. It is made from the alpha texture, so
// no RGBA copy of the whole atlas is ever held. The textures after the first (which the
// backend makes and owns) are this object's. A texture that a grown atlas of the same size
// replaces is kept for the next upload: the character set only grows, so the next atlas is
// mostly of that size again, and new texture storage of that size costs a software renderer
// some 15 ms (its memory is touched for the first time), longer than all the slices. Only
// OpenGL 1.1 calls, so both renderers share it.
class AtlasUpload {
  public:
    // `drop_backend_texture` releases the texture the backend made at start-up.
    explicit AtlasUpload(void (*drop_backend_texture)()) : drop_backend_(drop_backend_texture) {}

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
            drop_backend_(); // the backend's, from start-up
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
    void (*drop_backend_)();
    const ImFontAtlas* target_ = nullptr;
    int rows_done_ = 0;
    Texture next_, current_, spare_;
    std::vector<ImU32> staging_; // one slice in RGBA
};

std::string gl_string(GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

//-----------------------------------------------------------------------------
// [SECTION] Shader check
//-----------------------------------------------------------------------------

// The OpenGL 3 backend builds its shaders when it first draws and, when the driver refuses
// them, draws nothing for good (the window stays one colour) with no word but a line on
// standard error. So before it starts, the same shaders are built here once: a driver that
// refuses them (OpenGL 3.0 with GLSL 1.20 only, as some drivers report) leaves the OpenGL 3
// renderer not started and the chain goes on. The calls are OpenGL 2.0's, taken from GLFW.
constexpr const char* probe_vertex_shader = "#version 130\n"
                                            "uniform mat4 ProjMtx;\n"
                                            "in vec2 Position;\n"
                                            "in vec2 UV;\n"
                                            "in vec4 Color;\n"
                                            "out vec2 Frag_UV;\n"
                                            "out vec4 Frag_Color;\n"
                                            "void main() {\n"
                                            "    Frag_UV = UV;\n"
                                            "    Frag_Color = Color;\n"
                                            "    gl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
                                            "}\n";
constexpr const char* probe_fragment_shader =
    "#version 130\n"
    "uniform sampler2D Texture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main() {\n"
    "    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);\n"
    "}\n";

struct ShaderCalls {
    using CreateShader = GLuint(APIENTRY*)(GLenum);
    using ShaderSource = void(APIENTRY*)(GLuint, GLsizei, const char* const*, const GLint*);
    using Compile = void(APIENTRY*)(GLuint);
    using GetIv = void(APIENTRY*)(GLuint, GLenum, GLint*);
    using GetLog = void(APIENTRY*)(GLuint, GLsizei, GLsizei*, char*);
    using Delete = void(APIENTRY*)(GLuint);
    using CreateProgram = GLuint(APIENTRY*)();
    using Attach = void(APIENTRY*)(GLuint, GLuint);
    CreateShader create_shader;
    ShaderSource shader_source;
    Compile compile_shader;
    GetIv shader_iv;
    GetLog shader_log;
    Delete delete_shader;
    CreateProgram create_program;
    Attach attach_shader;
    Compile link_program;
    GetIv program_iv;
    GetLog program_log;
    Delete delete_program;

    bool load() {
        auto get = [](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(glfwGetProcAddress(name));
            return f != nullptr;
        };
        return get(create_shader, "glCreateShader") && get(shader_source, "glShaderSource") &&
               get(compile_shader, "glCompileShader") && get(shader_iv, "glGetShaderiv") &&
               get(shader_log, "glGetShaderInfoLog") && get(delete_shader, "glDeleteShader") &&
               get(create_program, "glCreateProgram") && get(attach_shader, "glAttachShader") &&
               get(link_program, "glLinkProgram") && get(program_iv, "glGetProgramiv") &&
               get(program_log, "glGetProgramInfoLog") && get(delete_program, "glDeleteProgram");
    }
};

constexpr GLenum gl_fragment_shader = 0x8B30, gl_vertex_shader = 0x8B31;
constexpr GLenum gl_compile_status = 0x8B81, gl_link_status = 0x8B82;
constexpr GLenum gl_info_log_length = 0x8B84;

// Empty when the backend's shaders build and link, else the driver's words.
std::string check_shaders() {
    ShaderCalls gl{};
    if (!gl.load()) return "the driver lacks the OpenGL 2.0 shader calls";
    auto log_of = [](GLuint id, ShaderCalls::GetIv iv, ShaderCalls::GetLog get) {
        GLint length = 0;
        iv(id, gl_info_log_length, &length);
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        get(id, static_cast<GLsizei>(text.size()), nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    std::string problem;
    GLuint shaders[2] = {};
    const char* sources[2] = {probe_vertex_shader, probe_fragment_shader};
    const GLenum kinds[2] = {gl_vertex_shader, gl_fragment_shader};
    for (int i = 0; i < 2 && problem.empty(); ++i) {
        shaders[i] = gl.create_shader(kinds[i]);
        gl.shader_source(shaders[i], 1, &sources[i], nullptr);
        gl.compile_shader(shaders[i]);
        GLint ok = 0;
        gl.shader_iv(shaders[i], gl_compile_status, &ok);
        if (!ok)
            problem = std::string(i == 0 ? "vertex" : "fragment") +
                      " shader (GLSL 1.30): " + log_of(shaders[i], gl.shader_iv, gl.shader_log);
    }
    if (problem.empty()) {
        const GLuint program = gl.create_program();
        gl.attach_shader(program, shaders[0]);
        gl.attach_shader(program, shaders[1]);
        gl.link_program(program);
        GLint ok = 0;
        gl.program_iv(program, gl_link_status, &ok);
        if (!ok)
            problem =
                "shader program (GLSL 1.30): " + log_of(program, gl.program_iv, gl.program_log);
        gl.delete_program(program);
    }
    for (GLuint s : shaders)
        if (s) gl.delete_shader(s);
    return problem;
}

//-----------------------------------------------------------------------------
// [SECTION] OpenGL 3
//-----------------------------------------------------------------------------

class OpenGlRenderer : public Renderer {
  public:
    std::string device() const override { return device_; }

    bool upload_atlas_step(ImFontAtlas& atlas) override { return upload_.step(atlas); }

    void render(ImDrawData& data, ImVec4 clear, int width, int height) override {
        glViewport(0, 0, width, height);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(data);
    }

    void present() override { glfwSwapBuffers(window_); }

  protected:
    explicit OpenGlRenderer(void (*drop_backend_texture)()) : upload_(drop_backend_texture) {}
    virtual void draw(ImDrawData& data) = 0;

    // Makes the window's context current, with the swap waiting for the display's refresh.
    void adopt(GLFWwindow* window) {
        window_ = window;
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        device_ = gl_string(GL_RENDERER);
        const std::string version = gl_string(GL_VERSION);
        if (!version.empty()) device_ += ", OpenGL " + version;
    }
    void release() {
        upload_.release();
        window_ = nullptr;
    }

    GLFWwindow* window_ = nullptr;
    std::string device_;
    AtlasUpload upload_;
};

class OpenGl3Renderer final : public OpenGlRenderer {
  public:
    OpenGl3Renderer() : OpenGlRenderer(ImGui_ImplOpenGL3_DestroyFontsTexture) {}
    ~OpenGl3Renderer() override { stop(); }

    std::string_view name() const override { return "OpenGL 3"; }
    std::string_view key() const override { return "opengl3"; }
    void window_hints() const override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    }
    std::string start(GLFWwindow* window) override {
        adopt(window);
        std::string problem = check_shaders();
        if (problem.empty() && !ImGui_ImplOpenGL3_Init("#version 130"))
            problem = "the OpenGL 3 loader found no OpenGL 3 functions";
        if (problem.empty()) {
            started_ = true;
            if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) problem = "no font texture";
        }
        if (!problem.empty()) stop();
        return problem;
    }
    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    void stop() override {
        if (started_) {
            release();
            ImGui_ImplOpenGL3_Shutdown();
        }
        started_ = false;
    }

  private:
    void draw(ImDrawData& data) override { ImGui_ImplOpenGL3_RenderDrawData(&data); }
    bool started_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] OpenGL 2
//-----------------------------------------------------------------------------

class OpenGl2Renderer final : public OpenGlRenderer {
  public:
    OpenGl2Renderer() : OpenGlRenderer(ImGui_ImplOpenGL2_DestroyFontsTexture) {}
    ~OpenGl2Renderer() override { stop(); }

    std::string_view name() const override { return "OpenGL 2"; }
    std::string_view key() const override { return "opengl2"; }
    // Whatever context the driver gives without a version asked for: the fixed pipeline of
    // OpenGL 1.x and 2.x is all this backend uses.
    void window_hints() const override { glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API); }
    std::string start(GLFWwindow* window) override {
        adopt(window);
        std::string problem;
        if (!ImGui_ImplOpenGL2_Init()) problem = "the OpenGL 2 backend did not start";
        if (problem.empty()) {
            started_ = true;
            if (!ImGui_ImplOpenGL2_CreateDeviceObjects()) problem = "no font texture";
        }
        if (!problem.empty()) stop();
        return problem;
    }
    void new_frame() override { ImGui_ImplOpenGL2_NewFrame(); }
    void stop() override {
        if (started_) {
            release();
            ImGui_ImplOpenGL2_Shutdown();
        }
        started_ = false;
    }

  private:
    void draw(ImDrawData& data) override { ImGui_ImplOpenGL2_RenderDrawData(&data); }
    bool started_ = false;
};

} // namespace

std::unique_ptr<Renderer> make_opengl3_renderer() {
    return std::make_unique<OpenGl3Renderer>();
}

std::unique_ptr<Renderer> make_opengl2_renderer() {
    return std::make_unique<OpenGl2Renderer>();
}

} // namespace velmora::app
