// Helpers shared by the test suites: polling waits, temporary folders, pseudo-terminal
// pairs and child processes (socat, lrzsz, a Modbus slave).
//
// Waits never assert a speed: they poll a condition with a generous bound, so a slow or
// loaded machine only makes a test slower, never red.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

using namespace std::chrono_literals;

// Polls `pred` every few milliseconds until it holds or `limit` passes; returns its last value.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);

// Starts and joins one thread, so that a helper thread a runtime starts beside a program's
// first thread of its own (ThreadSanitizer's background thread) is already there when a test
// takes the count of threads it compares with.
void start_runtime_threads();

// A fresh folder under the system temp folder, removed (with its content) on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
// The names of the entries of the folder `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

#ifndef _WIN32
// A pseudo-terminal pair opened with openpty in raw mode. The program under test opens
// `port_path()` (the slave side) by name; the test plays the device on `device_fd()`
// (the master side).
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& port_path() const { return port_path_; }
    int device_fd() const { return master_; }
    // The pair's own descriptor of the slave side (-1 after release_slave()): reads back the
    // line settings a program applied to the port.
    int slave_fd() const { return slave_; }

    // Device side: write everything (blocking).
    void device_write(const std::string& bytes);
    void device_write(const std::vector<uint8_t>& bytes);
    // Device side: read what has arrived within `limit`, stopping early once `want`
    // bytes are there (0 = take whatever arrives until `limit`).
    std::string device_read(size_t want, std::chrono::milliseconds limit = 3000ms);
    // Closes the device side: the port's reads start failing (hang-up).
    void close_device();
    // The slave side kept open by the pair itself so that the master never sees EIO
    // before the program opens the port; released by release_slave().
    void release_slave();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string port_path_;
};

// A child process started with an argument vector (no shell). Standard input comes from
// /dev/null unless `stdin_fd`/`stdout_fd` are given (they are dup'ed onto 0/1 in the child).
class Child {
  public:
    Child(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1,
          const std::optional<std::filesystem::path>& cwd = std::nullopt, int stderr_fd = -1);
    ~Child(); // kills the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    // Waits for the exit; returns the exit status, or -1 on time-out / signal.
    int wait(std::chrono::milliseconds limit = 10000ms);
    // SIGTERM, then SIGKILL if the child has not ended within `limit`.
    void terminate(std::chrono::milliseconds limit = 3000ms);
    bool running();
    void kill_now();

  private:
    int pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};

// Starts `argv` with its standard output on a pipe and waits until it has printed exactly
// `line` and a newline (a program's way of saying it is ready). Returns the child, or
// nullptr when it printed something else, exited or stayed silent for `limit`.
std::unique_ptr<Child> start_when_ready(const std::vector<std::string>& argv,
                                        const std::string& line = "ready",
                                        std::chrono::milliseconds limit = 10000ms);

// socat with two linked pseudo-terminals at `a` and `b` (symlinks created by socat).
// Returns once both links exist.
class SocatPair {
  public:
    explicit SocatPair(const std::filesystem::path& dir);
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

    // Ends socat the way a device goes away: the pseudo-terminals and the links are gone.
    // Returns once socat has ended.
    void end();
    // Starts socat again with the same link names (new pseudo-terminals behind them); returns
    // once both links resolve.
    void start();

  private:
    std::string a_, b_;
    std::unique_ptr<Child> child_;
};

// socat linking a pseudo-terminal at `link` to the standard input and output of `command`
// through pipes, the program started in `cwd`. The program sees no terminal, so its own
// terminal calls (such as discarding pending input) do nothing; the test opens `path()` like
// a serial port. The arguments must not hold blanks, commas or colons. Returns once the link
// exists.
class SocatExec {
  public:
    SocatExec(const std::filesystem::path& link, const std::vector<std::string>& command,
              const std::filesystem::path& cwd);
    const std::string& path() const { return path_; }
    // Waits for socat, which ends shortly after the program; its exit status, or -1.
    int wait(std::chrono::milliseconds limit = 10000ms) { return child_->wait(limit); }

  private:
    std::string path_;
    std::unique_ptr<Child> child_;
};

// A program (such as lrzsz's sx or rx) whose standard input and output are pipes held by the
// test, started in `cwd`. It sees no terminal, so its own terminal calls (discarding pending
// input) do nothing, and the test decides when its bytes travel: relay() carries them to and
// from a pseudo-terminal's device side.
class PipePeer {
  public:
    PipePeer(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
    ~PipePeer();
    PipePeer(const PipePeer&) = delete;
    PipePeer& operator=(const PipePeer&) = delete;

    // What the program has written and the test has not taken yet; never waits.
    std::string take_output();
    // Hands bytes to the program's standard input; dropped once the program has ended.
    void give_input(const std::string& bytes);
    // Waits for the exit; the exit status, or -1.
    int wait(std::chrono::milliseconds limit = 10000ms) { return child_->wait(limit); }
    bool running() { return child_->running(); }

  private:
    int to_child_ = -1;
    int from_child_ = -1;
    std::unique_ptr<Child> child_;
};

// One step of carrying bytes between the device side of `pty` and `peer`: first the peer's
// output goes to the port (only when `from_peer` is set), then what the program under test
// wrote to the port goes to the peer (and is returned, for the test to look at). An answer of
// the peer to what this step carried waits for the next step. Waits at most a few ms.
std::string relay(PtyPair& pty, PipePeer& peer, bool from_peer = true);

// Runs `argv` to its end (`limit` at most) with its standard output captured in a file in
// `dir`; returns {exit status, output} (status -1 when it did not end in time).
std::pair<int, std::string> run_capture(const std::vector<std::string>& argv, const TempDir& dir,
                                        std::chrono::milliseconds limit = 10000ms);

// Where tests leave pictures and logs for people to look at: artifacts/ in the source tree.
std::filesystem::path artifacts_dir();

// True when `program` is found on PATH.
bool have_program(const std::string& program);

// A virtual X server (Xvfb) on a free display that it picks itself; stopped on destruction.
// `name()` is the value for DISPLAY (":N"), empty when Xvfb could not start.
class VirtualDisplay {
  public:
    // Starts Xvfb and returns once a client can connect to it (empty name() when it could
    // not be started). `extra` goes on Xvfb's command line ({"-extension", "GLX"}: a server
    // without OpenGL).
    explicit VirtualDisplay(const std::string& screen = "1280x900x24",
                            const std::vector<std::string>& extra = {});
    // Ends Xvfb with SIGTERM so it removes its lock file and socket; a server killed
    // outright leaves them behind for the next one to trip over.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }
    // The server's process id (-1 when it is not running), for measuring what it spends.
    int pid() const { return xvfb_ ? xvfb_->pid() : -1; }

  private:
    std::unique_ptr<Child> xvfb_;
    std::string name_;
};
#endif

} // namespace velmora::test
