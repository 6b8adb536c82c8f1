/*
 * Translates port settings into raw-mode termios flags, changing only the structure passed in;
 * applying it to a device is left to the caller.
 */
#include "serial/termios_settings.hpp"

namespace velmora::serial::detail {

namespace {

tcflag_t char_size(uint8_t data_bits) {
    switch (data_bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

void apply_line_settings(struct termios& t, const PortSettings& s) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // CSIZE is a multi-bit field, so OR-ing a new size over an old one would mix them; clearing
    // first also drops earlier parity, stop-bit and flow choices.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= char_size(s.data_bits);
    if (s.parity != Parity::None) t.c_cflag |= PARENB;
    if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
    if (s.stop_bits == StopBits::Two) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.flow == FlowControl::Hardware) t.c_cflag |= CRTSCTS;
    if (s.flow == FlowControl::Software) t.c_iflag |= IXON | IXOFF;
    // Reads never wait inside the driver: the port waits in poll() with its own time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

} // namespace velmora::serial::detail
