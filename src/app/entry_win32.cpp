// Program entry of the Windows build: a GUI-subsystem program starts at WinMain (there is
// no console). The program takes no command-line arguments.
#include <windows.h>

#include "app/port_kinds.hpp"
#include "app/window.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    velmora::app::register_port_kinds();
    return velmora::app::run();
}
