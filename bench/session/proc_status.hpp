// The process's own memory figures, for the session benchmarks that report them.
#pragma once

#include <fstream>
#include <string>

namespace velmora::bench {

// A field of /proc/self/status in KiB ("VmRSS:" the resident size now, "VmHWM:" its peak),
// or -1 where there is no such file or field.
inline long status_kib(const std::string& field) {
    std::ifstream f("/proc/self/status");
    std::string key;
    while (f >> key) {
        if (key == field) {
            long kib = 0;
            f >> kib;
            return kib;
        }
        f.ignore(4096, '\n');
    }
    return -1;
}

} // namespace velmora::bench
