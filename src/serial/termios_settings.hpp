// How the port settings become termios flags (POSIX only). Separate from the open so the
// flags can be checked for settings a given terminal would not keep (a pseudo-terminal
// forces 8 data bits and no parity).
#pragma once

#include "serial/port.hpp"

#include <termios.h>

namespace velmora::serial::detail {

// Raw mode (no line editing, echo, signals or byte translation) with the data bits, parity,
// stop bits and flow control of `s`; the receiver on and the modem lines ignored for
// carrier. Leaves the speeds and HUPCL alone.
void apply_line_settings(struct termios& t, const PortSettings& s);

} // namespace velmora::serial::detail
