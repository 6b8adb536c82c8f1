// Program entry. The program takes no command-line arguments.
#include "app/port_kinds.hpp"
#include "app/window.hpp"

#include <csignal>

int main() {
    // A file-size limit (RLIMIT_FSIZE) below what a save writes would end the process with
    // SIGXFSZ in the middle of the write; ignored, the write fails with EFBIG instead, which
    // the save reports like any other failure, and the program goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    velmora::app::register_port_kinds();
    return velmora::app::run();
}
