// The terminal view ("终端") through the real frame function, headless: against a real bash
// (socat's EXEC:bash --norc -i,pty,setsid,ctty behind a pseudo-terminal opened as the port)
// typed commands run, their output is drawn in its cells and colours, Ctrl+C interrupts, the
// arrow recalls, less takes the alternate screen and leaves it clean, a paste is bracketed,
// a selection copies; against a pseudo-terminal pair played by the test, the bytes of every
// key (normal and application cursor mode, "回车发送", "退格发送"), the focus that decides
// where keys go, and what switching views, closing the port, "清屏" and "重置" do to the screen.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "term/terminal.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testing::AppWindow;
using testing::Key;
using ui::WidgetInfo;

config::AppConfig terminal_config(const std::string& port) {
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = port;
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    cfg.sessions[0].tab_str = "Terminal";
    return cfg;
}

struct TerminalView : AppWindow {
    bool frames_until(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = 15000ms) {
        return test::wait_until(
            [&] {
                ui.run_frames(1);
                return pred();
            },
            limit);
    }
    term::Terminal& term() { return *s().terminal().terminal(); }
    // The runs of text the grid drew in the last frame (one colour each, value "row,col").
    std::vector<const WidgetInfo*> runs() const {
        std::vector<const WidgetInfo*> out;
        for (const auto& w : ui.widgets())
            if (w.kind == ui::WidgetKind::PainterText && w.id_label == "##terminal_text")
                out.push_back(&w);
        return out;
    }
    const WidgetInfo* run(std::string_view text) const {
        for (const WidgetInfo* w : runs())
            if (w->text == text) return w;
        return nullptr;
    }
    static int row_of(const WidgetInfo& w) { return std::atoi(w.value.c_str()); }
    static int col_of(const WidgetInfo& w) {
        return std::atoi(w.value.c_str() + w.value.find(',') + 1);
    }
    // The screen row the cursor is on, as text.
    std::string cursor_line() { return term().line_text(term().view_top() + term().cursor().row); }
    const WidgetInfo* cursor_cell() const {
        for (const auto& w : ui.widgets())
            if (w.kind == ui::WidgetKind::PainterRect && w.id_label == "##terminal_cursor")
                return &w;
        return nullptr;
    }
    // Clicks in the grid, which then takes the keyboard.
    void focus_grid() {
        const WidgetInfo* grid = ui.find_id("##terminal");
        ASSERT_NE(grid, nullptr);
        ui.click_at(grid->center());
        ui.run_frames(1);
        ASSERT_TRUE(ui.find_id("##terminal")->focused);
    }
    // Picks `entry` in the combo that follows the label `label`.
    void choose(std::string_view label, std::string_view entry) {
        const WidgetInfo* combo = nullptr;
        for (const auto& w : ui.widgets())
            if (w.kind == ui::WidgetKind::Combo && w.id_label.find(label) != std::string::npos)
                combo = &w;
        ASSERT_NE(combo, nullptr) << label;
        ui.click_at(combo->center());
        ASSERT_TRUE(ui.click(entry)) << entry;
        EXPECT_EQ(ui.find_id(combo->id_label)->value, entry);
    }
    void open_port() {
        ASSERT_TRUE(ui.click("打开串口"));
        ASSERT_TRUE(frames_until([&] { return s().is_open(); })) << s().status();
        focus_grid();
    }
    // Types `line` into the grid and Enter.
    void enter(std::string_view line) {
        ui.type(line);
        ui.press_key(Key::Enter);
    }
};

// bash --norc -i on the far end of a pseudo-terminal that socat links to `home/port`.
struct TerminalShell : ::testing::Test, TerminalView {
    std::unique_ptr<test::Child> socat;

