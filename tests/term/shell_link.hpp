// A real shell behind a pseudo-terminal pair, for the terminal engine to talk to.
//
// socat makes the pair: the near end (a pseudo-terminal, raw, opened here like a serial port)
// and, at the far end, `bash --norc -i` on a pseudo-terminal of its own as its controlling
// terminal (EXEC ...,pty,setsid,ctty,stderr), so Ctrl+C, job control and full-screen programs
// behave as on a console. What the shell writes is pumped into a Terminal in bounded feeds;
// the terminal's answers (cursor reports, device attributes) go back to the shell like a
// session would send them. Waits poll with generous bounds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminal.hpp"
#include "test_support.hpp"

namespace velmora::test {

class ShellLink {
  public:
    // Starts the shell in `dir` with TERM=xterm-256color, the prompt "$ " and its history in
    // `dir`, and waits for the first prompt. The shell's terminal is given the engine's size
    // (stty rows R cols C), as a user of a serial console does.
    ShellLink(const TempDir& dir, term::Terminal& terminal);
    ~ShellLink();
    ShellLink(const ShellLink&) = delete;
    ShellLink& operator=(const ShellLink&) = delete;

    // Writes bytes to the shell as typed.
    void send(std::string_view bytes);

    // Pumps the shell's output into the terminal until `pred` holds or `limit` passes;
    // returns the predicate's last value.
    bool pump_until(const std::function<bool()>& pred,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
    // Pumps until `text` shows on the screen.
    bool wait_for_text(std::string_view text,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
    // Pumps until the shell has been quiet for `quiet` (nothing read, nothing queued).
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

    // How many prompts the shell has printed and the terminal has been fed (bash 5.2 turns
    // bracketed paste on before each prompt: ESC [?2004h then "$ ").
    int prompts() const { return prompts_; }
    // Types a command line and Enter, then pumps until the shell prompts again.
    bool command(std::string_view line,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

    // Every screen row's text (line_text), rows joined with LF.
    std::string screen() const;
    // The screen's row index of the first row that holds `text`, or -1.
    int row_with(std::string_view text) const;
    // The screen's row index of the first row whose text is `text`, or -1.
    int row_of(std::string_view text) const;

  private:
    void pump_once(std::chrono::milliseconds wait);
    void count_prompts(const uint8_t* bytes, size_t n);

    term::Terminal& terminal_;
    std::unique_ptr<Child> socat_;
    int fd_ = -1;
    std::vector<uint8_t> pending_; // read from the shell, not yet taken by the terminal
    std::chrono::steady_clock::time_point last_input_;
    int prompts_ = 0;  // counted in the bytes given to the terminal
    std::string tail_; // the last bytes given, for a prompt split between two pushes
};

} // namespace velmora::test
