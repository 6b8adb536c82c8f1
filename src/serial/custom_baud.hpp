// Rates that termios has no Bxxx constant for (250000, 1000000 on some systems...).
// Kept apart from port_posix.cpp because the kernel's termios2 declarations clash with
// <termios.h> in one translation unit.
#pragma once

#include <cstdint>

namespace velmora::serial::detail {

// Sets both speeds of the terminal `fd` to `baud`. Returns 0 or an errno value.
int set_custom_baud(int fd, uint32_t baud);

} // namespace velmora::serial::detail
