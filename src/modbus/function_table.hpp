// The seven Modbus functions the master offers, in the order of the function combo box.
//
// A session stores the position in this list (`mb_func_idx`); the code is what goes on the
// wire. A stored position can come from a hand-edited configuration, so every lookup goes
// through modbus_function(), which takes a position past the end as the last entry — the same
// entry the combo box shows for it, so what the user sees is what gets sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::modbus {

struct ModbusFunction {
    uint8_t code;                 // function code on the wire
    std::string_view panel_label; // shown in the combo box of the Modbus panel
    std::string_view log_label;   // used in the log line of a sent request
};

inline constexpr std::array<ModbusFunction, 7> kModbusFunctions{{
    {0x01, "读线圈 (01)", "读线圈(01)"},
    {0x02, "读离散输入 (02)", "读离散输入(02)"},
    {0x03, "读保持寄存器 (03)", "读保持寄存器(03)"},
    {0x04, "读输入寄存器 (04)", "读输入寄存器(04)"},
    {0x05, "写单个线圈 (05)", "写单个线圈(05)"},
    {0x06, "写单个寄存器 (06)", "写单个寄存器(06)"},
    {0x10, "写多个寄存器 (16)", "写多个寄存器(16)"},
}};

// Brings a stored position into the list: anything past the end becomes the last entry.
constexpr size_t clamp_function_index(uint64_t index) {
    return index < kModbusFunctions.size() ? static_cast<size_t>(index)
                                           : kModbusFunctions.size() - 1;
}

constexpr const ModbusFunction& modbus_function(uint64_t index) {
    return kModbusFunctions[clamp_function_index(index)];
}

// Functions 01 to 04 read; only they can be polled.
constexpr bool is_read_function(uint8_t code) {
    return code >= 0x01 && code <= 0x04;
}

} // namespace velmora::modbus
