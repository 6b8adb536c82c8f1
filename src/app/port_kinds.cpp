#include "app/port_kinds.hpp"

#include "serial/port_net.hpp"
#include "sim_port/sim_port.hpp"

namespace velmora::app {

void register_port_kinds() {
    sim_port::register_sim_port();         // "sim:demo"
    serial::register_network_port_kinds(); // "tcp://", "tcp-server://", "udp://", "rfc2217://"
}

} // namespace velmora::app
