// The terminal engine against a real shell: bash --norc -i behind a pseudo-terminal pair,
// keys encoded by the engine and written to the near end, the shell's output fed back in
// bounded steps, the engine's answers sent to the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_link.hpp"
#include "term_test_support.hpp"

using namespace velmora;
using namespace velmora::test;
using term::Key;
using term::Mods;

namespace {

class ShellTest : public ::testing::Test {
  protected:
    // Types `text` character by character as the view would encode the key presses.
    void type(std::string_view text) {
        for (char c : text) sh.send(t.encode_char(static_cast<unsigned char>(c)));
    }
    void enter() { sh.send(t.encode_key(Key::Enter)); }
    // Types a command and Enter, and waits until the shell prompts again.
    void command(std::string_view text) { ASSERT_TRUE(sh.command(text)) << sh.screen(); }
    // Enter, and waits until the shell prompts again.
    void enter_and_wait() {
        const int prompts = sh.prompts();
        enter();
        ASSERT_TRUE(sh.pump_until([&] { return sh.prompts() > prompts; })) << sh.screen();
    }

    TempDir dir;
    term::Terminal t;
    ShellLink sh{dir, t};
};

} // namespace

TEST_F(ShellTest, TypedCommandsRunAndTheirOutputLandsInTheRightCells) {
    command("echo written > made.txt");
    EXPECT_EQ(read_file(dir / "made.txt"), "written\n");
    command("printf 'one\\ntwo\\n\\344\\270\\255\\346\\226\\207ab\\nx\\033[6Gy\\n'");
    const int one = sh.row_of("one");
    ASSERT_GE(one, 1) << sh.screen();
    EXPECT_EQ(t.line_text(one - 1).rfind("$ printf 'one", 0), 0u); // the command line above
    EXPECT_EQ(t.line_text(one), "one");
    EXPECT_EQ(t.line_text(one + 1), "two");
    EXPECT_EQ(t.line_text(one + 2), "中文ab");
    EXPECT_EQ(cell_at(t, one + 2, 0).width, 2);
    EXPECT_EQ(cell_at(t, one + 2, 2).text(), "文");
    EXPECT_EQ(cell_at(t, one + 2, 4).text(), "a"); // lined up after two wide characters
    EXPECT_EQ(t.line_text(one + 3), "x    y");
    EXPECT_EQ(t.line_text(one + 4), "$");
    EXPECT_EQ(t.cursor().row, one + 4);
    EXPECT_EQ(t.cursor().col, 2);
}

TEST_F(ShellTest, PrintfColoursDrawInTheirColours) {
    command("printf '\\033[31mRED\\033[0m plain "
            "\\033[38;5;46mG\\033[38;2;1;2;3mB\\033[1;4mU\\033[0m\\n'");
    const int row = sh.row_with("RED plain");
    ASSERT_GE(row, 0) << sh.screen();
    EXPECT_EQ(t.line_text(row), "RED plain GBU");
    EXPECT_EQ(cell_at(t, row, 0).fg, (term::Rgb{205, 0, 0}));
    EXPECT_EQ(cell_at(t, row, 2).fg, (term::Rgb{205, 0, 0}));
    EXPECT_EQ(cell_at(t, row, 4).fg, term::Options{}.default_fg);
    EXPECT_EQ(cell_at(t, row, 10).fg, (term::Rgb{0, 255, 0}));
    EXPECT_EQ(cell_at(t, row, 11).fg, (term::Rgb{1, 2, 3}));
    EXPECT_TRUE(cell_at(t, row, 12).bold);
    EXPECT_TRUE(cell_at(t, row, 12).underline);
    EXPECT_FALSE(cell_at(t, row, 11).bold);
}

TEST_F(ShellTest, CtrlCInterruptsASleep) {
    const int prompts = sh.prompts();
    type("sleep 60");
    enter();
    sh.settle(std::chrono::milliseconds(500));
    EXPECT_EQ(sh.prompts(), prompts); // still sleeping
    sh.send(t.encode_char('c', Mods{false, false, true}));
    ASSERT_EQ(t.encode_char('c', Mods{false, false, true}), "\x03");
    ASSERT_TRUE(
        sh.pump_until([&] { return sh.prompts() > prompts; }, std::chrono::milliseconds(20000)))
        << sh.screen();
    command("echo status=$?");
    EXPECT_GE(sh.row_with("status=130"), 0) << sh.screen(); // 128 + SIGINT
}

TEST_F(ShellTest, ArrowUpRecallsTheLastCommand) {
    command("echo recall-me");
    sh.send(t.encode_key(Key::Up));
    ASSERT_TRUE(sh.pump_until([&] { return t.line_text(t.cursor().row) == "$ echo recall-me"; }))
        << sh.screen();
    enter_and_wait();
    int outputs = 0;
    for (int r = 0; r < t.rows(); ++r) outputs += t.line_text(r) == "recall-me";
    EXPECT_EQ(outputs, 2) << sh.screen();
    // Left and Home edit the recalled line where the cursor is.
    sh.send(t.encode_key(Key::Up));
    sh.send(t.encode_key(Key::Home));
    type("X=1 ");
    ASSERT_TRUE(sh.pump_until([&] {
        return t.line_text(t.cursor().row) == "$ X=1 echo recall-me";
    })) << sh.screen();
    sh.send(t.encode_char('c', Mods{false, false, true})); // leave the line unrun
}

