// What the test slave holds at start-up, shared by the slave program and the tests that
// read it back. Every table starts at address 0 and has kTableSize entries.
#pragma once

#include <cstdint>

namespace velmora::test::modbus_slave {

inline constexpr int kTableSize = 200;
inline constexpr uint8_t kSlaveId = 1;

inline bool coil(int i) {
    return i % 3 == 0;
}
inline bool discrete_input(int i) {
    return i % 5 == 1 || i % 5 == 2;
}
inline uint16_t holding_register(int i) {
    if (i == 0) return 0x000A;
    if (i == 1) return 0x0100;
    return static_cast<uint16_t>(0x1000 + i * 7);
}
inline uint16_t input_register(int i) {
    return static_cast<uint16_t>(0xF000 - i * 257);
}

} // namespace velmora::test::modbus_slave
