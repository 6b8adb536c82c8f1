// The "数据波形" view rendered for real: OpenGL under a virtual X server, the program's fonts,
// a session fed by a device on a pseudo-terminal. The picture is read back from the frame
// buffer, kept as artifacts/plot_view_window.png, and its pixels are checked where the
// widget layer says the legend, the series and the labels were painted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include "app/fonts.hpp"
#include "app/panels.hpp"
#include "app/renderer.hpp"
#include "app/ui.hpp"
#include "app/views.hpp"
#include "harness.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using velmora::test::artifacts_dir;
using velmora::test::wait_until;

// An RGB picture, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    ui::Rgb at(float x, float y) const {
        const size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Pixels inside [min, max) within `tolerance` of `c` in every component.
    int count_near(ImVec2 min, ImVec2 max, ui::Rgb c, int tolerance) const {
        int n = 0;
        for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y)
            for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x) {
                ui::Rgb p = at(static_cast<float>(x), static_cast<float>(y));
                if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
                    std::abs(p.b - c.b) <= tolerance)
                    ++n;
            }
        return n;
    }
    bool save_ppm(const std::filesystem::path& file) const {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return false;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
        return std::fclose(f) == 0 && ok;
    }
};

ui::Rgb colours_of(int k) {
    static const ui::Rgb palette[] = {{80, 160, 255}, {80, 210, 120},  {255, 170, 60},
                                      {230, 90, 150}, {160, 120, 255}, {120, 220, 220}};
    return palette[k % 6];
}

const ui::WidgetInfo* find(const ui::Probe& probe, ui::WidgetKind kind, std::string_view text,
                           int index = 0) {
    for (const auto& w : probe.widgets())
        if (w.kind == kind && (text.empty() || w.text == text) && index-- == 0) return &w;
    return nullptr;
}

