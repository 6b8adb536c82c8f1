// What /proc tells about a process: CPU time used and memory, for the window benchmarks.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velmora::bench {

// utime + stime of a process (all its threads), in clock ticks; -1 once it is gone.
inline long cpu_ticks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')'); // the command name may hold blanks
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The same in seconds; negative once the process is gone.
inline double cpu_seconds(int pid) {
    const long ticks = cpu_ticks(pid);
    if (ticks < 0) return -1;
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The time the threads of a process now running have spent on a processor, in seconds, to the
// nanosecond (the scheduler's own count, /proc/<pid>/task/*/schedstat): clock ticks of 10 ms
// cannot tell 0.05 % of a core from 0.2 % within a few seconds. Threads that have ended are
// not counted, so it is meant for a process in its steady state. Negative once it is gone.
inline double run_seconds(int pid) {
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) {
            total += static_cast<double>(ns) / 1e9;
            any = true;
        }
    }
    return any ? total : -1;
}

// The same for one thread of it (`tid`; the process's first thread has tid == pid).
inline double thread_run_seconds(int pid, int tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    unsigned long long ns = 0;
    return in >> ns ? static_cast<double>(ns) / 1e9 : -1;
}

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS"), or -1.
inline long status_kb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

} // namespace velmora::bench
