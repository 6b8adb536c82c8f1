/*
 * Drives an interactive bash through socat and keeps a terminal engine in step with it. Output
 * goes from the pseudo-terminal into pending_, then into the engine's queue, and a short feed
 * draws it; typed keys and the engine's answers go the other way through send. There is no reader
 * thread, so the screen advances only while a wait is pumping. Prompts are counted as their bytes
 * enter the queue, and that count tells command when a line has finished.
 */
#include "shell_link.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace velmora::test {

ShellLink::ShellLink(const TempDir& dir, term::Terminal& terminal) : terminal_(terminal) {
    const std::string port = (dir / "port").string();
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("PS1", "$ ", 1);
    ::setenv("HISTFILE", (dir / "history").c_str(), 1);
    ::unsetenv("PROMPT_COMMAND");
    socat_ = std::make_unique<Child>(
        std::vector<std::string>{"socat", "PTY,raw,echo=0,link=" + port,
                                 "EXEC:bash --norc -i,pty,setsid,ctty,stderr"},
        -1, -1, dir.path());
    if (!wait_until([&] { return std::filesystem::exists(port); }, 10000ms))
        throw std::runtime_error("socat did not create its pseudo-terminal");
    // O_NOCTTY keeps this from becoming the test process's controlling terminal; O_NONBLOCK lets
    // send and pump_once bound their waits with poll.
    fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("cannot open " + port);
    struct termios raw {};
    ::tcgetattr(fd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
    // Set before the first pump, so that queries in the shell's earliest output are answered too.
    terminal_.set_answer_handler([this](std::string_view answer) { send(answer); });
    if (!pump_until([&] { return prompts_ > 0; }))
        throw std::runtime_error("the shell showed no prompt");
    if (!command("stty rows " + std::to_string(terminal_.rows()) + " cols " +
                 std::to_string(terminal_.cols()) + "; clear") ||
        terminal_.line_text(0) != "$")
        throw std::runtime_error("the shell did not clear its screen");
}

ShellLink::~ShellLink() {
    // The handler holds this, and the terminal outlives the link.
    terminal_.set_answer_handler(nullptr);
    if (fd_ >= 0) ::close(fd_);
    socat_->terminate();
}

void ShellLink::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd p {
                fd_, POLLOUT, 0
            };
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            // Any other error drops the remaining bytes silently; callers notice only when a later
            // wait times out.
            return;
        }
    }
}

void ShellLink::pump_once(std::chrono::milliseconds wait) {
    // Reads only once the engine has taken everything, so pending_ never exceeds one buffer.
    if (pending_.empty()) {
        struct pollfd p {
            fd_, POLLIN, 0
        };
        if (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            uint8_t buf[65536];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                pending_.insert(pending_.end(), buf, buf + n);
                last_input_ = std::chrono::steady_clock::now();
            }
        }
    }
    if (!pending_.empty()) {
        const size_t took = terminal_.push(pending_);
        count_prompts(pending_.data(), took);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(took));
    }
    // Bounded feeds, as the window's frames will make them.
    terminal_.feed_for(std::chrono::milliseconds(5));
}

void ShellLink::count_prompts(const uint8_t* bytes, size_t n) {
    static constexpr std::string_view marker = "\x1b[?2004h$ ";
    std::string seen = tail_;
    seen.append(reinterpret_cast<const char*>(bytes), n);
    // A match counts only if it ends in the new bytes. With a 10-byte tail that is exactly the
    // marker, 0 + 10 > 10 is false, so it is not counted twice.
    for (size_t at = seen.find(marker); at != std::string::npos; at = seen.find(marker, at + 1))
        if (at + marker.size() > tail_.size()) ++prompts_;
    // Nine bytes, one short of the marker, are enough to complete a split prompt.
    tail_ = seen.substr(seen.size() > marker.size() ? seen.size() - (marker.size() - 1) : 0);
}

bool ShellLink::command(std::string_view line, std::chrono::milliseconds limit) {
    // Call with the shell at its prompt: the first new prompt ends the wait.
    const int before = prompts_;
    for (char c : line) send(terminal_.encode_char(static_cast<unsigned char>(c)));
    send(terminal_.encode_key(term::Key::Enter));
    return pump_until([&] { return prompts_ > before; }, limit);
}

bool ShellLink::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The predicate is trusted early only when all received bytes are drawn; at the deadline
        // it decides alone.
        if (terminal_.queued() == 0 && pending_.empty() && pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return pred();
        pump_once(std::chrono::milliseconds(10));
    }
}

bool ShellLink::wait_for_text(std::string_view text, std::chrono::milliseconds limit) {
    return pump_until([&] { return row_with(text) >= 0; }, limit);
}

void ShellLink::settle(std::chrono::milliseconds quiet) {
    // Restarts the clock, so silence before the call does not count.
    last_input_ = std::chrono::steady_clock::now();
    pump_until([&] { return std::chrono::steady_clock::now() - last_input_ >= quiet; });
}

std::string ShellLink::screen() const {
    std::string s;
    for (int r = 0; r < terminal_.rows(); ++r) {
        if (r) s += '\n';
        s += terminal_.line_text(r);
    }
    return s;
}

int ShellLink::row_with(std::string_view text) const {
    for (int r = 0; r < terminal_.rows(); ++r)
        if (terminal_.line_text(r).find(text) != std::string::npos) return r;
    return -1;
}

} // namespace velmora::test

namespace velmora::test {

// Matches whole rows, so "recall-me" finds the output and not "$ echo recall-me", which row_with
// would accept.
int ShellLink::row_of(std::string_view text) const {
    for (int r = 0; r < terminal_.rows(); ++r)
        if (terminal_.line_text(r) == text) return r;
    return -1;
}

} // namespace velmora::test
