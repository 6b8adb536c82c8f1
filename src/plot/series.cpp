#include "plot/series.hpp"

#include <algorithm>

#include "plot/numbers.hpp"

namespace velmora::plot {

void Channel::push(Point p) {
    if (size() == capacity) ++head_;
    if (head_ == slack) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    // A full channel never needs more than this; a short one grows as a vector does.
    if (buf_.size() == capacity && buf_.capacity() < capacity + slack)
        buf_.reserve(capacity + slack);
    buf_.push_back(p);
}

void SeriesStore::add_numbers(std::span<const double> numbers, double t_seconds) {
    if (channels_.size() < numbers.size()) channels_.resize(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) channels_[k].push({t_seconds, numbers[k]});
}

std::size_t SeriesStore::add_line(std::string_view text, double t_seconds) {
    extract_numbers(text, scratch_);
    add_numbers(scratch_, t_seconds);
    return scratch_.size();
}

bool SeriesStore::empty() const {
    return std::all_of(channels_.begin(), channels_.end(),
                       [](const Channel& c) { return c.empty(); });
}

} // namespace velmora::plot
