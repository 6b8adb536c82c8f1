// The real executable under Xvfb with a hostile configuration file: one whose nesting would
// overflow the stack, and a save that the file-size limit (RLIMIT_FSIZE) cuts short. The
// program starts, closes with status 0 and leaves the file as the store promises.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/json_io.hpp"
#include "program_window.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

config::AppConfig sessions(size_t n) {
    config::AppConfig c;
    c.sessions.resize(n);
    for (size_t i = 0; i < n; ++i) c.sessions[i].port = "/dev/ttyVELMORA-none" + std::to_string(i);
    return c;
}

// Starts the program (through `prefix`, a command that runs the rest of its arguments) with
// HOME at `home`, waits for its window, closes it as a window manager does, and returns the exit
// status (-1: no window, or killed by a signal); `problem` says what went wrong.
int run_and_close(const std::vector<std::string>& prefix, const TempDir& home,
                  std::string& problem) {
    if (auto m = missing_tool({"Xvfb"}); !m.empty()) {
        problem = m + " is not installed";
        return -2;
    }
    VirtualDisplay display;
    if (display.name().empty()) {
        problem = "Xvfb did not start";
        return -2;
    }
    std::vector<std::string> argv = prefix;
    for (const std::string& a :
         {std::string("env"), std::string("-u"), std::string("APPDATA"), std::string("-u"),
          std::string("USERPROFILE"), "DISPLAY=" + display.name(), "HOME=" + home.path().string(),
          std::string("ASAN_OPTIONS=detect_leaks=0"), std::string(VELMORA_EXE)})
        argv.push_back(a);
    int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProgramWindow window(display, home, argv, err);
    ::close(err);
    if (window.id().empty()) {
        problem = window.seen() + "; stderr: " + read_file(home / "stderr.txt");
        return -1;
    }
    window.close();
    const int status = window.program().wait(std::chrono::seconds(30));
    if (status != 0) problem = "stderr: " + read_file(home / "stderr.txt");
    return status;
}

// 87,000 nested brackets in a value crashed every start-up. Now the window opens with the
// default session, and the close keeps the file as config.json.invalid beside the new one.
TEST(HostileConfigWindow, DeeplyNestedValueStartsWithTheDefaultAndIsKeptAside) {
    TempDir home;
    const fs::path folder = home / ".velmora_serial_tool";
    fs::create_directories(folder);
    std::string hostile = config::write_config(sessions(2));
    hostile.replace(hostile.find("115200"), 6, std::string(87'000, '['));
    write_file(folder / "config.json", hostile);

    std::string problem;
    const int status = run_and_close({}, home, problem);
    if (status == -2) GTEST_SKIP() << problem;
    ASSERT_EQ(status, 0) << problem;
    EXPECT_EQ(read_file(folder / "config.json.invalid"), hostile);
    const auto saved = config::read_config(read_file(folder / "config.json"));
    ASSERT_TRUE(saved.ok()) << saved.reason;
    EXPECT_EQ(saved.config->sessions.size(), 1u);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"config.json", "config.json.invalid"}));
}

// With a file-size limit below the document's size the save at the close was killed by
// SIGXFSZ, leaving a temporary file. Now the write fails like any other: the old file stays
// whole, nothing is left beside it, and the program ends with status 0.
TEST(HostileConfigWindow, FileSizeLimitFailsTheSaveAndTheProgramEndsNormally) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    TempDir home;
    const fs::path folder = home / ".velmora_serial_tool";
    fs::create_directories(folder);
    const std::string before = config::write_config(sessions(40));
    ASSERT_GT(before.size(), 16u * 1024);
    write_file(folder / "config.json", before);

    std::string problem;
    const int status = run_and_close({"prlimit", "--fsize=8192", "--"}, home, problem);
    if (status == -2) GTEST_SKIP() << problem;
    EXPECT_EQ(status, 0) << problem;
    EXPECT_EQ(read_file(folder / "config.json"), before);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
}

} // namespace
} // namespace velmora::test
