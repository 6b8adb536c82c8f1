// The real executable under a virtual X server with two sessions on pseudo-terminals, one in
// each mode: the ports are opened with clicks through the window system, the devices send
// text, and a picture of each mode is kept under artifacts/ for a person to look at. Also the
// native save dialog, answered with keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/file_dialogs.hpp"
#include "program_window.hpp"

namespace velmora::test {
namespace {

TEST(WindowShots, BothModesWithDataOnTheirPorts) {
    if (auto m = missing_tool({"Xvfb", "import", "compare", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    PtyPair monitor_port, debug_port;

    config::AppConfig cfg;
    cfg.sessions.resize(2);
    cfg.sessions[0].port = monitor_port.port_path();
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[1].port = debug_port.port_path();
    cfg.sessions[1].mode = config::SessionMode::Debug;
    ASSERT_TRUE(save_config_in(home, cfg));

    // Where the buttons are.
    ImVec2 open_button, second_tab, monitor_display, debug_display, plot_tab, log_tab;
    {
        HeadlessWindow w(cfg);
        session::AppState& state = w.state;
        app::testing::UiHarness& ui = w.ui;
        ASSERT_NE(ui.find("打开串口"), nullptr);
        open_button = ui.find("打开串口")->center();
        monitor_display = ui.find("显示选项")->center();
        ASSERT_NE(ui.find("数据波形"), nullptr);
        plot_tab = ui.find("数据波形")->center();
        log_tab = ui.find("接收/日志")->center();
        // As the tab reads once its port is open.
        state.sessions[0]->apply(serial::OpenedEvent{state.sessions[0]->time_base()});
        ui.run_frames(2);
        ASSERT_NE(ui.find(debug_port.port_path() + " ○"), nullptr);
        second_tab = ui.find(debug_port.port_path() + " ○")->center();
        state.sessions[0]->apply(serial::ClosedEvent{});
        ASSERT_TRUE(ui.click(debug_port.port_path() + " ○"));
        debug_display = ui.find("接收显示")->center();
    }

    ProgramWindow window(display, home);
    ASSERT_FALSE(window.id().empty()) << window.seen();

    auto take = [&](const std::filesystem::path& file) { return window.take(file); };
    auto differ = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        return std::atoi(run_capture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1",
                                      a.string(), b.string()},
                                     home)
                             .second.c_str()) > 0;
    };
    auto click = [&](ImVec2 at) { return window.click(at); };
    // Takes pictures until one differs from `before` (the program has drawn the change).
    auto wait_for_change = [&](const std::filesystem::path& before,
                               const std::filesystem::path& after) {
        if (!wait_until([&] { return take(after) && differ(before, after); }, 10000ms))
            return false;
        // Whatever else belongs to the change (the rest of the lines) comes in the frames
        // that follow; the kept picture is taken after them.
        std::this_thread::sleep_for(500ms);
        return take(after);
    };

    auto closed = home / "closed.png";
    ASSERT_TRUE(wait_until([&] { return take(closed); }, 10000ms));
    ASSERT_TRUE(click(monitor_display));
    ASSERT_TRUE(click(open_button));
    auto opened = home / "opened.png";
    ASSERT_TRUE(wait_for_change(closed, opened)) << "the port did not open";
    monitor_port.device_write("温度=25.5,湿度=60\r\n");
    monitor_port.device_write("设备状态：正常 OK\r\n");
    monitor_port.device_write(std::string("\x01\x02 raw \xFF bytes\r\n"));
    auto monitor_shot = artifacts_dir() / "app_monitor_mode.png";
    ASSERT_TRUE(wait_for_change(opened, monitor_shot)) << "the data did not show";

    // The plot of what the device prints: two channels over a few seconds of lines.
    ASSERT_TRUE(click(plot_tab));
    for (int i = 0; i < 60; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f,%.1f\r\n", 25 + 5 * std::sin(i / 6.0),
                      55 + 0.4 * (i % 20));
        monitor_port.device_write(std::string(line));
        std::this_thread::sleep_for(20ms);
    }
    auto plot_shot = artifacts_dir() / "app_plot_view.png";
    ASSERT_TRUE(wait_for_change(monitor_shot, plot_shot)) << "the plot did not show";
    ASSERT_TRUE(click(log_tab));

    ASSERT_TRUE(click(second_tab));
    auto debug_closed = home / "debug_closed.png";
    ASSERT_TRUE(wait_for_change(monitor_shot, debug_closed));
    ASSERT_TRUE(click(debug_display));
    ASSERT_TRUE(click(open_button));
    auto debug_opened = home / "debug_opened.png";
    ASSERT_TRUE(wait_for_change(debug_closed, debug_opened)) << "the second port did not open";
    debug_port.device_write("第 1 行: temp=21.0\r\n第 2 行: temp=21.5\r\n第 3 行：完成\r\n");
    auto debug_shot = artifacts_dir() / "app_debug_mode.png";
    ASSERT_TRUE(wait_for_change(debug_opened, debug_shot)) << "the lines did not show";

