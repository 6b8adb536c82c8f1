// The simulated device (sim/device.hpp) as a kind of port: the line between the program and
// the device model, opened by the reserved name "sim:demo" like any serial port and paced by
// its baud rate. It lives between the serial layer, which knows nothing of it, and the pure
// device model.
//
// The program registers the kind at start-up; a test that opens "sim:demo" registers it
// itself. Registering again does nothing more.
#pragma once

#include <string_view>

namespace velmora::sim_port {

// The reserved name of the simulated device: opened like any port, never reported by the
// port listing.
inline constexpr std::string_view kSimulatedPortName = "sim:demo";

// Makes "sim:demo" open the simulated device (serial::register_port_kind). Any thread.
void register_sim_port();

} // namespace velmora::sim_port
