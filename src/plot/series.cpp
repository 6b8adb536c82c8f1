/*
 * Spreads the numbers of each line over the channels by position and keeps a bounded run of the
 * newest points in each. One add_numbers() call gives its points one time and one line number, by
 * which the CSV writer rejoins them.
 */
#include "plot/series.hpp"

#include <algorithm>

#include "plot/numbers.hpp"

namespace velmora::plot {

void Channel::push(Point p, uint64_t line) {
    const std::size_t slack = limit_ / 2;
    // Dropping the oldest point only moves head_; the dead front is erased once it reaches
    // `slack`. With a limit of 1000, that shifts 999 points once per 500 pushes.
    if (size() == limit_) ++head_;
    if (head_ == slack) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    // A full channel never needs more than this; a short one grows as a vector does.
    if (buf_.size() == limit_ && buf_.capacity() < limit_ + slack) {
        buf_.reserve(limit_ + slack);
        lines_.reserve(limit_ + slack);
    }
    buf_.push_back(p);
    lines_.push_back(line);
}

std::size_t SeriesStore::add_numbers(std::span<const double> numbers, double t_seconds) {
    if (numbers.empty()) return 0;
    const std::size_t kept = std::min(numbers.size(), max_channels);
    if (channels_.size() < kept) channels_.resize(kept, Channel(points_per_channel_));
    // A time that runs backwards is held at the last one, so times never decrease within a
    // channel.
    const double t = channels_.empty() || t_seconds >= last_t_ ? t_seconds : last_t_;
    last_t_ = t;
    const uint64_t line = next_line_++;
    for (std::size_t k = 0; k < kept; ++k) channels_[k].push({t, numbers[k]}, line);
    if (kept < numbers.size()) overflowed_ = true;
    return numbers.size() - kept;
}

std::size_t SeriesStore::add_line(std::string_view text, double t_seconds) {
    extract_numbers(text, scratch_);
    add_numbers(scratch_, t_seconds);
    return scratch_.size();
}

// next_line_ runs on, so line numbers are not reused after a reset.
void SeriesStore::reset() {
    channels_.clear();
    overflowed_ = false;
    last_t_ = 0;
}

bool SeriesStore::empty() const {
    return std::all_of(channels_.begin(), channels_.end(),
                       [](const Channel& c) { return c.empty(); });
}

} // namespace velmora::plot
