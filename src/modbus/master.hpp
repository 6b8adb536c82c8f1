// The pure pieces of the Modbus master: which frame a request setting produces, the
// quantity and interval limits, and the texts of the log line and of the result line.
//
// The session owns the settings and the timing; it calls these on the user interface
// thread. Nothing here blocks or keeps state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/frame.hpp"
#include "modbus/function_table.hpp"

namespace velmora::modbus {

// A read asks for 1 to 125 items (coils and inputs too); a multiple write sends 1 to 123
// registers. Zero is taken as one, anything larger as the maximum.
inline constexpr uint16_t kMaxReadQuantity = 125;
inline constexpr uint16_t kMaxWriteRegisters = 123;
// Polling never runs faster than this, whatever the stored interval says.
inline constexpr uint64_t kMinPollIntervalMs = 50;

// The result line before the first response arrives: an em dash.
inline constexpr std::string_view kNoResultText = "—";

constexpr uint16_t clamp_read_quantity(uint16_t quantity) {
    return quantity == 0 ? 1 : (quantity > kMaxReadQuantity ? kMaxReadQuantity : quantity);
}
constexpr uint16_t clamp_write_quantity(uint16_t quantity) {
    return quantity == 0 ? 1 : (quantity > kMaxWriteRegisters ? kMaxWriteRegisters : quantity);
}
constexpr uint64_t effective_poll_interval_ms(uint64_t interval_ms) {
    return interval_ms < kMinPollIntervalMs ? kMinPollIntervalMs : interval_ms;
}

// The frame for function `code` (an entry of kModbusFunctions) with the panel's settings:
// 05 switches the coil on exactly when `write_value` is not 0; 06 writes `write_value`;
// 16 writes `write_value` into each of clamp_write_quantity(quantity) registers from
// `address`; the reads ask for clamp_read_quantity(quantity) items from `address`.
// A code outside the table is treated as a read of that code.
std::vector<uint8_t> build_request(uint8_t slave, uint8_t code, uint16_t address, uint16_t quantity,
                                   uint16_t write_value);

// Bytes as upper-case two-digit pairs separated by single blanks ("01 0A FF"; none: "").
std::string hex_dump(std::span<const uint8_t> bytes);

// The Monitor-log text of a sent request: "Modbus 读保持寄存器(03) » 01 03 00 00 00 02 C4 0B".
std::string request_log_text(const ModbusFunction& function, std::span<const uint8_t> frame);

// The result line shown in the Modbus panel for one collected response.
struct ResultLine {
    std::string text;
    bool failed = false;
};

// Validates and decodes `response` against the slave and function of the last request sent
// and renders it: the decoded values with the raw bytes, or the error text with the raw bytes.
ResultLine result_line(std::span<const uint8_t> response, uint8_t pending_slave,
                       uint8_t pending_function);

} // namespace velmora::modbus