    void SetUp() override {
        if (!test::have_program("socat") || !test::have_program("bash"))
            GTEST_SKIP() << "socat and bash are needed";
        const std::string port = (home.path() / "port").string();
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("PS1", "$ ", 1);
        ::setenv("HISTFILE", (home.path() / "history").c_str(), 1);
        ::unsetenv("PROMPT_COMMAND");
        socat = std::make_unique<test::Child>(
            std::vector<std::string>{"socat", "PTY,raw,echo=0,link=" + port,
                                     "EXEC:bash --norc -i,pty,setsid,ctty,stderr"},
            -1, -1, home.path());
        ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(port); }, 10000ms));
        ports = {port};
        start(terminal_config(ports[0]));
        open_port();
        ASSERT_TRUE(frames_until([&] { return cursor_line() == "$"; })) << cursor_line();
        // The shell learns the grid's size as a user of a serial console tells it.
        enter("stty cols " + std::to_string(term().cols()) + " rows " +
              std::to_string(term().rows()) + "; clear");
        ASSERT_TRUE(frames_until([&] { return term().line_text(term().view_top()) == "$"; }))
            << term().line_text(term().view_top());
    }
    void TearDown() override {
        if (socat) socat->terminate();
    }
};

TEST_F(TerminalShell, TypedCommandsRunAndTheirOutputIsDrawnInItsCellsAndColours) {
    const uint64_t tx_before = s().tx_bytes();
    const std::string command = "echo made > made.txt";
    enter(command);
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return std::filesystem::exists(home.path() / "made.txt") &&
               test::read_file(home.path() / "made.txt") == "made\n";
    })) << "the typed command did not run";
    // Sent as typed, Enter as CR, counted.
    EXPECT_EQ(s().tx_bytes() - tx_before, command.size() + 1);

    enter(R"(printf 'A\e[31mRED\e[1;4;32mGB\e[0m\e[7mR\e[0m 中文Z\n')");
    ASSERT_TRUE(frames_until([&] { return run("RED") != nullptr; }));
    const WidgetInfo* a = run("A");
    const WidgetInfo* red = run("RED");
    const WidgetInfo* green = run("GB");
    ASSERT_TRUE(a && red && green);
    const int row = row_of(*red);
    EXPECT_EQ(row_of(*a), row);
    EXPECT_EQ(col_of(*a), 0);
    EXPECT_EQ(col_of(*red), 1);
    EXPECT_EQ(col_of(*green), 4);
    const term::Rgb r = term::xterm_color(1), gr = term::xterm_color(2);
    EXPECT_EQ(red->color, (ui::Rgb{r.r, r.g, r.b}));
    EXPECT_EQ(green->color, (ui::Rgb{gr.r, gr.g, gr.b}));
    EXPECT_TRUE(green->bold);
    EXPECT_FALSE(red->bold);
    EXPECT_NE(a->color, red->color);
    // Chinese takes two cells: "Z" follows the two ideographs four cells on.
    const std::string line = term().line_text(term().view_top() + row);
    EXPECT_EQ(line, "AREDGBR 中文Z");
    // Chinese takes two cells: the ideographs at 8 and 10, "Z" after them at 12.
    const WidgetInfo* wide = run("中文Z");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(col_of(*wide), 8);
    std::vector<term::Cell> cells;
    term().line(term().view_top() + row, cells);
    ASSERT_GT(cells.size(), 12u);
    EXPECT_EQ(cells[8].text(), "中");
    EXPECT_EQ(cells[8].width, 2);
    EXPECT_EQ(cells[10].text(), "文");
    EXPECT_EQ(cells[12].text(), "Z");
    // The block cursor stands in the prompt's row after the "$ ".
    ASSERT_TRUE(frames_until([&] { return cursor_line() == "$"; }));
    const WidgetInfo* cursor = cursor_cell();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->value, std::to_string(term().cursor().row) + ",2");
    EXPECT_TRUE(cursor->selected) << "the grid has the focus: a block cursor";
}

// Whether a process whose command line is `command` (words separated by blanks) runs.
bool process_running(const std::string& command) {
    std::string wanted = command;
    for (char& c : wanted)
        if (c == ' ') c = '\0';
    wanted.push_back('\0');
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (line == wanted) return true;
    }
    return false;
}

