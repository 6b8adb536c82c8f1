/*
 * Keeps lines in a vector used as a ring: push and pop step newest_ forward and back, and size_
 * decides how many slots behind it are live.
 */
#include "term/scrollback.hpp"

#include <utility>

namespace velmora::term {

SavedLine& Scrollback::push(bool* dropped) {
    *dropped = false;
    if (capacity_ == 0) {
        scratch_.cells.clear();
        scratch_.extra.clear();
        return scratch_;
    }
    std::size_t slot;
    if (size_ == 0) {
        slot = lines_.empty() ? 0 : (newest_ + 1) % lines_.size();
        if (lines_.empty()) lines_.emplace_back();
    } else if (lines_.size() < capacity_ && newest_ + 1 == lines_.size()) {
        // Still growing: the ring is the vector in order, oldest first.
        lines_.emplace_back();
        slot = lines_.size() - 1;
    } else {
        // Also taken below capacity after a pop: the vacated slot is reused before the vector
        // grows.
        slot = (newest_ + 1) % lines_.size();
    }
    if (size_ == capacity_) {
        *dropped = true; // `slot` is the oldest line
    } else {
        ++size_;
    }
    newest_ = slot;
    SavedLine& line = lines_[slot];
    line.cells.clear();
    line.extra.clear();
    line.cols = 0;
    return line;
}

const SavedLine& Scrollback::from_newest(std::size_t back) const {
    // Adding the slot count first keeps the unsigned subtraction from wrapping: 5 slots, newest_
    // 1, back 3 give (1 + 5 - 3) % 5 = 3.
    return lines_[(newest_ + lines_.size() - back) % lines_.size()];
}

bool Scrollback::pop(SavedLine& out) {
    if (size_ == 0) return false;
    // The caller's old buffers land in the slot, for a later push to clear and reuse.
    std::swap(out, lines_[newest_]);
    newest_ = (newest_ + lines_.size() - 1) % lines_.size();
    --size_;
    return true;
}

std::size_t Scrollback::bytes_held() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        const SavedLine& l = from_newest(i);
        // Counts capacity, since a cleared vector keeps its allocation.
        total += l.cells.capacity() * sizeof(SavedCell) + l.extra.capacity() * sizeof(uint32_t);
    }
    return total;
}

} // namespace velmora::term
