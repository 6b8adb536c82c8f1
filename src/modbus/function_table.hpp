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

#include "texts/texts.hpp"

namespace velmora::modbus {

// The names are the texts' (texts/texts.hpp), in the language chosen.
struct ModbusFunction {
    uint8_t code;       // function code on the wire
    texts::Label panel; // shown in the combo box of the Modbus panel
    texts::Label log;   // used in the log line of a sent request
    std::string_view panel_label() const { return texts::text(panel); }
    std::string_view log_label() const { return texts::text(log); }
};

inline constexpr std::array<ModbusFunction, 7> kModbusFunctions{{
    {0x01, texts::Label::ReadCoils, texts::Label::ReadCoilsLog},
    {0x02, texts::Label::ReadDiscreteInputs, texts::Label::ReadDiscreteInputsLog},
    {0x03, texts::Label::ReadHoldingRegisters, texts::Label::ReadHoldingRegistersLog},
    {0x04, texts::Label::ReadInputRegisters, texts::Label::ReadInputRegistersLog},
    {0x05, texts::Label::WriteSingleCoil, texts::Label::WriteSingleCoilLog},
    {0x06, texts::Label::WriteSingleRegister, texts::Label::WriteSingleRegisterLog},
    {0x10, texts::Label::WriteMultipleRegisters, texts::Label::WriteMultipleRegistersLog},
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