TEST_F(TerminalShell, CtrlCInterruptsASleepAndArrowUpRecallsIt) {
    // A duration no other test's sleep has, so that the sleep can be found by its command line:
    // a Ctrl+C that reaches bash after the echo but before the sleep runs would only end the
    // list's echo, and the sleep would then start unharmed.
    const std::string sleep = "sleep 60." + std::to_string(::getpid());
    const std::string command = "echo sleeping; " + sleep;
    enter(command);
    ASSERT_TRUE(frames_until([&] { return run("sleeping") != nullptr; }));
    ASSERT_TRUE(frames_until([&] { return process_running(sleep); })) << "the sleep never started";
    ui.press_code(GLFW_KEY_C, true);
    ASSERT_TRUE(frames_until([&] { return cursor_line() == "$"; }))
        << "Ctrl+C did not end the sleep: " << cursor_line();
    ui.press_key(Key::Up);
    EXPECT_TRUE(frames_until([&] { return cursor_line() == "$ " + command; })) << cursor_line();
}

TEST_F(TerminalShell, LessTakesTheAlternateScreenAndLeavesItClean) {
    if (!test::have_program("less")) GTEST_SKIP() << "less is not installed";
    enter("seq 1000 1500 > n.txt; echo marker");
    ASSERT_TRUE(frames_until([&] { return run("marker") != nullptr; }));
    const int marker_row = row_of(*run("marker"));
    enter("less n.txt");
    ASSERT_TRUE(frames_until([&] { return term().alt_screen() && run("1000") != nullptr; }));
    EXPECT_EQ(row_of(*run("1000")), 0);
    EXPECT_NE(run("1001"), nullptr);
    EXPECT_EQ(run("marker"), nullptr) << "the alternate screen starts empty";
    // Pages on with the key as less expects it.
    ui.press_code(ImGuiKey_PageDown);
    ASSERT_TRUE(frames_until([&] { return run("1000") == nullptr; }));
    ui.type("q");
    ASSERT_TRUE(frames_until([&] { return !term().alt_screen() && run("marker") != nullptr; }));
    EXPECT_EQ(row_of(*run("marker")), marker_row);
    for (const WidgetInfo* w : runs()) EXPECT_NE(w->text, "1001") << "less left lines behind";
}

TEST_F(TerminalShell, APasteIsBracketedAndASelectionCopies) {
    ui::set_clipboard("echo pasted");
    // readline switches bracketed paste off and on again around the line it has just read,
    // and its last switch can come after the prompt shows: wait until bash has asked for it
    // and then said nothing for a while.
    uint64_t rx = s().rx_bytes();
    auto quiet_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(frames_until([&] {
        if (s().rx_bytes() != rx) {
            rx = s().rx_bytes();
            quiet_since = std::chrono::steady_clock::now();
        }
        return term().encode_paste("x") != "x" &&
               std::chrono::steady_clock::now() - quiet_since > 300ms;
    })) << "bash never asked for bracketed paste";
    const uint64_t before = s().tx_bytes();
    ui.press_code(GLFW_KEY_V, true, true);
    ui.press_key(Key::Enter);
    ASSERT_TRUE(frames_until([&] { return run("pasted") != nullptr; }));
    // bash asked for bracketed paste: ESC [200~ and ESC [201~ around the text, then CR. The
    // counter counts what the worker has written, which it tells after the writes.
    const uint64_t bracketed = 6 + std::string("echo pasted").size() + 6 + 1;
    frames_until([&] { return s().tx_bytes() - before >= bracketed; });
    EXPECT_EQ(s().tx_bytes() - before, bracketed);

    const WidgetInfo* w = run("pasted");
    const float mid = (w->min.y + w->max.y) / 2;
    ui.drag({w->min.x + 1, mid}, {w->max.x - 1, mid});
    ui.press_code(GLFW_KEY_C, true, true);
    EXPECT_EQ(ui::clipboard(), "pasted");
    EXPECT_EQ(s().tx_bytes() - before, 6 + std::string("echo pasted").size() + 6 + 1)
        << "a copy sends nothing";
}

