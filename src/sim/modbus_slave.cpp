/*
 * Recognises Modbus RTU requests at the start of received bytes and builds the slave's answers
 * from four in-memory tables. match_frame() checks length and CRC first, because answer() indexes
 * the request without bounds checks and relies on a frame that passed as a Request. answer()
 * counts the request, then dispatches on the function code; reads go to two helpers, while writes
 * change the tables directly. Refusals become exception frames. Time enters only as a parameter,
 * and register contents and the request count carry over between calls.
 */
#include "sim/modbus_slave.hpp"

#include "modbus/crc16.hpp"

#include <cmath>

namespace velmora::sim {

namespace {

uint16_t u16(std::span<const uint8_t> f, size_t at) {
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The CRC goes out low byte first, the opposite of the big-endian fields written by put_u16().
std::vector<uint8_t> with_crc(std::vector<uint8_t> frame) {
    const uint16_t crc = modbus::crc16_modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// Needs at least two bytes, or n - 2 wraps around; match_frame() calls it with four or more.
bool crc_ok(std::span<const uint8_t> frame) {
    const size_t n = frame.size();
    const uint16_t crc = modbus::crc16_modbus(frame.first(n - 2));
    return frame[n - 2] == (crc & 0xFF) && frame[n - 1] == (crc >> 8);
}

// The high bit marks a refusal: function 0x03 comes back as 0x83, followed by the code.
std::vector<uint8_t> exception(uint8_t function, uint8_t code) {
    return with_crc({kSlaveAddress, static_cast<uint8_t>(function | 0x80), code});
}

// The length a request of `function` has, once enough of it is there to tell; 0 for a
// function no request of ours has, nullopt while the length is not yet known.
std::optional<size_t> request_length(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    switch (bytes[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x10:
        if (bytes.size() < 7) return std::nullopt;
        // Seven bytes up to and including the byte count, the data, and two of CRC: two registers
        // give a byte count of 4 and 13 bytes in all.
        return 9 + size_t{bytes[6]};
    default:
        return 0;
    }
}

bool in_table(uint16_t start, uint16_t quantity) {
    // Widened to 32 bits so the sum cannot wrap: start 65535 with quantity 2 gives 65537, not 1.
    // Start 14 with quantity 2 just fits.
    return uint32_t{start} + quantity <= kTableSize;
}

} // namespace

FrameMatch match_frame(std::span<const uint8_t> bytes) {
    auto length = request_length(bytes);
    if (length && *length == 0) {
        // A function we do not have: only a whole burst to us with a matching CRC counts
        // as a request (answered with exception 01), since its length is unknown.
        if (bytes.size() >= 4 && bytes[0] == kSlaveAddress && crc_ok(bytes))
            return {FrameMatch::Request, bytes.size()};
        // Ordinary text such as "AT" ends here, since its second byte is no known function code.
        return {};
    }
    // A frame still missing bytes is reported as NotAFrame with length 0, just like text.
    if (!length || bytes.size() < *length) return {};
    const auto frame = bytes.first(*length);
    const bool ours = frame[0] == kSlaveAddress;
    if (crc_ok(frame)) return {ours ? FrameMatch::Request : FrameMatch::Ignored, *length};
    if (ours) return {FrameMatch::Ignored, *length};
    return {};
}

ModbusSlave::ModbusSlave(TimePoint start) : start_(start) {
    for (size_t i = 0; i < kTableSize; ++i) {
        holding_[i] = static_cast<uint16_t>(1000 + i);
        input_[i] = static_cast<uint16_t>(i);
        coils_[i] = i % 3 == 0;
        discrete_[i] = i % 2 == 0;
    }
}

uint16_t ModbusSlave::holding(size_t address, TimePoint now) const {
    if (address == 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
        // The narrowing makes the count wrap to 0 after 65535.
        return static_cast<uint16_t>(uptime_offset_ + seconds.count());
    }
    if (address == 1) return requests_;
    return holding_[address];
}

void ModbusSlave::set_holding(size_t address, uint16_t value, TimePoint now) {
    if (address == 0) {
        const uint16_t now_shows = holding(0, now);
        // Modulo 65536: writing 5 after 100 seconds sets the offset to 65441, and 65441 + 100
        // wraps to 5.
        uptime_offset_ = static_cast<uint16_t>(uptime_offset_ + (value - now_shows));
    } else if (address == 1) {
        requests_ = value;
    } else {
        holding_[address] = value;
    }
}

void ModbusSlave::set_sensor_values(double temperature, double humidity, double pressure) {
    // Negative values become two's complement: -5.25 is stored as 65011.
    input_[0] = static_cast<uint16_t>(std::lround(temperature * 100));
    input_[1] = static_cast<uint16_t>(std::lround(humidity * 100));
    // Tenths, because 1013.25 in hundredths would be 101325, too large for 16 bits.
    input_[2] = static_cast<uint16_t>(std::lround(pressure * 10));
}

std::vector<uint8_t> ModbusSlave::answer(std::span<const uint8_t> request, TimePoint now) {
    const uint8_t function = request[1];
    // Counted before dispatch, so a read of register 1 includes itself, refused requests count
    // too, and a value written to register 1 is not incremented until the next request.
    ++requests_;
    switch (function) {
    case 0x01:
    case 0x02:
        return answer_read_bits(request, function == 0x01);
    case 0x03:
    case 0x04:
        return answer_read_registers(request, function == 0x03, now);
    case 0x05: {
        const uint16_t address = u16(request, 2), value = u16(request, 4);
        if (value != 0xFF00 && value != 0x0000) return exception(function, kIllegalValue);
        if (address >= kTableSize) return exception(function, kIllegalAddress);
        coils_[address] = value == 0xFF00;
        // The request's own CRC is still valid for an identical frame, so none is appended.
        return std::vector<uint8_t>(request.begin(), request.end()); // the echo
    }
    case 0x06: {
        const uint16_t address = u16(request, 2), value = u16(request, 4);
        if (address >= kTableSize) return exception(function, kIllegalAddress);
        set_holding(address, value, now);
        return std::vector<uint8_t>(request.begin(), request.end());
    }
    case 0x10: {
        const uint16_t start = u16(request, 2), quantity = u16(request, 4);
        // The byte count set the frame's length, so it must agree with the quantity or the loop
        // below could read past the data.
        if (quantity < 1 || quantity > 123 || request[6] != 2 * quantity)
            return exception(function, kIllegalValue);
        // Checked before the first write, so a refused request changes no register.
        if (!in_table(start, quantity)) return exception(function, kIllegalAddress);
        for (uint16_t i = 0; i < quantity; ++i)
            set_holding(size_t{start} + i, u16(request, 7 + 2 * size_t{i}), now);
        std::vector<uint8_t> out{kSlaveAddress, function};
        put_u16(out, start);
        put_u16(out, quantity);
        return with_crc(std::move(out));
    }
    default:
        return exception(function, kIllegalFunction);
    }
}

std::vector<uint8_t> ModbusSlave::answer_read_bits(std::span<const uint8_t> request, bool coils) {
    const uint8_t function = request[1];
    const uint16_t start = u16(request, 2), quantity = u16(request, 4);
    if (quantity < 1 || quantity > 2000) return exception(function, kIllegalValue);
    if (!in_table(start, quantity)) return exception(function, kIllegalAddress);
    const auto& table = coils ? coils_ : discrete_;
    std::vector<uint8_t> out{kSlaveAddress, function, static_cast<uint8_t>((quantity + 7) / 8)};
    for (uint16_t i = 0; i < quantity; ++i) {
        if (i % 8 == 0) out.push_back(0);
        // The lowest address goes in the lowest bit. With the initial coils, reading ten from
        // address 0 gives 0x49 (coils 0, 3, 6), then 0x02 (coil 9).
        if (table[start + i]) out.back() = static_cast<uint8_t>(out.back() | (1u << (i % 8)));
    }
    return with_crc(std::move(out));
}

std::vector<uint8_t> ModbusSlave::answer_read_registers(std::span<const uint8_t> request,
                                                        bool holding_table, TimePoint now) {
    const uint8_t function = request[1];
    const uint16_t start = u16(request, 2), quantity = u16(request, 4);
    // 125 registers make 250 data bytes, which still fits the one-byte count.
    if (quantity < 1 || quantity > 125) return exception(function, kIllegalValue);
    if (!in_table(start, quantity)) return exception(function, kIllegalAddress);
    std::vector<uint8_t> out{kSlaveAddress, function, static_cast<uint8_t>(2 * quantity)};
    for (uint16_t i = 0; i < quantity; ++i) {
        const size_t address = size_t{start} + i;
        // Holding registers go through holding() because 0 and 1 are computed, not read from the
        // table.
        put_u16(out, holding_table ? holding(address, now) : input_[address]);
    }
    return with_crc(std::move(out));
}

} // namespace velmora::sim
