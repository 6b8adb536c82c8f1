// Program entry. The program takes no command-line arguments.
#include "app/port_kinds.hpp"
#include "app/window.hpp"

int main() {
    velmora::app::register_port_kinds();
    return velmora::app::run();
}
