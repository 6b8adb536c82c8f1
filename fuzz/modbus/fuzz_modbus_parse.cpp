// Response validation on arbitrary bytes. Input: expected slave, expected function, a mode
// byte, then the received frame. The frame is copied into a buffer of exactly its size so
// that any read past its end is caught. When bit 0 of the mode byte is set, the frame's last
// two bytes are replaced by its correct CRC, so the fuzzer reaches the decoding paths
// instead of stopping at the checksum.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <variant>

#include "modbus/frame.hpp"
#include "modbus/master.hpp"

using namespace velmora::modbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t slave = data[0];
    const uint8_t function = data[1];
    const bool fix_crc = data[2] & 1;
    const size_t len = size - 3;
    auto frame = std::make_unique<uint8_t[]>(len);
    if (len) std::memcpy(frame.get(), data + 3, len);
    if (fix_crc && len >= 2) {
        uint16_t crc = crc16_modbus({frame.get(), len - 2});
        frame[len - 2] = static_cast<uint8_t>(crc & 0xFF);
        frame[len - 1] = static_cast<uint8_t>(crc >> 8);
    }
    std::span<const uint8_t> bytes{frame.get(), len};

    ParseResult r = parse_response(bytes, slave, function);
    if (auto* resp = std::get_if<ModbusResponse>(&r)) {
        if (len < 4) __builtin_trap();
        if (auto* b = std::get_if<Bits>(resp)) {
            if (b->values.size() > 8 * (len - 3)) __builtin_trap();
        } else if (auto* g = std::get_if<Registers>(resp)) {
            if (g->values.size() > (len - 3) / 2) __builtin_trap();
        } else if (len < 8) {
            __builtin_trap();
        }
    }
    // The text shown to the user for the same bytes.
    ResultLine line = result_line(bytes, slave, function);
    if (line.failed != std::holds_alternative<ModbusError>(r)) __builtin_trap();
    return 0;
}
