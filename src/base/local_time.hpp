// The machine's wall clock read in its own time zone: the time of day that log entries can be
// stamped with, and the date and time in the names of recordings. Any thread. Defined per
// system (local_time_posix.cpp, local_time_win32.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::base {

struct LocalTime {
    int year = 1970; // e.g. 2024
    int month = 1;   // 1 to 12
    int day = 1;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 59 (60 only where the system reports a leap second)
    int millis = 0;  // 0 to 999
};

// `t` in the machine's time zone, as the system converts it (daylight saving included).
LocalTime local_time(std::chrono::system_clock::time_point t);

// Milliseconds since the local midnight of `t`.
uint64_t local_ms_of_day(std::chrono::system_clock::time_point t);

// "YYYYMMDD-HHMMSS" of `t` in local time, as recordings are named.
std::string local_stamp_for_file_name(std::chrono::system_clock::time_point t);

} // namespace velmora::base
