// Program entry. The program takes no command-line arguments.
#include "app/window.hpp"
#include "sim_port/sim_port.hpp"

int main() {
    velmora::sim_port::register_sim_port();
    return velmora::app::run();
}
