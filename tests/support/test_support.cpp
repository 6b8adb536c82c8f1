/*
 * Gives tests their surroundings: bounded polling, scratch folders and files, repeatable bytes
 * and, outside Windows, pseudo-terminals and helper programs that play the far end of a port.
 * Programs are started through Child, which collects the exit status from the kernel once and
 * keeps it, with reaped_ saying whether that has happened. The socat, pipe, capture and display
 * helpers own a Child, so leaving their scope also ends the program. Those that must be ready
 * before use check for a visible sign, such as a link that exists, a line printed or a display
 * that answers.
 */
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace velmora::test {

// The predicate runs at least once, even with a zero limit, and once more after the deadline, so a
// condition met during the last sleep still counts. The limit does not interrupt a predicate that
// itself takes long.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(2ms);
    }
}

// The thread has already ended on return; what stays is whatever the runtime sets up with a first
// thread.
void start_runtime_threads() {
    std::thread([] {}).join();
}

TempDir::TempDir() {
    // Shared by all folders of the process; the random seed keeps test programs that run side by
    // side from trying the same names.
    static std::mt19937_64 rng{std::random_device{}()};
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto p = base / ("velmora-test-" + std::to_string(rng()));
        std::error_code ec;
        // False for a name that already exists, so path_ is only ever a folder made here and the
        // destructor removes nothing else.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo read-only bits that a test set, so the folder can be removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The error code form leaves a folder that cannot be removed behind instead of throwing out of
    // a destructor.
    std::filesystem::remove_all(path_, ec);
}

// A missing file reads as an empty string, so a test that cares must check existence itself.
// Binary mode keeps line ends as they are stored.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The order of a directory listing is unspecified; sorting lets tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces earlier content. The stream closes on return, so a program started next reads the whole
// file.
void write_file(const std::filesystem::path& p, const std::string& content) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform
    // and tests may rely on properties of one seed's data.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

#ifndef _WIN32

PtyPair::PtyPair() {
    char name[256] = {};
    struct termios raw {};
    // Raw from the start: otherwise the terminal layer would echo bytes and translate line ends.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    port_path_ = name;
    // Programs started later must not inherit either end, or their copy would keep it open after
    // close_device() or release_slave().
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

// A write may take only part of the bytes, so off advances by what was accepted until all are
// gone. Errors other than an interruption or a full buffer throw.
void PtyPair::device_write(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            throw std::runtime_error(std::string("device write: ") + std::strerror(errno));
        }
        off += static_cast<size_t>(n);
    }
}

void PtyPair::device_write(const std::vector<uint8_t>& bytes) {
    device_write(std::string(bytes.begin(), bytes.end()));
}