// A pseudo-terminal pair whose device side the test plays.
struct TerminalDevice : ::testing::Test, TerminalView {
    test::PtyPair pty;
    void SetUp() override {
        ports = {pty.port_path()};
        start(terminal_config(ports[0]));
        open_port();
        ui.run_frames(2);
    }
    void device(std::string_view bytes) {
        const uint64_t before = s().rx_bytes();
        pty.device_write(std::string(bytes));
        ASSERT_TRUE(frames_until(
            [&] { return !s().terminal().busy() && s().rx_bytes() >= before + bytes.size(); }));
        ui.run_frames(2);
    }
    std::string sent(size_t want) { return pty.device_read(want, 5000ms); }
};

TEST_F(TerminalDevice, EveryKeySendsItsBytesInBothCursorModes) {
    struct Case {
        const char* name;
        int code;
        bool ctrl;
        std::string_view normal;
        std::string_view application;
    } cases[] = {
        {"Enter", ImGuiKey_Enter, false, "\r", "\r"},
        {"Tab", ImGuiKey_Tab, false, "\t", "\t"},
        {"Backspace", ImGuiKey_Backspace, false, "\x7f", "\x7f"},
        {"Escape", ImGuiKey_Escape, false, "\x1b", "\x1b"},
        {"Up", ImGuiKey_UpArrow, false, "\x1b[A", "\x1bOA"},
        {"Down", ImGuiKey_DownArrow, false, "\x1b[B", "\x1bOB"},
        {"Right", ImGuiKey_RightArrow, false, "\x1b[C", "\x1bOC"},
        {"Left", ImGuiKey_LeftArrow, false, "\x1b[D", "\x1bOD"},
        {"Home", ImGuiKey_Home, false, "\x1b[H", "\x1bOH"},
        {"End", ImGuiKey_End, false, "\x1b[F", "\x1bOF"},
        {"Insert", ImGuiKey_Insert, false, "\x1b[2~", "\x1b[2~"},
        {"Delete", ImGuiKey_Delete, false, "\x1b[3~", "\x1b[3~"},
        {"PageUp", ImGuiKey_PageUp, false, "\x1b[5~", "\x1b[5~"},
        {"PageDown", ImGuiKey_PageDown, false, "\x1b[6~", "\x1b[6~"},
        {"F1", GLFW_KEY_F1, false, "\x1bOP", "\x1bOP"},
        {"F4", GLFW_KEY_F4, false, "\x1bOS", "\x1bOS"},
        {"F5", GLFW_KEY_F5, false, "\x1b[15~", "\x1b[15~"},
        {"F10", GLFW_KEY_F10, false, "\x1b[21~", "\x1b[21~"},
        {"F12", GLFW_KEY_F12, false, "\x1b[24~", "\x1b[24~"},
        {"Ctrl+A", GLFW_KEY_A, true, "\x01", "\x01"},
        {"Ctrl+C", GLFW_KEY_C, true, "\x03", "\x03"},
        {"Ctrl+Z", GLFW_KEY_Z, true, "\x1a", "\x1a"},
        {"Ctrl+[", GLFW_KEY_LEFT_BRACKET, true, "\x1b", "\x1b"},
        {"Ctrl+Space", GLFW_KEY_SPACE, true, "\0"sv, "\0"sv},
    };
    for (bool application : {false, true}) {
        if (application) device("\x1b[?1h"); // DECCKM: cursor keys in application mode
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (application ? " (application)" : " (normal)"));
            const std::string want(application ? c.application : c.normal);
            ui.press_code(c.code, c.ctrl);
            EXPECT_EQ(sent(want.size()), want);
        }
    }
    // Typed characters in UTF-8.
    ui.type("a中");
    EXPECT_EQ(sent(4), "a\xe4\xb8\xad");
}

