// Modbus RTU request frames and the validation and decoding of responses.
//
// Pure functions: bytes in, bytes or values out, no state. The master builds a request
// here, hands the bytes to the serial worker, and passes whatever the worker collected back
// to parse_response() together with the slave and function of the request it last sent.
// Multi-byte fields are big-endian on the wire, except the closing CRC (low byte first).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "modbus/crc16.hpp"

namespace velmora::modbus {

// ---- Requests. The builders encode exactly what they are given; they cannot fail. ----

// Functions 01 to 04: 8 bytes. The caller passes a read code and an already limited quantity.
std::vector<uint8_t> build_read_request(uint8_t slave, uint8_t function, uint16_t start,
                                        uint16_t quantity);
// Function 05: 8 bytes, FF 00 for on, 00 00 for off.
std::vector<uint8_t> build_write_single_coil(uint8_t slave, uint16_t address, bool on);
// Function 06: 8 bytes.
std::vector<uint8_t> build_write_single_register(uint8_t slave, uint16_t address, uint16_t value);
// Function 16: 9 + 2·N bytes. The quantity is the number of values, the byte count twice that
// truncated to eight bits, so it is exact only up to 127 values (the master sends at most 123).
std::vector<uint8_t> build_write_multiple_registers(uint8_t slave, uint16_t start,
                                                    std::span<const uint16_t> values);

// ---- Responses ----

// Functions 01, 02: eight entries per data byte, least significant bit first. Not cut to the
// quantity that was asked for: the unused high bits of the last byte are there as false.
struct Bits {
    std::vector<bool> values;
    bool operator==(const Bits&) const = default;
};

// Functions 03, 04: the data bytes read as big-endian pairs.
struct Registers {
    std::vector<uint16_t> values;
    bool operator==(const Registers&) const = default;
};

// Functions 05, 06, 16: the slave's echo of what was written.
struct WriteEcho {
    uint8_t function = 0;
    uint16_t address = 0;
    uint16_t value = 0; // the value for 05 and 06, the quantity for 16
    bool operator==(const WriteEcho&) const = default;
};

using ModbusResponse = std::variant<Bits, Registers, WriteEcho>;

enum class ModbusErrorKind : uint8_t {
    FrameTooShort,     // "帧过短"
    CrcMismatch,       // "CRC 校验失败"
    ExceptionResponse, // "异常响应 功能码0x83 错误码2"
    ResponseMismatch,  // "响应与请求不匹配": other slave, other function, unknown function
};

struct ModbusError {
    ModbusErrorKind kind = ModbusErrorKind::FrameTooShort;
    uint8_t function = 0;       // ExceptionResponse only: the function code, bit 7 cleared
    uint8_t exception_code = 0; // ExceptionResponse only
    bool operator==(const ModbusError&) const = default;

    // The text shown to the user.
    std::string text() const;
};

using ParseResult = std::variant<ModbusResponse, ModbusError>;

// Validates `frame` against the expected slave and function and decodes it. The first failing
// check decides: length, CRC, slave, exception bit, then the function. Never reads outside
// `frame`; a byte count larger than the frame is capped at the frame's end (so a count too
// large by one or two decodes the CRC bytes as data).
ParseResult parse_response(std::span<const uint8_t> frame, uint8_t expected_slave,
                           uint8_t expected_function);

} // namespace velmora::modbus