    EXPECT_EQ(window.close(), 0);
    EXPECT_EQ(window.program().wait(10000ms), 0);
}

// Keyboard use of the real window (no window manager: keys go to the window under the
// pointer): from the quick command's content field Tab reaches "HEX" and Space ticks it, Tab
// reaches "添加" and Space adds the command, which the window saves when it is closed. At the
// start size and at the minimum size; a picture of each with "HEX" reached and ticked is kept
// under artifacts/.
TEST(WindowKeys, TabAndSpaceAddAQuickCommand) {
    if (auto m = missing_tool({"Xvfb", "import", "compare", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    struct Case {
        int width, height;
    } cases[] = {{1040, 720}, {760, 480}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        VirtualDisplay display;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        const std::string d = "DISPLAY=" + display.name();
        TempDir home;
        config::AppConfig cfg;
        cfg.sessions.resize(1);
        cfg.sessions[0].mode = config::SessionMode::Debug;
        ASSERT_TRUE(save_config_in(home, cfg));

        // Where things are, at this size.
        ImVec2 section, field;
        app::ui::WidgetInfo hex, add;
        {
            HeadlessWindow w(cfg, {float(c.width), float(c.height)});
            app::testing::UiHarness& ui = w.ui;
            ASSERT_NE(ui.find("快捷指令"), nullptr);
            section = ui.find("快捷指令")->center();
            ASSERT_TRUE(ui.click("快捷指令"));
            ASSERT_NE(ui.find_id("new_cmd_data"), nullptr);
            ASSERT_NE(ui.find_id("new_cmd_hex"), nullptr);
            ASSERT_NE(ui.find_id("new_cmd"), nullptr);
            field = ui.find_id("new_cmd_data")->center();
            hex = *ui.find_id("new_cmd_hex");
            add = *ui.find_id("new_cmd");
        }

        ProgramWindow window(display, home);
        auto probe = [&](const std::string& cmd, const std::string& arg) {
            return run_capture({"env", d, VELMORA_X11_PROBE, cmd, arg}, home);
        };
        const std::string& id = window.id();
        ASSERT_FALSE(id.empty()) << window.seen();
        if (c.width != 1040) {
            ASSERT_EQ(run_capture({"env", d, "xdotool", "windowsize", id, std::to_string(c.width),
                                   std::to_string(c.height)},
                                  home)
                          .first,
                      0);
        }
        const std::string geometry =
            std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
        ASSERT_TRUE(wait_until([&] { return probe("geometry", id).second == geometry; }, 5000ms));

        auto take = [&](const std::filesystem::path& file) { return window.take(file); };
        // Whether the two pictures differ in the part around `w` (all of them: no widget).
        auto differ = [&](const std::filesystem::path& a, const std::filesystem::path& b,
                          const app::ui::WidgetInfo* w) {
            std::string part;
            if (w) {
                const int x = std::max(0, int(w->min.x) - 6), y = std::max(0, int(w->min.y) - 6);
                char geometry[64];
                std::snprintf(geometry, sizeof geometry, "[%dx%d+%d+%d]", int(w->max.x) + 6 - x,
                              int(w->max.y) + 6 - y, x, y);
                part = geometry;
            }
            return std::atoi(run_capture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1",
                                          a.string() + part, b.string() + part},
                                         home)
                                 .second.c_str()) > 0;
        };
        auto click = [&](ImVec2 at) { return window.click(at); };
        const auto before = home / "before.png";
        // Does `act` until the picture changes around `w` (the window has taken it). A key is
        // seen only when a frame starts while it is held, so it is held for a few frames and,
        // lost in a stall of a loaded machine, given again.
        auto until_changed = [&](const std::function<bool()>& act, const app::ui::WidgetInfo* w,
                                 const std::filesystem::path& after) {
            if (!wait_until([&] { return take(before); }, 10000ms)) return false;
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (!act()) return false;
                if (wait_until([&] { return take(after) && differ(before, after, w); }, 5000ms))
                    return true;
            }
            return false;
        };
        auto key = [&](const char* name) {
            return [&, name] {
                return run_capture(
                           {"env", d, "xdotool", "keydown", name, "sleep", "0.15", "keyup", name},
                           home)
                           .first == 0;
            };
        };

        const auto step = home / "step.png";
        ASSERT_TRUE(until_changed([&] { return click(section); }, nullptr, step))
            << "the section did not open";
        ASSERT_TRUE(click(field));
        ASSERT_EQ(run_capture({"env", d, "xdotool", "type", "--delay", "40", "AT+GMR"}, home).first,
                  0);
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(until_changed(key("Tab"), &hex, step)) << "Tab did not reach HEX";
        const auto shot = artifacts_dir() / ("app_keyboard_hex_" + size + ".png");
        ASSERT_TRUE(until_changed(key("space"), &hex, shot)) << "Space did not tick HEX";
        ASSERT_TRUE(until_changed(key("Tab"), &add, step)) << "Tab did not reach 添加";
        ASSERT_TRUE(until_changed(key("space"), nullptr, step)) << "Space did not press 添加";

        EXPECT_EQ(window.close(), 0);
        EXPECT_EQ(window.program().wait(10000ms), 0);
        const config::AppConfig saved = config::load_config(appdata_in(home)).config;
        ASSERT_EQ(saved.sessions.size(), 1u);
        EXPECT_EQ(saved.sessions[0].quick,
                  (std::vector<config::QuickCmd>{{"AT+GMR", "AT+GMR", true}}));
    }
}

// GTK's chooser: shown with the suggested name, Escape cancels, Enter takes the suggested name
// in the start folder. The keys go to the window under the pointer (no window manager).
TEST(NativeDialogs, SaveDialogReturnsTheChoiceOrNothing) {
    if (auto m = missing_tool({"Xvfb", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    show_dialogs_on(display, home);

    auto answer_with = [&](const char* key) { return answer_dialog_with(display, home, key); };
    const app::FileFilter filters[] = {{"文本", {"*.txt"}}, {"所有文件", {"*"}}};

    std::thread escape = answer_with("Escape");
    auto cancelled = app::native_dialogs().save_file("serial_log.txt", filters);
    escape.join();
    EXPECT_EQ(cancelled, std::nullopt);

    std::thread enter = answer_with("Return");
    auto chosen = app::native_dialogs().save_file("serial_log.txt", filters);
    enter.join();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->filename(), "serial_log.txt");
}

} // namespace
} // namespace velmora::test
