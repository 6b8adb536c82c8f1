// Helpers for the Modbus tests: frames written as hex text, frames closed with their CRC,
// and expected parse results written compactly (with a readable rendering for failures).
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/frame.hpp"

namespace velmora::test {

// "01 03 00 0A" -> {0x01, 0x03, 0x00, 0x0A}; blanks between pairs are optional.
inline std::vector<uint8_t> hex(std::string_view text) {
    // Throws on anything else, so a typo in test data fails the test instead of changing the
    // frame.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("bad hex digit in test data");
    };
    std::vector<uint8_t> out;
    // -1 means no first digit is pending; real digits are 0 to 15.
    int high = -1;
    for (char c : text) {
        // Blanks are skipped wherever they stand, even inside a pair, so "0 1" reads as 01.
        if (c == ' ') continue;
        int v = nibble(c);
        if (high < 0) {
            high = v;
        } else {
            // For "AF" this is 10 << 4 | 15 = 0xAF.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in test data");
    return out;
}

// The bytes of `text` followed by their CRC, low byte first.
inline std::vector<uint8_t> framed(std::string_view text) {
    auto f = hex(text);
    uint16_t crc = modbus::crc16_modbus(f);
    // The CRC goes low byte first, unlike the high-first addresses and values. For 01 06 00 01 00
    // 03 it is 0x0B98, sent as 98 0B.
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// For errors other than exception replies; function and code stay 0.
inline modbus::ParseResult err(modbus::ModbusErrorKind k) {
    return modbus::ModbusError{k, 0, 0};
}
// Takes the plain function code, such as 3, not the 0x83 of the reply.
inline modbus::ParseResult exc(uint8_t function, uint8_t code) {
    return modbus::ModbusError{modbus::ModbusErrorKind::ExceptionResponse, function, code};
}
// "10100000" -> Bits {true, false, true, false, ...}
inline modbus::ParseResult bits(std::string_view digits) {
    // Each character becomes one bit and anything but '1' is false, so a blank would count too.
    // Give whole bytes with their padding: a single coil that is on is "10000000".
    modbus::Bits b;
    for (char c : digits) b.values.push_back(c == '1');
    return modbus::ModbusResponse{b};
}
inline modbus::ParseResult regs(std::vector<uint16_t> v) {
    return modbus::ModbusResponse{modbus::Registers{std::move(v)}};
}
// For function 0x10 the value is the number of registers written; for 0x05 it is 0xFF00 or 0.
inline modbus::ParseResult echo(uint8_t function, uint16_t address, uint16_t value) {
    return modbus::ModbusResponse{modbus::WriteEcho{function, address, value}};
}

inline std::string describe(const modbus::ParseResult& r) {
    using namespace modbus;
    std::ostringstream s;
    // Errors return from here, so the std::get below cannot meet one. The byte fields are cast to
    // int because a stream would print uint8_t as a character.
    if (auto* e = std::get_if<ModbusError>(&r)) {
        s << "error " << static_cast<int>(e->kind) << " fn=" << int(e->function)
          << " code=" << int(e->exception_code) << " \"" << e->text() << "\"";
        return s.str();
    }
    const auto& resp = std::get<ModbusResponse>(r);
    if (auto* b = std::get_if<Bits>(&resp)) {
        s << "bits [";
        for (bool v : b->values) s << (v ? '1' : '0');
        s << "]";
    } else if (auto* g = std::get_if<Registers>(&resp)) {
        s << "registers [";
        for (auto v : g->values) s << v << ' ';
        s << "]";
    } else {
        // Reached when the response is neither bits nor registers. Another alternative in
        // ModbusResponse would make this std::get throw until it gets a branch of its own.
        const auto& w = std::get<WriteEcho>(resp);
        s << "echo fn=" << int(w.function) << " addr=" << w.address << " value=" << w.value;
    }
    return s.str();
}

} // namespace velmora::test
