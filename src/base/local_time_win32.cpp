#include "base/local_time.hpp"

#include <ctime>

namespace velmora::base {

LocalTime local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    const std::time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
    std::tm tm{};
    LocalTime out;
    out.millis = static_cast<int>(duration_cast<milliseconds>(t - secs).count());
    if (::localtime_s(&tm, &tt) != 0) return out; // beyond what the system converts: the epoch
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return out;
}

} // namespace velmora::base
