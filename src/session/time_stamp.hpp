// The time stamps of log entries: the time since the port's time base, or with "显示本地时间"
// (`local_time`) the local time of day at that moment, both as "HH:MM:SS.mmm". The received
// data's entries are stamped on the worker's thread by the receive stage, the program's own
// and the sent data's on the user-interface thread by the session's logs: each keeps a
// TimeStamper of its own.
#pragma once

#include <cstdint>
#include <string>

#include "session/clock.hpp"

namespace velmora::session {

class TimeStamper {
  public:
    // The calendar is read from `clock` (which must outlive the stamper), so a time stamp of
    // the local time tells when the moment `at` was on the calendar, however late it is made.
    explicit TimeStamper(const Clock& clock) : clock_(&clock) {}

    // The stamp of `at`. Entries come many to a millisecond in a flood, so the text is made
    // once per distinct millisecond, and the calendar's conversion once per distinct second.
    const std::string& stamp(TimePoint at, TimePoint time_base, bool local_time);

  private:
    // Marks a local time of day in key_, so that switching the kind of stamp always formats
    // anew.
    static constexpr uint64_t local_bit = uint64_t{1} << 63;

    const Clock* clock_;
    uint64_t key_ = 0;
    std::string text_;
    // The last wall-clock second converted to local time, and its milliseconds of the day.
    WallTime wall_second_{};
    bool wall_second_known_ = false;
    uint64_t wall_second_ms_ = 0;
};

} // namespace velmora::session
