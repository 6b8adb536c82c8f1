// The real executable on machines with less graphics: Mesa limited to OpenGL 2.1 (old PCs,
// many virtual machines and remote desktops), OpenGL 3.0 without GLSL 1.30, a renderer forced
// through VELMORA_RENDERER, and an X server without OpenGL at all. Where a renderer starts, the
// window draws and takes input and stderr names the renderer; where none does, a message
// window says why and the program ends with status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame.hpp"
#include "app/startup_failure.hpp"
#include "harness.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"
#include "window_probe.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The program started on `display` with `env` ("NAME=value" each) added to its environment,
// its standard error kept in the temporary home.
struct Program {
    TempDir home;
    std::unique_ptr<Child> child;
    Program(const std::string& display, const std::vector<std::string>& env) {
        const std::string h = home.path().string();
        std::vector<std::string> args{
            "env",          "DISPLAY=" + display, "HOME=" + h,
            "APPDATA=" + h, "USERPROFILE=" + h,   "ASAN_OPTIONS=detect_leaks=0"};
        args.insert(args.end(), env.begin(), env.end());
        args.push_back(VELMORA_EXE);
        int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child = std::make_unique<Child>(args, -1, -1, home.path(), err);
        ::close(err);
    }
    std::string stderr_text() const { return read_file(home / "stderr.txt"); }
    std::pair<int, std::string> x11(const std::string& display, const std::string& cmd,
                                    const std::string& arg) const {
        return run_capture({"env", "DISPLAY=" + display, VELMORA_X11_PROBE, cmd, arg}, home);
    }
};

// "<width> <height> <1 when something is drawn>"
std::string describe(const std::filesystem::path& picture, const TempDir& home) {
    return run_capture(
               {"identify", "-format", "%w %h %[fx:standard_deviation>0.01]", picture.string()},
               home)
        .second;
}

int differing_pixels(const std::filesystem::path& a, const std::filesystem::path& b,
                     const TempDir& home) {
    return std::atoi(run_capture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1",
                                  a.string(), b.string()},
                                 home)
                         .second.c_str());
}

