// The Windows build's real executable under Wine, on a virtual X server of its own, used the
// way a user uses it: its window with its title and its painted interface, "刷新" and the
// port list with COM5 in it, the port opened by clicks, a line from the device seen in the
// window, text typed into the send box reaching the device, the simulated device's lines
// drawn in the plot, and the window manager's close ending the program with status 0 after
// it wrote its configuration under %APPDATA%\VelmoraSerialTool.
//
// Run by scripts/test-windows.sh, which builds the executable and prepares the Wine prefix
// (COM5 mapped to a device path); not a test of this build's ctest. The test stands a
// pseudo-terminal behind COM5's path and plays the device itself. Where to click comes from
// the same frame drawn headless at the window's size, with the port list Wine offers.
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/frame.hpp"
#include "app/main_panels.hpp"
#include "config/json_io.hpp"
#include "harness.hpp"
#include "plot/chart.hpp"
#include "session/app_state.hpp"
#include "sim_port/sim_port.hpp"
#include "term/terminal.hpp"
#include "test_support.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What scripts/test-windows.sh hands over.
struct WineSetup {
    std::string wine = env_text("VELMORA_WINE");
    std::string wineserver = env_text("VELMORA_WINESERVER");
    std::string exe = env_text("VELMORA_WINE_EXE");
    std::string prefix = env_text("WINEPREFIX");
    std::string com5 = env_text("VELMORA_WINE_COM5_DEVICE"); // the path COM5 opens
    bool complete() const {
        return !wine.empty() && !wineserver.empty() && !exe.empty() && !prefix.empty() &&
               !com5.empty();
    }
};