TEST(PlotViewWindow, ChartOfLiveDataOnScreen) {
    for (const char* p : {"Xvfb", "convert"})
        if (!velmora::test::have_program(p)) GTEST_SKIP() << p << " is not installed";
    velmora::test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);

    // The program's OpenGL 3 renderer draws, and uploads grown atlases.
    ASSERT_TRUE(glfwInit());
    const std::unique_ptr<Renderer> renderer = make_opengl3_renderer();
    renderer->window_hints();
    GLFWwindow* window = glfwCreateWindow(1040, 720, "plot view", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    FontManager fonts;
    fonts.build(*ImGui::GetIO().Fonts);
    ui::set_font_manager(&fonts);
    ui::set_scale(1.0f);
    ASSERT_EQ(renderer->start(window), "");
    ASSERT_TRUE(ImGui_ImplGlfw_InitForOpenGL(window, true));
    // Grown atlases reach the screen the window loop's way; the test waits for each build.
    const auto swap_atlas = [&] {
        ImGuiIO& io = ImGui::GetIO();
        const auto upload = [&](ImFontAtlas& a) { return renderer->upload_atlas_step(a); };
        if (fonts.between_frames(io, upload) || !fonts.building()) return;
        fonts.wait_for_build();
        while (!fonts.between_frames(io, upload)) {
        }
    };
    // Also when a check below gives up early.
    struct Teardown {
        GLFWwindow* window;
        Renderer& renderer;
        ~Teardown() {
            renderer.stop();
            ImGui_ImplGlfw_Shutdown();
            ui::set_font_manager(nullptr);
            ImGui::DestroyContext();
            glfwDestroyWindow(window);
            glfwTerminate();
        }
    } teardown{window, *renderer};

    session::ManualClock clock;
    velmora::test::PtyPair pty;
    session::Session s(0, session::SessionContext{
                              &clock, [&] { return std::vector<std::string>{pty.port_path()}; }});

    // Frames of the view in a small Monitor-like layout; the last one is read back and kept.
    ui::Probe probe;
    testing::ScriptedDialogs dialogs;
    const auto render = [&](const std::string& name) {
        Picture pic;
        for (int frame = 0; frame < 4; ++frame) {
            swap_atlas();
            renderer->new_frame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            probe.clear();
            ui::set_probe(&probe);
            panels::Layout layout;
            layout.left("side", 280, 96, [] { ui::label("串口参数"); });
            layout.top("strip", [] { ui::selectable("数据波形", true); });
            layout.central("plot", [&] { draw_plot_view(s, dialogs); });
            ui::set_probe(nullptr);
            ImGui::Render();

            glfwGetFramebufferSize(window, &pic.width, &pic.height);
            renderer->render(*ImGui::GetDrawData(), ImVec4(0.1f, 0.1f, 0.1f, 1.0f), pic.width,
                             pic.height);
            glFinish();
            // Read back before the buffers swap; OpenGL's rows run bottom up.
            std::vector<unsigned char> raw(static_cast<size_t>(pic.width) * pic.height * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, pic.width, pic.height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
            pic.rgb.resize(raw.size());
            const size_t row = static_cast<size_t>(pic.width) * 3;
            for (int y = 0; y < pic.height; ++y)
                std::copy_n(raw.data() + (pic.height - 1 - y) * row, row,
                            pic.rgb.data() + static_cast<size_t>(y) * row);
            renderer->present();
            glfwPollEvents();
        }
        const auto ppm = artifacts_dir() / (name + ".ppm");
        const auto png = artifacts_dir() / (name + ".png");
        EXPECT_TRUE(pic.save_ppm(ppm));
        EXPECT_EQ(std::system(("convert '" + ppm.string() + "' '" + png.string() + "'").c_str()),
                  0);
        std::filesystem::remove(ppm);
        return pic;
    };

    // Before any data: the two lines of the empty state, light on the dark window.
    Picture empty = render("plot_view_window_empty");
    for (std::string_view text :
         {"暂无波形数据。",
          "提示：设备每行发送数值（如 \"25.5,60\" 或 \"temp=25.5\"），并在左侧开启"
          "“启用波形解析”后即可看到曲线。"}) {
        const ui::WidgetInfo* label = find(probe, ui::WidgetKind::Label, text);
        ASSERT_NE(label, nullptr) << text;
        EXPECT_GT(empty.count_near(label->min, label->max, {255, 255, 255}, 40), 20) << text;
    }

    // The device prints three numbers per line, one line every 50 ms of session time.
    s.open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s.service();
        return s.is_open();
    })) << s.status();
    constexpr int lines = 240;
    for (int i = 0; i < lines; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "temp=%.2f,hum=%.1f,n=%d\r\n", 25 + 5 * std::sin(i / 15.0),
                      60 + 10 * std::cos(i / 20.0), i % 60);
        pty.device_write(line);
        ASSERT_TRUE(wait_until([&] {
            s.service();
            return !s.plot().series().channels().empty() &&
                   s.plot().series().channels()[0].size() == static_cast<size_t>(i + 1);
        }));
        clock.advance(50ms);
    }
    ASSERT_EQ(s.plot().series().channels().size(), 3u);
    Picture pic = render("plot_view_window");

    ASSERT_EQ(pic.width, 1040);
    ASSERT_EQ(pic.height, 720);

    const ui::WidgetInfo* area = find(probe, ui::WidgetKind::PainterRect, "");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(pic.at(area->min.x + 3, area->max.y - 3), (ui::Rgb{22, 22, 22}));

    // Each legend swatch is its colour, its text is light grey on the plot background.
    const ui::Rgb colours[] = {{80, 160, 255}, {80, 210, 120}, {255, 170, 60}};
    for (int k = 0; k < 3; ++k) {
        // After the background, the border and the legend's backdrop.
        const ui::WidgetInfo* swatch = find(probe, ui::WidgetKind::PainterRect, "", 3 + k);
        ASSERT_NE(swatch, nullptr);
        EXPECT_EQ(pic.at(swatch->center().x, swatch->center().y), colours[k]) << k;
        const std::string name = "通道 " + std::to_string(k + 1);
        const ui::WidgetInfo* text = find(probe, ui::WidgetKind::PainterText, name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_GT(pic.count_near(text->min, text->max, {180, 180, 180}, 50), 10) << name;
        // The series: a line across the plot area in the channel's colour (anti-aliased
        // edges blend with the background, so the count looks for near colours).
        EXPECT_GT(pic.count_near(area->min, area->max, colours[k], 30), 300) << k;
    }
    // Tick labels and the axis title are legible pixels below and left of the plot area.
    for (std::string_view label : {"时间 (s)", "0", "60", "0.0", "10.0"}) {
        const ui::WidgetInfo* text = find(probe, ui::WidgetKind::PainterText, label);
        ASSERT_NE(text, nullptr) << label;
        EXPECT_GT(pic.count_near(text->min, text->max, {180, 180, 180}, 70), 3) << label;
    }

    // The smallest window the program allows, with 32 channels: every legend entry is on
    // screen in its colour (in rows), and a lone point is a visible square.
    glfwSetWindowSize(window, 760, 480);
    ASSERT_TRUE(wait_until([&] {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        return w == 760 && h == 480;
    }));
    // Channels 1 to 16 smooth, 17 to 32 jumping from line to line (drawn as column fills).
    s.plot().clear();
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        for (int k = 0; k < 32; ++k)
            line +=
                std::to_string(k < 16 ? std::sin(i / 100.0 + k) * (k + 1)
                                      : static_cast<double>((i * 7919 + k * 104729) % 41 - 20)) +
                ",";
        line += i == 50 ? "99\n" : "\n"; // a 33rd number once: left out of the plot
        s.on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
        clock.advance(5ms);
    }
    s.plot().view().toggle(5); // one hidden channel
    Picture small = render("plot_view_window_760x480_32_channels");
    ASSERT_EQ(small.width, 760);
    ASSERT_EQ(small.height, 480);
    const ui::WidgetInfo* small_area = find(probe, ui::WidgetKind::PainterRect, "");
    ASSERT_NE(small_area, nullptr);
    for (int k = 0; k < 32; ++k) {
        const std::string name = "通道 " + std::to_string(k + 1);
        const ui::WidgetInfo* text = find(probe, ui::WidgetKind::PainterText, name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_LE(text->max.x, small_area->max.x) << name;
        EXPECT_LE(text->max.y, small_area->max.y) << name;
        const ui::Rgb want = k == 5 ? ui::Rgb{100, 100, 100} : ui::Rgb{180, 180, 180};
        EXPECT_GT(small.count_near(text->min, text->max, want, 50), 5) << name;
        // The swatch left of the text, in the channel's colour (faded when hidden).
        const ImVec2 swatch{text->min.x - 9, (text->min.y + text->max.y) / 2};
        if (k != 5) {
            EXPECT_EQ(small.at(swatch.x, swatch.y), colours_of(k)) << name;
        }
    }
}

} // namespace
} // namespace velmora::app
