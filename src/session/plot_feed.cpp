#include "session/plot_feed.hpp"

#include <algorithm>

namespace velmora::session {

void PlotFeed::add(std::span<const double> numbers, std::span<const uint32_t> counts,
                   TimePoint at) {
    if (counts.empty()) return;
    // One instant per read: its lines arrived together.
    const double t = std::max(0.0, std::chrono::duration<double>(at - link_.time_base()).count());
    size_t i = 0;
    for (uint32_t n : counts) {
        if (i + n > numbers.size()) break;
        series_.add_numbers(numbers.subspan(i, n), t);
        i += n;
    }
}

} // namespace velmora::session
