// The channels of the live plot: channel k holds the k-th number of each received line.
//
// The store only records; the session decides which lines reach it and when (it cuts the
// received bytes into lines with its own line cutter, measures the time since the port was
// opened and resets the store on every opening). Not thread-safe: one owner thread.
#pragma once

#include <cstddef>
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

// The newest points of one channel, oldest first, at most `capacity` of them.
class Channel {
  public:
    static constexpr std::size_t capacity = 2000;

    // Appends `p`; when the channel is full its oldest point goes.
    void push(Point p);

    // Contiguous view, oldest first; valid until the next push.
    std::span<const Point> points() const { return {buf_.data() + head_, buf_.size() - head_}; }
    std::size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }

  private:
    // Dropped points stay in front of `head_` until `slack` of them have piled up; then the
    // kept points move down once. Each push thus moves two points on average instead of a
    // whole channel, and the points stay contiguous for drawing.
    static constexpr std::size_t slack = capacity / 2;
    std::vector<Point> buf_;
    std::size_t head_ = 0;
};

class SeriesStore {
  public:
    // Appends the numbers of one line, all at time `t_seconds`: number k goes to channel k.
    // Channels are added as needed; a line with fewer numbers leaves the others alone, and a
    // line without numbers changes nothing. Returns how many numbers the line held.
    std::size_t add_line(std::string_view text, double t_seconds);

    // Same for numbers already extracted.
    void add_numbers(std::span<const double> numbers, double t_seconds);

    // Removes every channel.
    void reset() { channels_.clear(); }

    const std::vector<Channel>& channels() const { return channels_; }

    // True when no channel holds a point (also when there is no channel).
    bool empty() const;

  private:
    std::vector<Channel> channels_;
    std::vector<double> scratch_; // reused by add_line
};

} // namespace velmora::plot
