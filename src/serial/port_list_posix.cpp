#include "serial/port_list.hpp"

namespace velmora::serial {

Result<std::vector<std::string>> list_ports() {
    return list_tty_ports("/sys", "/dev");
}

std::vector<std::string> list_port_aliases() {
    return list_by_id_links("/dev/serial/by-id");
}

} // namespace velmora::serial