// Where the controls are, from the frame drawn headless.
struct Layout {
    ImVec2 refresh, port_combo, com5_entry, sim_entry, open_button, send_box, send_button, plot_tab;
    ImVec2 counters_min, counters_max; // "RX 0  |  TX 0"
    ImVec2 log_min;                    // the log area runs from here to the window's corner
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

class WineWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setup_ = std::make_unique<WineSetup>();
        if (!setup_->complete()) return;
        for (const char* p : {"Xvfb", "import", "convert", "compare", "identify", "xdotool"})
            if (!have_program(p)) return;
        display_ = std::make_unique<VirtualDisplay>();
        if (display_->name().empty()) return;
        dir_ = std::make_unique<TempDir>();
        // Wine's graphics driver follows the display its server's first programs saw: a server
        // started without one (the library tests run without a display) makes every window
        // fail. One server on this display for the whole suite, and every Wine program of the
        // suite started on it.
        run_capture({setup_->wineserver, "-k"}, *dir_);
        run_capture({setup_->wineserver, "-w"}, *dir_, 30000ms);
        run_capture(on_display({setup_->wineserver, "-p"}), *dir_);
        ports_ = wine_ports();
        appdata_ = appdata_folder();
        ready_ = !ports_.empty() && !appdata_.empty();
    }
    static void TearDownTestSuite() {
        if (dir_) run_capture({setup_->wineserver, "-k"}, *dir_);
        dir_.reset();
        display_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(setup_->complete())
            << "run by scripts/test-windows.sh (VELMORA_WINE, VELMORA_WINESERVER, "
               "VELMORA_WINE_EXE, WINEPREFIX and VELMORA_WINE_COM5_DEVICE)";
        ASSERT_TRUE(display_ && !display_->name().empty())
            << "needs Xvfb, ImageMagick and xdotool (./setup.sh)";
        ASSERT_TRUE(ready_) << "Wine listed no serial ports or no %APPDATA%: ports "
                            << ports_.size() << ", APPDATA " << appdata_;
        // A fresh configuration folder: the program starts as on a new machine.
        fs::remove_all(appdata_ / "VelmoraSerialTool");
    }

    // `argv` run with DISPLAY set to the suite's display.
    static std::vector<std::string> on_display(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"env", "DISPLAY=" + display_->name()});
        return argv;
    }

    // The COM names the program lists: the data of HARDWARE\DEVICEMAP\SERIALCOMM, in the
    // registry's order.
    static std::vector<std::string> wine_ports() {
        auto [rc, out] = run_capture(
            on_display({setup_->wine, "reg", "query", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"}),
            *dir_, 60000ms);
        std::vector<std::string> names;
        if (rc != 0) return names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, type, data;
            if (words >> name >> type >> data && type == "REG_SZ") names.push_back(trimmed(data));
        }
        return names;
    }

    // %APPDATA% of the prefix's user as a Unix path (C:\... is the prefix's dosdevices/c:).
    static fs::path appdata_folder() {
        auto [rc, out] = run_capture(on_display({setup_->wine, "cmd", "/c", "echo", "%APPDATA%"}),
                                     *dir_, 60000ms);
        std::string win = trimmed(out);
        if (rc != 0 || win.size() < 3 || win[1] != ':') return {};
        std::string rest = win.substr(3);
        for (char& c : rest)
            if (c == '\\') c = '/';
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(win[0])));
        return fs::path(setup_->prefix) / "dosdevices" / (std::string(1, drive) + ":") / rest;
    }

    Layout layout(ImVec2 size, float scale = 1.0f) {
        session::SessionContext ctx;
        ctx.list_ports = [] { return ports_; };
        session::AppState state = session::AppState::from_config(config::AppConfig{}, ctx);
        app::testing::UiHarness ui(size);
        ui.set_content_scale(scale);
        app::testing::ScriptedDialogs dialogs;
        ui.set_frame([&] { app::frame(state, dialogs); });
        ui.run_frames(2);
        Layout l;
        auto at = [&](const app::ui::WidgetInfo* w, const char* what) {
            EXPECT_NE(w, nullptr) << what << " is not drawn";
            return w ? w->center() : ImVec2{};
        };
        l.refresh = at(ui.find("刷新"), "刷新");
        l.open_button = at(ui.find("打开串口"), "打开串口");
        l.send_box = at(ui.find_id("##send_text"), "the send box");
        l.send_button = at(ui.find("发送"), "发送");
        l.plot_tab = at(ui.find("数据波形"), "数据波形");
        l.port_combo = at(ui.find_id("##port_cb"), "the port combo");
        if (const app::ui::WidgetInfo* c = ui.find(app::byte_counters(state.active_session()))) {
            l.counters_min = c->min;
            l.counters_max = c->max;
        }
        if (const app::ui::WidgetInfo* t = ui.find("接收/日志"))
            l.log_min = {t->min.x, t->max.y + 4};
        EXPECT_GT(l.counters_max.x, l.counters_min.x) << "no byte counters drawn";
        EXPECT_TRUE(ui.click_id("##port_cb"));
        l.com5_entry = at(ui.find("COM5"), "COM5 in the port list");
        l.sim_entry = at(ui.find(app::sim_port_label()), "the simulated device's entry");
        return l;
    }

    // --- The program and its window
    // Starts the program with `env` ("NAME=value" each) added to its environment.
    void start(const std::vector<std::string>& env = {},
               const std::vector<std::string>& args = {}) {
        const fs::path err = *dir_ / "wine-stderr.txt";
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started_ = std::chrono::steady_clock::now();
        std::vector<std::string> argv = on_display({});
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), {setup_->wine, setup_->exe});
        argv.insert(argv.end(), args.begin(), args.end());
        program_ = std::make_unique<Child>(argv, -1, -1, dir_->path(), fd);
        ::close(fd);
    }
    std::string wine_stderr() { return read_file(*dir_ / "wine-stderr.txt"); }
    // The display scale Windows programs get: HKCU\Control Panel\Desktop\LogPixels.
    bool set_log_pixels(int dpi) {
        return run_capture(
                   on_display({setup_->wine, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                               "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"}),
                   *dir_, 60000ms)
                   .first == 0;
    }

    std::string x11(const std::string& cmd, const std::string& arg) {
        auto [rc, out] =
            run_capture({"env", "DISPLAY=" + display_->name(), VELMORA_X11_PROBE, cmd, arg}, *dir_);
        return rc == 0 ? trimmed(out) : std::string();
    }

    // What the test saw, for a failure message: the program's state, Wine's messages and the
    // last picture, kept under artifacts/.
    std::string seen() {
        std::string text =
            "program running: " + std::string(program_ && program_->running() ? "yes" : "no");
        text += "; Wine's standard error: " + read_file(*dir_ / "wine-stderr.txt");
        if (fs::exists(last_)) {
            const fs::path kept = artifacts_dir() / "wine_window_last_seen.png";
            fs::copy_file(last_, kept, fs::copy_options::overwrite_existing);
            text += "; last picture: " + kept.string();
        }
        return text;
    }

    bool take(const fs::path& file) {
        fs::remove(file);
        const bool ok =
            run_capture({"import", "-display", display_->name(), "-window", id_, file.string()},
                        *dir_)
                .first == 0;
        if (ok) last_ = file;
        return ok;
    }
    std::string picture(const std::string& name) { return (*dir_ / name).string(); }

    // Pixels that differ between two pictures, or between their parts at `min`..`max`.
    int differing(const std::string& a, const std::string& b, ImVec2 min = {}, ImVec2 max = {}) {
        if (max.x <= min.x)
            return std::atoi(
                run_capture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1", a, b},
                            *dir_)
                    .second.c_str());
        char crop[64];
        std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", static_cast<int>(max.x - min.x) + 2,
                      static_cast<int>(max.y - min.y) + 2, static_cast<int>(min.x) - 1,
                      static_cast<int>(min.y) - 1);
        return std::atoi(
            run_capture({"sh", "-c",
                         "convert \"$0\" -crop \"$2\" +repage \"$0.part.png\" && "
                         "convert \"$1\" -crop \"$2\" +repage \"$1.part.png\" && "
                         "compare -metric AE \"$0.part.png\" \"$1.part.png\" null: 2>&1",
                         a, b, crop},
                        *dir_)
                .second.c_str());
    }

    // Pixels of the picture within a few per cent of `c`.
    template <class Colour> int pixels_of(const std::string& file, Colour c) {
        char colour[32];
        std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
        auto [rc, out] = run_capture({"convert", file, "-fuzz", "8%", "-fill", "black", "+opaque",
                                      colour, "-fill", "white", "-opaque", colour, "-format",
                                      "%[fx:round(mean*w*h)]", "info:"},
                                     *dir_);
        return rc == 0 ? std::atoi(out.c_str()) : -1;
    }

    bool click(ImVec2 at) {
        return run_capture({"env", "DISPLAY=" + display_->name(), "xdotool", "mousemove",
                            "--window", id_, std::to_string(static_cast<int>(at.x)),
                            std::to_string(static_cast<int>(at.y)), "click", "1"},
                           *dir_)
                   .first == 0;
    }
    bool type(const std::string& text) {
        return run_capture(
                   {"env", "DISPLAY=" + display_->name(), "xdotool", "type", "--delay", "40", text},
                   *dir_)
                   .first == 0;
    }

    // Takes pictures into `after` until one differs from `before` (in `min`..`max` when
    // given): the program has drawn the change.
    bool wait_for_change(const std::string& before, const std::string& after,
                         std::chrono::milliseconds limit = 10000ms, ImVec2 min = {},
                         ImVec2 max = {}) {
        return wait_until([&] { return take(after) && differing(before, after, min, max) > 0; },
                          limit);
    }

    // The window is there with its title and paints the interface; returns the layout at the
    // window's size.
    Layout window_appears(float scale = 1.0f) {
        EXPECT_TRUE(wait_until(
            [&] {
                id_ = x11("find", "Velmora串口工具");
                return !id_.empty() || !program_->running();
            },
            60000ms));
        Layout l;
        if (id_.empty()) {
            ADD_FAILURE() << "no window titled Velmora串口工具; " << seen();
            return l;
        }
        const auto shown = std::chrono::steady_clock::now();
        // Painted: a picture of the window that is not one flat colour.
        const std::string first = picture("first.png");
        const bool painted = wait_until(
            [&] {
                return take(first) && trimmed(run_capture({"identify", "-format",
                                                           "%[fx:standard_deviation>0.02]", first},
                                                          *dir_)
                                                  .second) == "1";
            },
            30000ms);
        EXPECT_TRUE(painted) << "the window shows no interface; " << seen();
        const auto ms = [&](auto t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - started_).count();
        };
        std::printf("window after %lld ms, painted after %lld ms\n",
                    static_cast<long long>(ms(shown)),
                    static_cast<long long>(ms(std::chrono::steady_clock::now())));
        int w = 0, h = 0;
        std::istringstream(x11("geometry", id_)) >> w >> h;
        EXPECT_GT(w, 0) << "no geometry for window " << id_;
        l = layout({static_cast<float>(w), static_cast<float>(h)}, scale);
        // The first frames may still be learning glyphs; the layout is that of a settled frame.
        std::this_thread::sleep_for(1s);
        return l;
    }

    // Chooses an entry of the port list: the list is opened (seen as a change of the
    // picture) before the entry is clicked, so that a click the window missed never lands
    // on what lies beneath the list.
    bool choose_port(const Layout& l, ImVec2 entry, const std::string& label) {
        const std::string before = picture(label + "_before.png");
        const std::string listed = picture(label + "_listed.png");
        const std::string chosen = picture(label + "_chosen.png");
        if (!wait_until([&] { return take(before); }, 10000ms)) return false;
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            if (!click(l.port_combo)) return false;
            open = wait_for_change(before, listed, 5000ms);
        }
        if (!open) return false;
        std::this_thread::sleep_for(300ms); // the list's frame is complete
        take(listed);
        // The list stays open until the entry is taken, so a missed click can be given again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(entry)) return false;
            if (wait_for_change(listed, chosen, 5000ms)) return true;
        }
        return false;
    }

    // Clicks "打开串口" until the lamp turns green (a click a busy machine's window missed is
    // given again).
    bool open_port(const Layout& l) {
        const std::string shot = picture("opened.png");
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            if (!click(l.open_button)) return false;
            open = wait_until(
                [&] { return take(shot) && pixels_of(shot, app::lamp_open_color) > 20; }, 10000ms);
        }
        return open;
    }

    // The window manager's close: WM_DELETE_WINDOW, which the program handles by ending. The
    // configuration is written on the way out (and was not there before).
    void close_and_expect_clean_exit() {
        EXPECT_FALSE(fs::exists(appdata_ / "VelmoraSerialTool" / "config.json"));
        EXPECT_EQ(
            run_capture({"env", "DISPLAY=" + display_->name(), VELMORA_X11_PROBE, "close", id_},
                        *dir_)
                .first,
            0);
        EXPECT_EQ(program_->wait(30000ms), 0) << seen();
        EXPECT_TRUE(x11("find", "Velmora串口工具").empty()) << "the window is still there";
    }

    std::optional<config::AppConfig> saved_config() {
        const fs::path file = appdata_ / "VelmoraSerialTool" / "config.json";
        if (!fs::exists(file)) return std::nullopt;
        return config::read_config(read_file(file)).config;
    }

    static inline std::unique_ptr<WineSetup> setup_;
    static inline std::unique_ptr<VirtualDisplay> display_;
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::vector<std::string> ports_;
    static inline fs::path appdata_;
    static inline bool ready_ = false;

    std::unique_ptr<Child> program_;
    std::chrono::steady_clock::time_point started_;
    std::string id_;
    fs::path last_;
};