TEST_F(TerminalDevice, EnterAndBackspaceSendWhatTheirChoicesSay) {
    struct Case {
        const char* choice;
        const char* bytes;
        term::TermEnter stored;
    } enters[] = {
        {"LF", "\n", term::TermEnter::LF},
        {"CR LF", "\r\n", term::TermEnter::CRLF},
        {"CR", "\r", term::TermEnter::CR},
    };
    EXPECT_EQ(s().settings.term_enter, term::TermEnter::CR);
    for (const auto& c : enters) {
        SCOPED_TRACE(c.choice);
        choose("回车发送", c.choice);
        EXPECT_EQ(s().settings.term_enter, c.stored);
        ui.press_key(Key::Enter);
        EXPECT_EQ(sent(std::string(c.bytes).size()), c.bytes);
    }
    choose("退格发送", "BS (0x08)");
    ui.press_key(Key::Backspace);
    EXPECT_EQ(sent(1), "\x08");
    choose("退格发送", "DEL (0x7F)");
    ui.press_key(Key::Backspace);
    EXPECT_EQ(sent(1), "\x7f");
}

TEST_F(TerminalDevice, KeysGoToThePortOnlyWhileTheGridHasTheFocus) {
    ui.type("x");
    EXPECT_EQ(sent(1), "x");
    EXPECT_FALSE(ui.shows("点击终端后，按键直接发送到串口"));
    // A field of the side panel takes the keyboard: typing there sends nothing.
    const WidgetInfo* field = nullptr;
    for (const auto& w : ui.widgets())
        if (w.kind == ui::WidgetKind::InputTextMultiline || w.kind == ui::WidgetKind::InputText) {
            field = &w;
            break;
        }
    ASSERT_NE(field, nullptr);
    ui.click_at(field->center());
    ui.type("y");
    ui.press_key(Key::Enter);
    EXPECT_EQ(sent(0).find('y'), std::string::npos);
    EXPECT_TRUE(ui.shows("点击终端后，按键直接发送到串口"));
    ASSERT_NE(cursor_cell(), nullptr);
    EXPECT_FALSE(cursor_cell()->selected) << "an outline cursor while the keys go elsewhere";
    // A click in the grid gives the keys back to it.
    focus_grid();
    ui.type("z");
    EXPECT_EQ(sent(1), "z");
}

TEST_F(TerminalDevice, TheScreenOutlivesViewsAndTheClosedPortUntilReset) {
    device("hello\r\n\x1b[31mworld\x1b[0m\r\n");
    ASSERT_NE(run("hello"), nullptr);
    EXPECT_EQ(s().rx_bytes(), 23u) << "counted once";
    // The same bytes reached the log.
    bool logged = false;
    for (const auto& e : s().log().monitor()) logged |= e.body.find("hello") != std::string::npos;
    EXPECT_TRUE(logged);

    ASSERT_TRUE(ui.click("接收/日志"));
    ASSERT_TRUE(ui.click("终端"));
    EXPECT_NE(run("hello"), nullptr) << "switching views keeps the screen";
    ASSERT_TRUE(ui.click("关闭串口"));
    ASSERT_TRUE(frames_until([&] { return !s().is_open(); }));
    EXPECT_NE(run("world"), nullptr) << "closing the port keeps the screen";
    // Typing with the port closed says so and sends nothing.
    focus_grid();
    ui.type("q");
    EXPECT_EQ(s().tx_bytes(), 0u);
    EXPECT_TRUE(s().status_error());
    EXPECT_EQ(s().status(), "串口未打开");

    ASSERT_TRUE(ui.click("清屏"));
    EXPECT_EQ(runs(), std::vector<const WidgetInfo*>{});
    ASSERT_TRUE(ui.click("打开串口"));
    ASSERT_TRUE(frames_until([&] { return s().is_open(); }));
    device("\x1b[31mred");
    ASSERT_NE(run("red"), nullptr);
    EXPECT_EQ(run("red")->color,
              (ui::Rgb{term::xterm_color(1).r, term::xterm_color(1).g, term::xterm_color(1).b}));
    // "重置" clears the screen and the modes the device set (the colour).
    ASSERT_TRUE(ui.click("重置"));
    EXPECT_EQ(runs(), std::vector<const WidgetInfo*>{});
    device("plain");
    ASSERT_NE(run("plain"), nullptr);
    EXPECT_NE(run("plain")->color,
              (ui::Rgb{term::xterm_color(1).r, term::xterm_color(1).g, term::xterm_color(1).b}));
}