// With want 0 it collects whatever comes until the limit. Otherwise it returns once at least want
// bytes are there, possibly more, since each read is appended whole, or fewer when time runs out.
std::string PtyPair::device_read(size_t want, std::chrono::milliseconds limit) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + limit;
    while (want == 0 || out.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Remaining time is cut to whole milliseconds, so 0.7 ms counts as 0 and ends the loop;
        // poll never gets a negative timeout, which would wait forever.
        if (left.count() <= 0) break;
        struct pollfd p {
            master_, POLLIN, 0
        };
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        // A hung-up master makes poll return at once; without the pause the loop would spin until
        // its limit.
        if (n <= 0) {
            // EIO while no one holds the slave side: wait for the program to open it.
            std::this_thread::sleep_for(2ms);
            continue;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The program on the port sees a hang-up, as if the device were gone. Afterwards device_write()
// throws for any bytes, and device_read() waits out its limit and returns nothing.
void PtyPair::close_device() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// From here on the master reports a hang-up whenever no program holds the port, which
// device_read() waits through.
void PtyPair::release_slave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

// Standard input is empty unless given, and output is dropped unless redirected or
// VELMORA_TEST_CHILD_OUTPUT is set. Descriptors passed in stay the caller's to close.
Child::Child(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
             const std::optional<std::filesystem::path>& cwd, int stderr_fd) {
    // Built before the fork: in a threaded process the child could block on a heap lock that
    // another thread held. The pointers refer to the strings in argv.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // _exit skips the exit handlers and buffered output copied from the test program. 126
        // means the folder could not be entered, 127 below that the program could not be started.
        if (cwd && ::chdir(cwd->c_str()) != 0) _exit(126);
        int in = stdin_fd >= 0 ? stdin_fd : ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        if (stdout_fd >= 0) ::dup2(stdout_fd, 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (stdout_fd < 0 && !std::getenv("VELMORA_TEST_CHILD_OUTPUT")) ::dup2(devnull, 1);
        if (stderr_fd >= 0)
            ::dup2(stderr_fd, 2);
        else if (!std::getenv("VELMORA_TEST_CHILD_OUTPUT"))
            ::dup2(devnull, 2);
        ::setpgid(0, 0);
        ::execvp(args[0], args.data());
        _exit(127);
    }
}

// A program still running is killed outright, so a test that fails early leaves none behind; call
// terminate() first for an orderly end.
Child::~Child() {
    if (!reaped_) {
        kill_now();
    }
}

// Polls, as waitpid has no time limit. -1 means either still running at the limit or ended by a
// signal; running() tells which. Later calls return the stored status.
int Child::wait(std::chrono::milliseconds limit) {
    if (reaped_) return status_;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return status_;
        }
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

// Finding the program ended also collects its status, so a later wait() still returns the exit
// code.
bool Child::running() {
    if (reaped_) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return false;
    }
    return true;
}

void Child::terminate(std::chrono::milliseconds limit) {
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A program ended by the SIGTERM gives -1 too; only reaped_ separates it from one that
    // outlasted the limit.
    if (wait(limit) == -1 && !reaped_) kill_now();
}

// The child leads its own process group, so the first signal also reaches programs it started; the
// second covers a child that has not set up its group yet. The guard matters: with pid_ 0 the
// signal would go to the test's own group.
void Child::kill_now() {
    if (reaped_ || pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    reaped_ = true;
    status_ = -1;
}

// Succeeds only if the output read up to the first newline is exactly the line: for "ready",
// "ready\n" passes and "ready\nmore" in one read does not. On failure the Child is destroyed,
// which kills the program.
std::unique_ptr<Child> start_when_ready(const std::vector<std::string>& argv,
                                        const std::string& line, std::chrono::milliseconds limit) {
    int ready[2];
    if (::pipe(ready) != 0) return nullptr;
    auto child = std::make_unique<Child>(argv, -1, ready[1]);
    ::close(ready[1]);
    std::string said;
    auto end = std::chrono::steady_clock::now() + limit;
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        struct pollfd p {
            ready[0], POLLIN, 0
        };
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(ready[0], buf, sizeof buf);
        // End of file can show up here because the parent closed its own copy of the write end.
        if (n <= 0) break; // the program exited
        said.append(buf, static_cast<size_t>(n));
    }
    ::close(ready[0]);
    if (said != line + "\n") return nullptr;
    return child;
}

SocatPair::SocatPair(const std::filesystem::path& dir) {
    a_ = (dir / "ttyA").string();
    b_ = (dir / "ttyB").string();
    start();
}

// Can run again after end(): the link names stay the same though the pseudo-terminals behind them
// are new.
void SocatPair::start() {
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "socat", "-b65536", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_});
    // exists() follows the links: a link left dangling by a killed socat does not count.
    if (!wait_until([&] { return std::filesystem::exists(a_) && std::filesystem::exists(b_); },
                    10000ms))
        throw std::runtime_error("socat did not create its pseudo-terminals");
}

void SocatPair::end() {
    if (!child_) return;
    child_->terminate();
    child_->wait();
    child_.reset();
}

SocatExec::SocatExec(const std::filesystem::path& link, const std::vector<std::string>& command,
                     const std::filesystem::path& cwd)
    : path_(link.string()) {
    // Words are joined by single blanks, so {"prog", "-x"} becomes "EXEC:prog -x,pipes"; a word
    // holding a blank or comma would be split by socat.
    std::string exec = "EXEC:";
    for (size_t i = 0; i < command.size(); ++i) exec += (i ? " " : "") + command[i];
    exec += ",pipes";
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"socat", "-b65536", "pty,raw,echo=0,link=" + path_, exec}, -1, -1,
        cwd);
    if (!wait_until([&] { return std::filesystem::exists(path_); }, 10000ms))
        throw std::runtime_error("socat did not create its pseudo-terminal");
}

