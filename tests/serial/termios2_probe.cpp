/*
 * Fetches both line speeds with one kernel query, leaving the descriptor's settings unchanged.
 */
#include "termios2_probe.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace velmora::test {

std::optional<Speeds> read_speeds(int fd) {
    struct termios2 t {};
    // Fails, for example, when fd is closed or not a terminal.
    if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
    return Speeds{t.c_ispeed, t.c_ospeed};
}

} // namespace velmora::test
