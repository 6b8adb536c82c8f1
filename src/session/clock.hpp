// The monotonic clock every session reads. Production code uses the steady clock; tests hand
// in a ManualClock and step it, so timed sends, batches, polling and time stamps are tested
// without sleeping. Beside it, the wall clock, for what is stamped with the time of day (the
// logs' local time, a recording's name): a clock says both what time it is on its own scale
// and what the calendar says at that moment.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmora::session {

using TimePoint = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

using WallTime = std::chrono::system_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // The calendar's time at the moment now() reads.
    virtual WallTime wall_now() const { return std::chrono::system_clock::now(); }
    // The calendar's time at `at`, a moment on this clock's scale (in the past or not).
    WallTime wall_at(TimePoint at) const {
        return wall_now() - std::chrono::duration_cast<WallTime::duration>(now() - at);
    }
};

class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Milliseconds from `time_base` to `at`, truncated (0 before it).
inline uint64_t ms_between(TimePoint time_base, TimePoint at) {
    const auto d = at - time_base;
    if (d.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The process-wide steady clock (never destroyed).
const Clock& steady_clock();

// A clock that stands still until the test moves it. Starts at an arbitrary, fixed point far
// from the epoch, so "one interval ago" never underflows. The worker stamps port data with
// its session's clock on its own thread, so reading it while the test moves it is safe.
// Its calendar moves with it, from a moment the test sets (set_wall_now).
class ManualClock final : public Clock {
  public:
    TimePoint now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
    void advance(std::chrono::steady_clock::duration d) { ticks_.fetch_add(d.count()); }

    WallTime wall_now() const override {
        using std::chrono::duration_cast;
        const auto moved = duration_cast<std::chrono::nanoseconds>(
            TimePoint::duration(ticks_.load() - start_.load()));
        return WallTime(duration_cast<WallTime::duration>(
            std::chrono::nanoseconds(wall_at_start_.load()) + moved));
    }
    // From now on the calendar reads `t` at this moment and moves with the clock.
    void set_wall_now(WallTime t) {
        start_.store(ticks_.load());
        wall_at_start_.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    }

  private:
    static constexpr TimePoint::rep initial_ticks =
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(24 * 365)).count();
    std::atomic<TimePoint::rep> ticks_{initial_ticks};
    // The calendar (nanoseconds since the epoch) at the tick count `start_`: by default
    // 2024-01-01 00:00:00 UTC when the clock is made.
    std::atomic<int64_t> wall_at_start_{int64_t{1704067200} * 1'000'000'000};
    std::atomic<TimePoint::rep> start_{initial_ticks};
};

} // namespace velmora::session
