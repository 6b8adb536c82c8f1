// Program entry of the Windows build: a GUI-subsystem program starts at WinMain (there is
// no console). The program takes no command-line arguments.
#include <windows.h>

#include "app/window.hpp"
#include "sim_port/sim_port.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    velmora::sim_port::register_sim_port();
    return velmora::app::run();
}