TEST_F(WineWindow, Com5OpensFromTheWindowExchangesDataAndTheCloseSavesTheConfiguration) {
    PtyPair device;
    fs::remove(setup_->com5);
    fs::create_symlink(device.port_path(), setup_->com5);
    ASSERT_NE(std::find(ports_.begin(), ports_.end(), "COM5"), ports_.end())
        << "Wine does not list COM5";

    start();
    const Layout l = window_appears();
    ASSERT_FALSE(id_.empty());
    ASSERT_FALSE(HasFailure());

    // "刷新", then COM5 from the list, then "打开串口".
    ASSERT_TRUE(click(l.refresh));
    ASSERT_TRUE(choose_port(l, l.com5_entry, "com5")) << "the port list did not open; " << seen();
    ASSERT_TRUE(open_port(l)) << "the port did not open; " << seen();

    // A line from the device: the counters change, and the log shows it.
    const std::string opened = picture("opened.png");
    const std::string received = picture("received.png");
    device.device_write("hello from the device 你好\r\n");
    EXPECT_TRUE(wait_for_change(opened, received, 10000ms, l.counters_min, l.counters_max))
        << "the counters did not change; " << seen();
    EXPECT_GT(differing(opened, received, l.log_min, {l.log_min.x + 500, l.log_min.y + 200}), 0)
        << "the log shows nothing new; " << seen();

    // Text typed into the send box and sent with "发送" reaches the device.
    const std::string typed = picture("typed.png");
    ASSERT_TRUE(click(l.send_box));
    ASSERT_TRUE(type("hello from wine 42"));
    EXPECT_TRUE(wait_for_change(received, typed, 10000ms))
        << "the typed text did not show; " << seen();
    std::string got;
    for (int attempt = 0; attempt < 3 && got.empty(); ++attempt) {
        ASSERT_TRUE(click(l.send_button));
        got = device.device_read(20, 5000ms);
    }
    EXPECT_EQ(got, "hello from wine 42\r\n") << seen();
    std::this_thread::sleep_for(500ms); // the counters of the send, for the kept picture
    take(artifacts_dir() / "wine_window_com5.png");

    close_and_expect_clean_exit();
    auto cfg = saved_config();
    ASSERT_TRUE(cfg.has_value()) << "no valid configuration under "
                                 << (appdata_ / "VelmoraSerialTool");
    ASSERT_EQ(cfg->sessions.size(), 1u);
    EXPECT_EQ(cfg->sessions[0].port, std::optional<std::string>("COM5"));
}

