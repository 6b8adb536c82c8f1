#include "app/port_kinds.hpp"

#include "sim_port/sim_port.hpp"

namespace velmora::app {

void register_port_kinds() {
    sim_port::register_sim_port(); // "sim:demo"
}

} // namespace velmora::app