TEST_F(ShellTest, LessTakesTheAlternateScreenAndLeavesItClean) {
    ::unsetenv("LESS");
    command("seq 1 200 > numbers.txt");
    const int prompt_row = t.cursor().row;
    std::vector<std::string> before;
    for (int r = 0; r < prompt_row; ++r) before.push_back(t.line_text(r));
    const int history = t.history_lines();
    type("less numbers.txt");
    enter();
    ASSERT_TRUE(sh.pump_until([&] { return t.alt_screen() && t.line_text(22) == "23"; }))
        << sh.screen();
    EXPECT_EQ(t.line_text(0), "1");
    sh.send(t.encode_key(Key::PageDown));
    ASSERT_TRUE(sh.pump_until([&] { return t.line_text(0) == "24"; })) << sh.screen();
    const int prompts = sh.prompts();
    type("q");
    ASSERT_TRUE(sh.pump_until([&] { return !t.alt_screen() && sh.prompts() > prompts; }))
        << sh.screen();
    // The shell's screen as it was, with the command and a new prompt; nothing of less's
    // pages left on it or pushed into the scrollback.
    for (int r = 0; r < prompt_row; ++r) EXPECT_EQ(t.line_text(r), before[static_cast<size_t>(r)]);
    EXPECT_EQ(t.line_text(prompt_row), "$ less numbers.txt");
    EXPECT_EQ(t.line_text(prompt_row + 1), "$");
    for (int r = prompt_row + 2; r < t.rows(); ++r) EXPECT_EQ(t.line_text(r), "") << r;
    EXPECT_EQ(t.history_lines(), history);
}

TEST_F(ShellTest, VimTakesTheAlternateScreenAndAnswersAreSentBack) {
    if (!have_program("vim")) GTEST_SKIP() << "vim is not installed";
    type("vim -u NONE -N -n notes.txt");
    enter();
    ASSERT_TRUE(sh.pump_until([&] { return t.alt_screen() && sh.row_with("notes.txt") >= 0; }))
        << sh.screen();
    type("ihello from vim");
    sh.send(t.encode_key(Key::Escape));
    type(":wq");
    enter_and_wait();
    EXPECT_FALSE(t.alt_screen());
    EXPECT_EQ(read_file(dir / "notes.txt"), "hello from vim\n");
    EXPECT_EQ(sh.row_with("hello from vim"), -1);
}

TEST_F(ShellTest, CursorReportReachesAProgramThatAsksForIt) {
    // A program asks where the cursor is (DSR 6) and reads the answer from its terminal.
    command("printf '\\033[12;7H'; printf '\\033[6n'; read -rs -d R pos; echo \"at=${pos#*[}\"");
    EXPECT_GE(sh.row_with("at=12;7"), 0) << sh.screen();
}

TEST_F(ShellTest, BracketedPasteIsInsertedWholeAndRunsOnEnter) {
    // bash asks for bracketed paste at its prompt; the pasted lines are not run one by one.
    ASSERT_EQ(t.encode_paste("x").rfind("\x1b[200~", 0), 0u);
    sh.send(t.encode_paste("echo pasted-one\necho pasted-two"));
    sh.settle(std::chrono::milliseconds(500));
    EXPECT_GE(sh.row_with("echo pasted-one"), 0) << sh.screen();
    for (int r = 0; r < t.rows(); ++r) EXPECT_NE(t.line_text(r), "pasted-one") << sh.screen();
    enter_and_wait();
    EXPECT_GE(sh.row_with("pasted-two"), 0);
    int outputs = 0;
    for (int r = 0; r < t.rows(); ++r)
        outputs += t.line_text(r) == "pasted-one" || t.line_text(r) == "pasted-two";
    EXPECT_EQ(outputs, 2) << sh.screen();
}

TEST_F(ShellTest, ClearAndResetInTheMiddleOfASession) {
    command("seq 1 60");
    ASSERT_GT(t.history_lines(), 0);
    t.clear();
    EXPECT_EQ(t.history_lines(), 0);
    // The shell does not know its prompt went: the typed line starts at the top.
    command("echo after-clear");
    EXPECT_EQ(t.line_text(0), "echo after-clear");
    EXPECT_EQ(t.line_text(1), "after-clear");
    EXPECT_EQ(t.line_text(2), "$");
    t.reset();
    EXPECT_EQ(sh.screen(), std::string(static_cast<size_t>(t.rows() - 1), '\n'));
    command("echo after-reset");
    EXPECT_GE(sh.row_with("after-reset"), 0) << sh.screen();
}