PipePeer::PipePeer(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    // Writing to a program that has ended must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the program, which would otherwise hold its own
    // input open and never see it end. The copies made by dup2 lose the flag and survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    child_ = std::make_unique<Child>(argv, in[0], out[1], cwd);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    ::fcntl(from_child_, F_SETFL, ::fcntl(from_child_, F_GETFL) | O_NONBLOCK);
}

PipePeer::~PipePeer() {
    child_.reset();
    ::close(to_child_);
    ::close(from_child_);
}

// Never waits: the descriptor is non-blocking, so an empty result means nothing is there now or
// the program has ended.
std::string PipePeer::take_output() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(from_child_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

void PipePeer::give_input(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(to_child_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the program has ended
        done += static_cast<size_t>(n);
    }
}

// One round in each direction, to be called in a loop. With from_peer false the program's output
// stays in its pipe for a later round. Returns the bytes passed on to the program.
std::string relay(PtyPair& pty, PipePeer& peer, bool from_peer) {
    if (from_peer) {
        std::string up = peer.take_output();
        if (!up.empty()) pty.device_write(up);
    }
    std::string down = pty.device_read(0, 2ms);
    if (!down.empty()) peer.give_input(down);
    return down;
}

std::pair<int, std::string> run_capture(const std::vector<std::string>& argv, const TempDir& dir,
                                        std::chrono::milliseconds limit) {
    static std::atomic<int> n{0};
    // Output goes to a file, not a pipe, so a program that prints much cannot block on an unread
    // pipe. The counter gives each call its own name: out0.txt, out1.txt.
    auto out = dir / ("out" + std::to_string(n++) + ".txt");
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int status;
    {
        // The scope ends before the file is read, so a program that overran the limit is killed
        // first.
        Child child(argv, -1, fd);
        ::close(fd);
        status = child.wait(limit);
    }
    return {status, read_file(out)};
}

std::filesystem::path artifacts_dir() {
    const char* src = std::getenv("VELMORA_SOURCE_DIR");
    std::filesystem::path dir = src ? std::filesystem::path(src) / "artifacts" : "artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

bool have_program(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Throws nothing when no display comes up: after five tries name_ stays empty and xvfb_ null.
VirtualDisplay::VirtualDisplay(const std::string& screen, const std::vector<std::string>& extra) {
    // Xvfb can report a display that clients then cannot reach (seen when many servers start
    // at once next to stale ones): check with a real client and start another if need be.
    for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // -displayfd: Xvfb picks a free display and writes its number to that descriptor
        // once it accepts connections. -noreset: by default the server resets each time its
        // last client leaves (the check below, a probe, a screenshot), and a client whose
        // connection it had just accepted then is dropped with the others: the program under
        // test, started right after the check, failed with "Failed to open display" now and
        // then on a loaded machine (about 1 start in 15 with six displays on two cores).
        std::vector<std::string> args{"Xvfb", "-displayfd", "1",   "-screen", "0",
                                      screen, "-nolisten",  "tcp", "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto xvfb = std::make_unique<Child>(args, -1, fds[1]);
        ::close(fds[1]);
        std::string number;
        // Reads up to the newline, as the pipe stays open while Xvfb runs. End of file before any
        // digit means it ended without a display. "7" becomes ":7".
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            xvfb->terminate();
            continue;
        }
        std::string name = ":" + number;
        bool reachable = wait_until(
            [&] {
                // A fresh client each round; one that hangs is killed when probe goes out of
                // scope.
                Child probe({"xdpyinfo", "-display", name});
                return probe.wait(5000ms) == 0;
            },
            5000ms);
        if (!reachable) {
            xvfb->terminate();
            continue;
        }
        xvfb_ = std::move(xvfb);
        name_ = name;
    }
}

VirtualDisplay::~VirtualDisplay() {
    // SIGTERM first lets Xvfb remove its lock file and socket, which a plain kill would leave
    // behind.
    if (xvfb_) xvfb_->terminate();
}

#endif

} // namespace velmora::test
