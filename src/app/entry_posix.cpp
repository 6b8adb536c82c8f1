// Program entry. The program takes no command-line arguments.
#include "app/window.hpp"

int main() {
    return velmora::app::run();
}