// The command line of the GUI program: started with its output redirected (as a script
// does), the help and the version go to standard output with status 0, and a bad option to
// standard error with the usage and status 2, before any window.
TEST_F(WineWindow, TheCommandLinePrintsToARedirectedOutputAndEndsBeforeAnyWindow) {
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv =
            on_display({"sh", "-c", "exec \"$@\" 2>&1", "sh", setup_->wine, setup_->exe});
        argv.insert(argv.end(), args.begin(), args.end());
        auto [rc, out] = run_capture(argv, *dir_, 60000ms);
        // Wine's own notes on standard error are not the program's.
        std::string own;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(":fixme:") == std::string::npos &&
                line.find(":err:") == std::string::npos)
                own += trimmed(line) + "\n";
        return std::make_pair(rc, own);
    };
    auto [help_rc, help] = run({"--help"});
    EXPECT_EQ(help_rc, 0) << help;
    EXPECT_EQ(help.rfind("Usage: velmora-serial [PORT] [--baud N] [--mode debug|monitor] "
                         "[--encoding NAME] [--log FILE] [--help] [--version]\n",
                         0),
              0u)
        << help;
    for (const char* option : {"  PORT  ", "  --baud N  ", "  --log FILE  ", "  --version  "})
        EXPECT_NE(help.find(option), std::string::npos) << option << " in " << help;
    auto [version_rc, version] = run({"--version"});
    EXPECT_EQ(version_rc, 0);
    EXPECT_EQ(version.rfind("velmora-serial ", 0), 0u) << version;
    EXPECT_NE(version.find("(Velmora串口工具)"), std::string::npos) << version;
    auto [bad_rc, bad] = run({"COM5", "--baud", "x"});
    EXPECT_EQ(bad_rc, 2) << bad;
    EXPECT_EQ(bad.rfind("velmora-serial: --baud: not a baud rate (1 to 4294967295): x\nUsage: ", 0),
              0u)
        << bad;
    auto [unknown_rc, unknown] = run({"--speed"});
    EXPECT_EQ(unknown_rc, 2) << unknown;
    EXPECT_EQ(unknown.rfind("velmora-serial: unknown option: --speed\n", 0), 0u) << unknown;
    EXPECT_TRUE(x11("find", "Velmora串口工具").empty()) << "no window opened";
    EXPECT_FALSE(fs::exists(appdata_ / "VelmoraSerialTool"));
}

