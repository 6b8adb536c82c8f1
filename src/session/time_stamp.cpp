/*
 * Turns a moment into log text by reducing it to a millisecond key and formatting again only when
 * that key changes.
 */
#include "session/time_stamp.hpp"

#include "base/local_time.hpp"
#include "session/log.hpp"

namespace velmora::session {

const std::string& TimeStamper::stamp(TimePoint at, TimePoint time_base, bool local_time) {
    uint64_t key;
    if (local_time) {
        using namespace std::chrono;
        const WallTime wall = clock_->wall_at(at);
        // floor keeps the remainder at 0 to 999 ms, for times before the epoch too.
        const auto second = floor<seconds>(wall);
        if (second != wall_second_ || !wall_second_known_) {
            wall_second_ = second;
            wall_second_known_ = true;
            wall_second_ms_ = base::local_ms_of_day(second);
        }
        const auto millis =
            static_cast<uint64_t>(duration_cast<milliseconds>(wall - second).count());
        key = (wall_second_ms_ + millis) | local_bit;
    } else {
        key = ms_between(time_base, at);
    }
    // A first stamp at the time base has key 0, equal to the initial key_, so the empty text
    // forces formatting.
    if (key != key_ || text_.empty()) {
        key_ = key;
        text_ = format_timestamp(key & ~local_bit);
    }
    return text_;
}

} // namespace velmora::session
