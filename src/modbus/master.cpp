/*
 * Turns request settings into a frame and a collected response into a line of text. On the way
 * out, build_request() picks the builder for the function code and limits the quantity, and
 * request_log_text() renders the finished bytes. On the way back, result_line() has
 * parse_response() judge the bytes and words either the error or, through response_text(), the
 * values. Both texts carry the same hex_dump() of the bytes.
 */
#include "modbus/master.hpp"

#include "texts/texts.hpp"

#include <type_traits>

namespace velmora::modbus {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex_byte(std::string& s, uint8_t b) {
    s += kHexDigits[b >> 4];
    s += kHexDigits[b & 0x0F];
}

// The decoded values, followed by `raw`, the response's hex dump.
std::string response_text(const ModbusResponse& response, std::string_view raw) {
    return std::visit(
        [&](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            // The choice must be made at compile time, since WriteEcho has no `values` member. The
            // last branch takes whatever is neither Bits nor Registers.
            if constexpr (std::is_same_v<T, Bits>) {
                std::string bits;
                for (bool b : r.values) bits += b ? '1' : '0';
                return texts::format(texts::Msg2::ModbusBits, bits, raw);
            } else if constexpr (std::is_same_v<T, Registers>) {
                std::string values;
                for (size_t i = 0; i < r.values.size(); ++i) {
                    if (i) values += ", ";
                    values += std::to_string(r.values[i]);
                }
                return texts::format(texts::Msg2::ModbusRegisters, values, raw);
            } else {
                std::string function;
                // The function is shown in hex, address and value in decimal: function 0x10 at
                // address 0x0010 reads "10" and "16".
                append_hex_byte(function, r.function);
                return texts::format(texts::Msg4::ModbusWriteEcho, function,
                                     std::to_string(r.address), std::to_string(r.value), raw);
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
        // Parentheses matter: they ask for a count and a fill value, where braces would list two
        // elements. Quantity 3 and value 7 give 7, 7, 7. With at most 123 values the byte count is
        // at most 246 and fits its byte.
        std::vector<uint16_t> values(clamp_write_quantity(quantity), write_value);
        return build_write_multiple_registers(slave, address, values);
    }
    default:
        // `write_value` plays no part in a read.
        return build_read_request(slave, code, address, clamp_read_quantity(quantity));
    }
}

std::string hex_dump(std::span<const uint8_t> bytes) {
    std::string s;
    // Two digits and a blank for each byte, one character more than needed because no blank
    // precedes the first.
    s.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        append_hex_byte(s, bytes[i]);
    }
    return s;
}

std::string request_log_text(const ModbusFunction& function, std::span<const uint8_t> frame) {
    return texts::format(texts::Msg2::ModbusRequestLog, function.log_label(), hex_dump(frame));
}

ResultLine result_line(std::span<const uint8_t> response, uint8_t pending_slave,
                       uint8_t pending_function) {
    ParseResult parsed = parse_response(response, pending_slave, pending_function);
    // Null when parsing succeeded, so the std::get below finds a ModbusResponse and cannot throw.
    if (const auto* err = std::get_if<ModbusError>(&parsed))
        return {texts::format(texts::Msg2::ModbusFailed, err->text(), hex_dump(response)), true};
    return {response_text(std::get<ModbusResponse>(parsed), hex_dump(response)), false};
}

} // namespace velmora::modbus
