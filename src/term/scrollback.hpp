// The lines that scrolled off the top of the screen: a bounded ring, newest last.
//
// A line is kept as compact cells (16 bytes each) and only up to its last cell that shows
// something, so a log of short lines costs little. Colours and attributes are stored as the
// terminal hands them over (opaque words here), so a line taken back onto the screen when
// the window grows keeps them exactly. When the ring is full the oldest line makes room for
// the new one; the slots are reused, so a full ring allocates nothing more. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::term {

struct SavedCell {
    // First code point of the cell; 0 for an erased cell, `covered` for the second cell of a
    // wide character.
    uint32_t ch = 0;
    uint32_t fg = 0, bg = 0; // colours, packed by the terminal
    uint16_t attrs = 0;      // attributes, packed by the terminal
    uint8_t width = 1;       // 2 for a wide character, 1 otherwise (also its covered cell)
    uint8_t extra = 0;       // combining code points that follow in SavedLine::extra

    static constexpr uint32_t covered = 0xFFFFFFFFu;
};

struct SavedLine {
    std::vector<SavedCell> cells;
    std::vector<uint32_t> extra; // the combining code points of the cells, in cell order
    int cols = 0;                // width of the screen the line scrolled off
};

class Scrollback {
  public:
    explicit Scrollback(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }

    // A slot for a new newest line, emptied, to be filled by the caller. When the ring is full
    // the oldest line is dropped for it and `*dropped` is set. With capacity 0 nothing is kept:
    // the returned scratch line is never seen again.
    SavedLine& push(bool* dropped);
    // The line `back` places before the newest (0 = newest); back < size().
    const SavedLine& from_newest(std::size_t back) const;
    // Moves the newest line into `out` and removes it; false when the ring is empty.
    bool pop(SavedLine& out);
    void clear() { size_ = 0; }

    // Bytes held by the kept lines (their cells and code points), for the memory figures.
    std::size_t bytes_held() const;

  private:
    std::size_t capacity_;
    std::vector<SavedLine> lines_; // grows up to capacity_, then is reused in a ring
    std::size_t newest_ = 0;       // index of the newest line in lines_ when size_ > 0
    std::size_t size_ = 0;
    SavedLine scratch_;
};

} // namespace velmora::term
