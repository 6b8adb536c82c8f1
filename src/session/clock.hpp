// The monotonic clock every session reads. Production code uses the steady clock; tests hand
// in a ManualClock and step it, so timed sends, batches, polling and time stamps are tested
// without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmora::session {

using TimePoint = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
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
class ManualClock final : public Clock {
  public:
    TimePoint now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
    void advance(std::chrono::steady_clock::duration d) { ticks_.fetch_add(d.count()); }

  private:
    std::atomic<TimePoint::rep> ticks_{
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(24 * 365)).count()};
};

} // namespace velmora::session
