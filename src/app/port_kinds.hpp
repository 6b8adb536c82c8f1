// The kinds of port the program opens beside the system's serial devices, registered once at
// start-up (serial/port_kind.hpp). A new kind of port is one more line in port_kinds.cpp.
#pragma once

namespace velmora::app {

// Registers every kind; called by the program's entry before anything opens a port.
void register_port_kinds();

} // namespace velmora::app