TEST(Renderers, EachStartsWhereItsDriverAllowsAndTheWindowDrawsAndWorks) {
    for (const char* p : {"Xvfb", "import", "identify", "compare", "xdotool"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* renderer; // as stderr names it
    };
    const std::string gl21 = "MESA_GL_VERSION_OVERRIDE=2.1",
                      glsl120 = "MESA_GLSL_VERSION_OVERRIDE=120";
    const Case cases[] = {
        {"full", {}, "OpenGL 3"},
        {"gl21", {gl21, glsl120}, "OpenGL 2"},
        // A 3.0 context whose driver takes no GLSL 1.30: OpenGL 3's shaders fail to build.
        {"gl30_glsl120", {"MESA_GL_VERSION_OVERRIDE=3.0", glsl120}, "OpenGL 2"},
        {"forced_opengl2", {"VELMORA_RENDERER=opengl2"}, "OpenGL 2"},
        {"forced_opengl3", {"VELMORA_RENDERER=opengl3"}, "OpenGL 3"},
    };
    // Where "＋ 新增" is drawn, from the same frame headless.
    ImVec2 add_button;
    {
        session::AppState state = session::AppState::from_config(config::AppConfig{});
        app::testing::UiHarness ui({1040, 720});
        ui.set_frame([&] { app::frame(state); });
        ui.run_frames(2);
        ASSERT_NE(ui.find("＋ 新增"), nullptr);
        add_button = ui.find("＋ 新增")->center();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(display.name(), c.env);
        std::string seen;
        const std::string id = wait_for_window(display.name(), *program.child, program.home, seen);
        ASSERT_FALSE(id.empty()) << seen << "; stderr: " << program.stderr_text();
        const auto shot = artifacts_dir() / (std::string("renderer_") + c.name + ".png");
        EXPECT_TRUE(wait_until(
            [&] {
                return take_picture(display.name(), id, shot, program.home) &&
                       describe(shot, program.home) == "1040 720 1";
            },
            10000ms))
            << describe(shot, program.home) << "; stderr: " << program.stderr_text();
        EXPECT_NE(program.stderr_text().find(std::string("renderer ") + c.renderer + " ("),
                  std::string::npos)
            << program.stderr_text();
        // Input works and what it changes is drawn: a second tab.
        ASSERT_TRUE(click_in_window(display.name(), id, static_cast<int>(add_button.x),
                                    static_cast<int>(add_button.y), program.home));
        const auto clicked = artifacts_dir() / (std::string("renderer_") + c.name + "_clicked.png");
        EXPECT_TRUE(wait_until(
            [&] {
                return take_picture(display.name(), id, clicked, program.home) &&
                       differing_pixels(shot, clicked, program.home) > 0;
            },
            10000ms))
            << "the picture did not change after the click";
        EXPECT_EQ(program.x11(display.name(), "close", id).first, 0);
        EXPECT_EQ(program.child->wait(10000ms), 0) << program.stderr_text();
    }
}

// With no renderer that can start, the user reads why in a message window; when the user
// closes it the program ends with status 1, and stderr has the reasons too.
TEST(Renderers, WhenNoneStartsAMessageWindowSaysWhyAndTheStatusIsOne) {
    for (const char* p : {"Xvfb", "import", "identify"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    VirtualDisplay plain;
    VirtualDisplay no_opengl("1280x900x24", {"-extension", "GLX"});
    ASSERT_FALSE(plain.name().empty()) << "Xvfb did not start";
    ASSERT_FALSE(no_opengl.name().empty()) << "Xvfb without GLX did not start";
    struct Case {
        const char* name;
        const VirtualDisplay* display;
        std::vector<std::string> env;
        std::vector<std::string> reasons; // on stderr
    };
    const Case cases[] = {
        {"no_glx", &no_opengl, {}, {"Error: ", "OpenGL 3: GLX", "OpenGL 2: GLX"}},
        {"forced_unknown",
         &plain,
         {"VELMORA_RENDERER=d3d11"},
         {"Error: ", "VELMORA_RENDERER=d3d11 names no renderer of this build (it has: opengl3, "
                     "opengl2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string display = c.display->name();
        Program program(display, c.env);
        std::string seen;
        const std::string id = wait_for_window(display, *program.child, program.home, seen);
        ASSERT_FALSE(id.empty()) << seen << "; stderr: " << program.stderr_text();
        // The message, not an empty window: a light dialog with dark text.
        const auto shot = artifacts_dir() / (std::string("renderer_failure_") + c.name + ".png");
        EXPECT_TRUE(wait_until(
            [&] {
                return take_picture(display, id, shot, program.home) &&
                       describe(shot, program.home).ends_with(" 1");
            },
            10000ms))
            << describe(shot, program.home);
        EXPECT_TRUE(program.child->running()) << "it waits for the user to read the message";
        for (const std::string& r : c.reasons)
            EXPECT_NE(program.stderr_text().find(r), std::string::npos)
                << r << " in: " << program.stderr_text();
        EXPECT_EQ(program.x11(display, "close", id).first, 0);
        EXPECT_EQ(program.child->wait(10000ms), 1) << program.stderr_text();
    }
}

TEST(Renderers, TheMessageNamesWhatFailedAndWhatIsNeededInBothLanguages) {
    const std::string text =
        app::startup_failure_text({"OpenGL 3: GLX: GLX extension not found", "OpenGL 2: x"});
    for (const char* part : {"无法打开窗口", "OpenGL 2.0", "显卡驱动", "cannot open its window",
                             "graphics driver", "系统的说明 / What the system said:",
                             "\n- OpenGL 3: GLX: GLX extension not found\n- OpenGL 2: x"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

} // namespace
} // namespace velmora::test
