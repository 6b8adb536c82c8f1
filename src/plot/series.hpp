// The channels of the live plot: channel k holds the k-th number of each received line.
//
// The store only records; the session decides which lines reach it and when (it cuts the
// received bytes into lines with its own line cutter, measures the time since the port was
// opened and resets the store on every opening). Not thread-safe: one owner thread.
//
// Bounds, whatever a device sends: at most max_channels channels (numbers further along a
// line are left out), and at most a fixed number of points per channel (the oldest go).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::plot {

// One sample: `t` seconds since the time base, value `v`.
struct Point {
    double t = 0;
    double v = 0;
    bool operator==(const Point&) const = default;
};

// The newest points of one channel, oldest first, at most limit() of them. Each point also
// carries the number of the line it came from (counted by the store), so that the points of
// one line can be put together again in every channel.
class Channel {
  public:
    static constexpr std::size_t capacity = 2000; // the program's limit

    explicit Channel(std::size_t limit = capacity) : limit_(limit < 2 ? 2 : limit) {}

    // Appends `p` of line `line`; when the channel is full its oldest point goes.
    void push(Point p, uint64_t line = 0);

    // Contiguous views, oldest first, of equal length; valid until the next push.
    std::span<const Point> points() const { return {buf_.data() + head_, buf_.size() - head_}; }
    std::span<const uint64_t> lines() const {
        return {lines_.data() + head_, lines_.size() - head_};
    }
    std::size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    std::size_t limit() const { return limit_; }

  private:
    // Dropped points stay in front of `head_` until limit / 2 of them have piled up; then the
    // kept points move down once. Each push thus moves two points on average instead of a
    // whole channel, and the points stay contiguous for drawing.
    std::size_t limit_;
    std::vector<Point> buf_;
    std::vector<uint64_t> lines_;
    std::size_t head_ = 0;
};

class SeriesStore {
  public:
    // The most channels a store holds: a line of thousands of numbers adds no more.
    static constexpr std::size_t max_channels = 32;

    // Channels of at most `points_per_channel` points each (the program keeps the default).
    explicit SeriesStore(std::size_t points_per_channel = Channel::capacity)
        : points_per_channel_(points_per_channel) {}

    // Appends the numbers of one line, all at time `t_seconds`: number k goes to channel k.
    // Channels are added as needed; a line with fewer numbers leaves the others alone, and a
    // line without numbers changes nothing. Returns how many numbers the line held.
    std::size_t add_line(std::string_view text, double t_seconds);

    // Same for numbers already extracted. Numbers past max_channels are left out; returns how
    // many were. A time earlier than the last line's counts as the last line's (times never go
    // back within a channel, which lets the chart search them).
    std::size_t add_numbers(std::span<const double> numbers, double t_seconds);

    // Removes every channel (and forgets that numbers were left out).
    void reset();

    const std::vector<Channel>& channels() const { return channels_; }

    // True when no channel holds a point (also when there is no channel).
    bool empty() const;

    // True once a line since the last reset held more numbers than max_channels.
    bool overflowed() const { return overflowed_; }

    // Lines added since the store was made (also counts across resets).
    uint64_t lines_added() const { return next_line_; }

  private:
    std::size_t points_per_channel_;
    std::vector<Channel> channels_;
    std::vector<double> scratch_; // reused by add_line
    uint64_t next_line_ = 0;
    double last_t_ = 0;
    bool overflowed_ = false;
};

} // namespace velmora::plot
