// CRC-16/MODBUS, the checksum that closes every RTU frame.
//
// Reflected polynomial 0xA001, initial value 0xFFFF, no final exclusive-or; one table
// lookup per byte. On the wire the result goes low byte first. Everything here is
// constexpr so tests and other frames can call it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::modbus {

// Entry i is the CRC register after shifting the byte i through eight reflected steps.
constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? static_cast<uint16_t>((r >> 1) ^ 0xA001u)
                         : static_cast<uint16_t>(r >> 1);
        table[i] = r;
    }
    return table;
}

inline constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();

// Checksum of all of `bytes`.
constexpr uint16_t crc16_modbus(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ b) & 0xFFu]);
    return crc;
}

} // namespace velmora::modbus
