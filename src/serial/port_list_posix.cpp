#include "serial/port_list.hpp"

namespace velmora::serial {

Result<std::vector<std::string>> list_ports() {
    return list_tty_ports("/sys", "/dev");
}

} // namespace velmora::serial