TEST_F(TerminalDevice, TheTerminalsAnswersGoToThePortAsTransmittedData) {
    const struct {
        const char* ask;
        const char* answer;
    } cases[] = {
        {"\x1b[5;10H\x1b[6n", "\x1b[5;10R"}, // cursor position
        {"\x1b[5n", "\x1b[0n"},              // status: OK
        {"\x1b[c", "\x1b[?1;2c"},            // primary device attributes
    };
    uint64_t tx = s().tx_bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ask + 1);
        device(c.ask);
        const std::string answer = c.answer;
        EXPECT_EQ(sent(answer.size()), answer);
        EXPECT_EQ(s().tx_bytes() - tx, answer.size()) << "counted";
        tx = s().tx_bytes();
        ASSERT_FALSE(s().log().monitor().empty());
        EXPECT_EQ(s().log().monitor().back().kind, session::LogKind::TX);
    }
}

// A flood: the device writes as fast as the pseudo-terminal takes it while frames run. Every
// byte is counted, and the scrollback and the screen hold the newest lines without a gap.
TEST_F(TerminalDevice, AFloodLosesNothing) {
    std::string text;
    int lines = 0;
    for (; text.size() < (4u << 20); ++lines)
        text += "\x1b[3" + std::to_string(lines % 8) + "mline " + std::to_string(lines) + "\r\n";
    std::thread writer([&] { pty.device_write(text); });
    const bool done = frames_until(
        [&] { return s().rx_bytes() == text.size() && !s().terminal().busy(); }, 120000ms);
    writer.join();
    ASSERT_TRUE(done) << s().rx_bytes() << " of " << text.size();
    // From the oldest line kept to the last one on the screen, every number in turn.
    const int history = term().history_lines();
    EXPECT_EQ(history, 10000);
    int expect = -1;
    for (int line = -history; line < term().rows(); ++line) {
        const std::string t = term().line_text(line);
        if (t.empty()) continue;
        ASSERT_EQ(t.rfind("line ", 0), 0u) << line << ": " << t;
        const int n = std::atoi(t.c_str() + 5);
        if (expect >= 0) {
            ASSERT_EQ(n, expect) << "at line " << line;
        }
        expect = n + 1;
    }
    EXPECT_EQ(expect, lines);
}

TEST_F(TerminalDevice, TheSizeIsShownAndCopiedAsAnSttyCommand) {
    const std::string size =
        std::to_string(term().cols()) + " 列 × " + std::to_string(term().rows()) + " 行";
    ASSERT_NE(ui.find(size), nullptr);
    EXPECT_GT(term().cols(), 80) << "the grid fills the view";
    ASSERT_TRUE(ui.hover(size));
    EXPECT_FALSE(ui.find(size)->tooltip.empty());
    ASSERT_TRUE(ui.click("复制尺寸命令"));
    EXPECT_EQ(ui::clipboard(), "stty cols " + std::to_string(term().cols()) + " rows " +
                                   std::to_string(term().rows()));
    // A smaller window, a smaller grid.
    const int cols = term().cols();
    ui.set_display_size({800, 600});
    ui.run_frames(3);
    EXPECT_LT(term().cols(), cols);
    EXPECT_NE(
        ui.find(std::to_string(term().cols()) + " 列 × " + std::to_string(term().rows()) + " 行"),
        nullptr);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

} // namespace
} // namespace velmora::app
