// Reads back the speeds of a terminal through termios2, which also holds rates that have no
// Bxxx constant. Lives in its own file: the kernel's termios2 header clashes with <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::test {

struct Speeds {
    uint32_t input = 0;
    uint32_t output = 0;
};

std::optional<Speeds> read_speeds(int fd);

} // namespace velmora::test