// A port named on the command line is open when the window appears, at the baud rate given
// (the pseudo-terminal behind COM5 was set to it), in the mode given.
TEST_F(WineWindow, Com5NamedOnTheCommandLineIsOpenAtStartUp) {
    PtyPair device;
    fs::remove(setup_->com5);
    fs::create_symlink(device.port_path(), setup_->com5);
    start({}, {"COM5", "--baud", "9600", "--mode", "debug"});
    window_appears();
    ASSERT_FALSE(id_.empty());
    const std::string shot = picture("cli_open.png");
    EXPECT_TRUE(wait_until([&] { return take(shot) && pixels_of(shot, app::lamp_open_color) > 20; },
                           30000ms))
        << "the lamp did not turn green; " << seen();
    struct termios t {};
    ASSERT_EQ(tcgetattr(device.slave_fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    take(artifacts_dir() / "wine_window_command_line.png");

    close_and_expect_clean_exit();
    auto cfg = saved_config();
    ASSERT_TRUE(cfg.has_value());
    ASSERT_LT(cfg->active, cfg->sessions.size());
    const config::SessionConfig& shown = cfg->sessions[cfg->active];
    EXPECT_EQ(shown.port, std::optional<std::string>("COM5"));
    EXPECT_EQ(shown.baud, 9600u);
    EXPECT_EQ(shown.mode, config::SessionMode::Debug);
}

TEST_F(WineWindow, TheSimulatedDeviceOpensWithoutAnyPortAndItsLinesFillThePlot) {
    start();
    const Layout l = window_appears();
    ASSERT_FALSE(id_.empty());
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(choose_port(l, l.sim_entry, "sim")) << "the port list did not open; " << seen();
    ASSERT_TRUE(open_port(l)) << "the simulated device did not open; " << seen();
    ASSERT_TRUE(click(l.plot_tab));
    // The sensor lines: each of the three channels' colours covers a line across the chart.
    const std::string shot = (artifacts_dir() / "wine_window_sim_plot.png").string();
    EXPECT_TRUE(wait_until(
        [&] {
            if (!take(shot)) return false;
            for (std::size_t k = 0; k < 3; ++k)
                if (pixels_of(shot, plot::channel_colour(k)) < 200) return false;
            return true;
        },
        60000ms))
        << "three channels did not show; " << seen();
    std::this_thread::sleep_for(3s); // a longer stretch for the kept picture
    take(shot);

    close_and_expect_clean_exit();
    auto cfg = saved_config();
    ASSERT_TRUE(cfg.has_value());
    ASSERT_EQ(cfg->sessions.size(), 1u);
    EXPECT_EQ(cfg->sessions[0].port, std::optional<std::string>(sim_port::kSimulatedPortName));
    EXPECT_EQ(cfg->sessions[0].tab_str, "Plot");
}

// Each renderer draws the window where Wine offers it: Direct3D 11 forced, and with Mesa at
// OpenGL 2.1 (where Wine's Direct3D 11 has only feature level 9_3) the chain on its own ends
// at OpenGL 2, forced or not.
TEST_F(WineWindow, EachRendererDrawsTheWindowWhereWineHasIt) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* renderer; // as stderr names it
    };
    const std::string gl21 = "MESA_GL_VERSION_OVERRIDE=2.1",
                      glsl120 = "MESA_GLSL_VERSION_OVERRIDE=120";
    const Case cases[] = {
        {"d3d11", {"VELMORA_RENDERER=d3d11"}, "renderer Direct3D 11 ("},
        {"opengl3", {"VELMORA_RENDERER=opengl3"}, "renderer OpenGL 3 ("},
        {"gl21", {gl21, glsl120}, "renderer OpenGL 2 ("},
        {"gl21_opengl2", {gl21, glsl120, "VELMORA_RENDERER=opengl2"}, "renderer OpenGL 2 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(appdata_ / "VelmoraSerialTool");
        start(c.env);
        window_appears();
        ASSERT_FALSE(id_.empty());
        take(artifacts_dir() / (std::string("wine_renderer_") + c.name + ".png"));
        EXPECT_NE(wine_stderr().find(c.renderer), std::string::npos) << wine_stderr();
        close_and_expect_clean_exit();
    }
}

// With every renderer failing (Mesa at OpenGL 2.1 and Direct3D 11 forced: Wine's device
// stops at feature level 9_3, on the hardware and on WARP), a message box says why, and the
// program ends with status 1 once the user has closed it.
TEST_F(WineWindow, WhenNoRendererStartsAMessageBoxSaysWhyAndTheStatusIsOne) {
    start({"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120",
           "VELMORA_RENDERER=d3d11"});
    ASSERT_TRUE(wait_until(
        [&] {
            id_ = x11("find", "Velmora串口工具");
            return !id_.empty() || !program_->running();
        },
        60000ms));
    ASSERT_FALSE(id_.empty()) << "no message box; " << seen();
    const std::string box = (artifacts_dir() / "wine_renderer_failure.png").string();
    EXPECT_TRUE(wait_until(
        [&] {
            return take(box) &&
                   trimmed(run_capture(
                               {"identify", "-format", "%[fx:standard_deviation>0.02]", box}, *dir_)
                               .second) == "1";
        },
        30000ms))
        << "the message box shows nothing; " << seen();
    EXPECT_TRUE(program_->running()) << "it waits for the user to read the message";
    for (const char* reason : {"Error: ", "Direct3D 11: ", "Direct3D 11 (WARP): "})
        EXPECT_NE(wine_stderr().find(reason), std::string::npos)
            << reason << " in " << wine_stderr();
    EXPECT_EQ(x11("close", id_), "");
    EXPECT_EQ(program_->wait(30000ms), 1) << seen();
}

// At 150 % and 200 % display scale (LogPixels 144 and 192) on a 1280 x 900 screen the window
// starts whole inside the screen, and its text is as sharp as at 100 %: the byte counters, in
// the built-in pixel font, hold hardly more shades of grey than at 96.
TEST_F(WineWindow, AtLogPixels144And192TheWindowStartsInsideTheScreenWithSharpText) {
    struct Restore {
        std::function<void()> back;
        ~Restore() { back(); }
    } restore{[this] { set_log_pixels(96); }};
    int levels_at_96 = 0;
    for (int dpi : {96, 144, 192}) {
        SCOPED_TRACE(dpi);
        const float scale = static_cast<float>(dpi) / 96.0f;
        ASSERT_TRUE(set_log_pixels(dpi));
        fs::remove_all(appdata_ / "VelmoraSerialTool");
        start();
        const Layout l = window_appears(scale);
        ASSERT_FALSE(id_.empty());
        // The window's inner area, where it is on the screen.
        auto [rc, info] =
            run_capture({"xwininfo", "-display", display_->name(), "-id", id_}, *dir_);
        ASSERT_EQ(rc, 0);
        auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + name.size());
        };
        const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
        const int w = field("Width:"), h = field("Height:");
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, 1280) << info;
        EXPECT_LE(y + h, 900) << info;
        if (dpi > 96) {
            EXPECT_GT(w, 1040) << "the window did not grow with the scale";
        }
        const std::string shot =
            (artifacts_dir() / ("wine_window_" + std::to_string(dpi) + ".png")).string();
        ASSERT_TRUE(take(shot));
        char crop[64];
        std::snprintf(crop, sizeof crop, "%dx%d+%d+%d",
                      static_cast<int>(l.counters_max.x - l.counters_min.x),
                      static_cast<int>(l.counters_max.y - l.counters_min.y),
                      static_cast<int>(l.counters_min.x), static_cast<int>(l.counters_min.y));
        const int levels = std::atoi(
            run_capture({"sh", "-c",
                         "convert \"$0\" -crop \"$1\" +repage -colorspace gray -format %c "
                         "histogram:info:- | wc -l",
                         shot, crop},
                        *dir_)
                .second.c_str());
        ASSERT_GT(levels, 1) << "no text where the counters are drawn";
        if (dpi == 96) {
            levels_at_96 = levels;
        } else {
            EXPECT_LE(levels, levels_at_96 * 3 / 2)
                << levels << " shades of grey in the counters against " << levels_at_96 << " at 96";
        }
        close_and_expect_clean_exit();
    }
}

