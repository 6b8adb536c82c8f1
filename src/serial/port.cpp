#include "serial/port.hpp"

namespace velmora::serial {

Result<> check_settings(const PortSettings& settings) {
    if (settings.data_bits < 5 || settings.data_bits > 8)
        return PortError{PortErrorKind::Other, "数据位无效: " + std::to_string(settings.data_bits)};
    if (settings.baud == 0) return PortError{PortErrorKind::Other, "波特率无效: 0"};
    return {};
}

} // namespace velmora::serial
