#include "serial/port_list.hpp"

#include <sys/stat.h>

namespace velmora::serial {

Result<std::vector<std::string>> list_ports() {
    return list_tty_ports("/sys", "/dev");
}

std::vector<std::string> list_port_aliases() {
    return list_by_id_links("/dev/serial/by-id");
}

// stat() follows links: a by-id name or a socat link whose terminal has gone reads as absent.
bool system_port_present(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

} // namespace velmora::serial
