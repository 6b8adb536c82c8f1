#include "modbus/master.hpp"

#include <type_traits>

namespace velmora::modbus {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex_byte(std::string& s, uint8_t b) {
    s += kHexDigits[b >> 4];
    s += kHexDigits[b & 0x0F];
}

std::string response_text(const ModbusResponse& response) {
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, Bits>) {
                std::string s = "位 [";
                for (bool b : r.values) s += b ? '1' : '0';
                return s + "]";
            } else if constexpr (std::is_same_v<T, Registers>) {
                std::string s = "寄存器 [";
                for (size_t i = 0; i < r.values.size(); ++i) {
                    if (i) s += ", ";
                    s += std::to_string(r.values[i]);
                }
                return s + "]";
            } else {
                std::string s = "写入成功 func=0x";
                append_hex_byte(s, r.function);
                return s + " addr=" + std::to_string(r.address) +
                       " value/qty=" + std::to_string(r.value);
            }
        },
        response);
}

} // namespace

std::vector<uint8_t> build_request(uint8_t slave, uint8_t code, uint16_t address, uint16_t quantity,
                                   uint16_t write_value) {
    switch (code) {
    case 0x05:
        return build_write_single_coil(slave, address, write_value != 0);
    case 0x06:
        return build_write_single_register(slave, address, write_value);
    case 0x10: {
        std::vector<uint16_t> values(clamp_write_quantity(quantity), write_value);
        return build_write_multiple_registers(slave, address, values);
    }
    default:
        return build_read_request(slave, code, address, clamp_read_quantity(quantity));
    }
}

std::string hex_dump(std::span<const uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        append_hex_byte(s, bytes[i]);
    }
    return s;
}

std::string request_log_text(const ModbusFunction& function, std::span<const uint8_t> frame) {
    return "Modbus " + std::string(function.log_label) + " » " + hex_dump(frame);
}

ResultLine result_line(std::span<const uint8_t> response, uint8_t pending_slave,
                       uint8_t pending_function) {
    ParseResult parsed = parse_response(response, pending_slave, pending_function);
    if (const auto* err = std::get_if<ModbusError>(&parsed))
        return {err->text() + "（原始: " + hex_dump(response) + "）", true};
    return {response_text(std::get<ModbusResponse>(parsed)) + "  (" + hex_dump(response) + ")",
            false};
}

} // namespace velmora::modbus