// The terminal view under Wine (its libvterm built from Debian's source package): colours the
// device asks for (16, 256 and 24-bit backgrounds) painted, and keys typed through the window
// system sent as a terminal sends them, application cursor mode included.
TEST_F(WineWindow, TheTerminalViewPaintsColoursAndSendsKeysAsTyped) {
    PtyPair device;
    fs::remove(setup_->com5);
    fs::create_symlink(device.port_path(), setup_->com5);
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = "COM5";
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Terminal";
    fs::create_directories(appdata_ / "VelmoraSerialTool");
    write_file(appdata_ / "VelmoraSerialTool" / "config.json", config::write_config(cfg));

    start();
    window_appears();
    ASSERT_FALSE(id_.empty());
    int w = 0, h = 0;
    std::istringstream(x11("geometry", id_)) >> w >> h;
    ImVec2 open_button, grid;
    {
        session::SessionContext ctx;
        ctx.list_ports = [] { return ports_; };
        session::AppState state = session::AppState::from_config(cfg, ctx);
        app::testing::UiHarness ui({static_cast<float>(w), static_cast<float>(h)});
        app::testing::ScriptedDialogs dialogs;
        ui.set_frame([&] { app::frame(state, dialogs); });
        ui.run_frames(2);
        ASSERT_NE(ui.find("打开串口"), nullptr);
        ASSERT_NE(ui.find_id("##terminal"), nullptr);
        open_button = ui.find("打开串口")->center();
        grid = ui.find_id("##terminal")->center();
    }
    Layout l;
    l.open_button = open_button;
    ASSERT_TRUE(open_port(l)) << "the port did not open; " << seen();

    device.device_write(std::string("\x1b[41m") + std::string(30, ' ') + "\x1b[0m\r\n" +
                        "\x1b[48;5;27m" + std::string(30, ' ') + "\x1b[0m\r\n" +
                        "\x1b[48;2;250;160;20m" + std::string(30, ' ') + "\x1b[0m\r\n" +
                        "\xe4\xb8\xad\xe6\x96\x87 OK\r\n");
    const std::string shot = (artifacts_dir() / "wine_window_terminal.png").string();
    const term::Rgb red = term::xterm_color(1), blue = term::xterm_color(27), orange{250, 160, 20};
    // 30 cells of each: well over 30 x 6 x 12 pixels.
    EXPECT_TRUE(wait_until(
        [&] {
            return take(shot) && pixels_of(shot, red) > 2000 && pixels_of(shot, blue) > 2000 &&
                   pixels_of(shot, orange) > 2000;
        },
        20000ms))
        << "red " << pixels_of(shot, red) << ", blue " << pixels_of(shot, blue) << ", orange "
        << pixels_of(shot, orange) << "; " << seen();

    // Keys as quick taps through the window system, read back on the device side.
    ASSERT_TRUE(click(grid));
    auto key = [&](const char* name) {
        return run_capture({"env", "DISPLAY=" + display_->name(), "xdotool", "key", name}, *dir_)
                   .first == 0;
    };
    std::string got;
    for (int attempt = 0; attempt < 3 && got.empty(); ++attempt) {
        ASSERT_TRUE(type("ls"));
        got = device.device_read(2, 5000ms);
        if (got.empty()) click(grid);
    }
    EXPECT_EQ(got, "ls") << seen();
    const struct {
        const char* key;
        const char* bytes;
    } normal[] = {{"Return", "\r"},      {"BackSpace", "\x7f"}, {"Up", "\x1b[A"},
                  {"Home", "\x1b[H"},    {"F5", "\x1b[15~"},    {"ctrl+c", "\x03"},
                  {"Delete", "\x1b[3~"}, {"Tab", "\t"}};
    for (const auto& k : normal) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(key(k.key));
        EXPECT_EQ(device.device_read(std::string(k.bytes).size(), 5000ms), k.bytes);
    }
    device.device_write("\x1b[?1h"); // application cursor mode
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(key("Up"));
    EXPECT_EQ(device.device_read(3, 5000ms), "\x1bOA");
    take(shot);

    EXPECT_EQ(
        run_capture({"env", "DISPLAY=" + display_->name(), VELMORA_X11_PROBE, "close", id_}, *dir_)
            .first,
        0);
    EXPECT_EQ(program_->wait(30000ms), 0) << seen();
}

} // namespace
} // namespace velmora::test
