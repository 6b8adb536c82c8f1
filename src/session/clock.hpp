// The monotonic clock every session reads. Production code uses the steady clock; tests hand
// in a ManualClock and step it, so timed sends, batches, polling and time stamps are tested
// without sleeping.
#pragma once

#include <chrono>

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

// The process-wide steady clock (never destroyed).
const Clock& steady_clock();

// A clock that stands still until the test moves it. Starts at an arbitrary, fixed point far
// from the epoch, so "one interval ago" never underflows.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    void advance(std::chrono::steady_clock::duration d) { now_ += d; }

private:
    TimePoint now_ = TimePoint{} + std::chrono::hours(24 * 365);
};

} // namespace velmora::session
