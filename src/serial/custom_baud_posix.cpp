#include "serial/custom_baud.hpp"

#include <cerrno>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace velmora::serial::detail {

#if defined(__linux__)
// termios2 carries the speeds as plain numbers when the baud field says BOTHER. Clearing the
// input-speed field makes the input speed follow the output speed.
int set_custom_baud(int fd, uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}
#else
int set_custom_baud(int, uint32_t) {
    return EINVAL;
}
#endif

} // namespace velmora::serial::detail
