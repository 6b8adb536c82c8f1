#include "base/local_time.hpp"

#include <cstdio>

namespace velmora::base {

uint64_t local_ms_of_day(std::chrono::system_clock::time_point t) {
    const LocalTime l = local_time(t);
    return ((static_cast<uint64_t>(l.hour) * 60 + static_cast<uint64_t>(l.minute)) * 60 +
            static_cast<uint64_t>(l.second)) *
               1000 +
           static_cast<uint64_t>(l.millis);
}

std::string local_stamp_for_file_name(std::chrono::system_clock::time_point t) {
    const LocalTime l = local_time(t);
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", l.year, l.month,
                                l.day, l.hour, l.minute, l.second);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace velmora::base
