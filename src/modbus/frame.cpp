/*
 * Encodes Modbus RTU requests and decodes responses. The request builders append their fields in
 * wire order and finish in with_crc(), the eight-byte ones by way of four_field_frame(). In the
 * other direction parse_response() looks at length and checksum before it reads any field, then
 * returns either decoded values or a ModbusError, whose text() gives the message to display.
 * Nothing is kept between calls, so the caller has to supply the slave and function it expects.
 */
#include "modbus/frame.hpp"

#include "texts/texts.hpp"

#include <algorithm>

namespace velmora::modbus {

namespace {

void put_u16_be(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Does no bounds check: the caller makes sure that offset + 1 is still inside the frame. Bytes 01
// 02 give 0x0102, which is 258.
uint16_t get_u16_be(std::span<const uint8_t> frame, size_t offset) {
    return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
}

std::vector<uint8_t> with_crc(std::vector<uint8_t> frame) {
    // Must run before the first push_back, because the checksum covers only the bytes in front of
    // it. For 01 03 00 00 00 02 the register is 0x0BC4, sent as C4 0B.
    uint16_t crc = crc16_modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::vector<uint8_t> four_field_frame(uint8_t slave, uint8_t function, uint16_t a, uint16_t b) {
    std::vector<uint8_t> f;
    // Two single bytes, two 16-bit fields and the CRC: 2 + 4 + 2, so with_crc() appends without
    // reallocating.
    f.reserve(8);
    f.push_back(slave);
    f.push_back(function);
    put_u16_be(f, a);
    put_u16_be(f, b);
    return with_crc(std::move(f));
}

// For the kinds that carry no codes; parse_response() fills in an exception's function and code
// itself.
ModbusError error(ModbusErrorKind kind) {
    return ModbusError{kind, 0, 0};
}

} // namespace

std::vector<uint8_t> build_read_request(uint8_t slave, uint8_t function, uint16_t start,
                                        uint16_t quantity) {
    return four_field_frame(slave, function, start, quantity);
}

std::vector<uint8_t> build_write_single_coil(uint8_t slave, uint16_t address, bool on) {
    return four_field_frame(slave, 0x05, address, on ? 0xFF00 : 0x0000);
}

std::vector<uint8_t> build_write_single_register(uint8_t slave, uint16_t address, uint16_t value) {
    return four_field_frame(slave, 0x06, address, value);
}

std::vector<uint8_t> build_write_multiple_registers(uint8_t slave, uint16_t start,
                                                    std::span<const uint16_t> values) {
    std::vector<uint8_t> f;
    // Nine fixed bytes: seven in front of the values (slave, function, start, quantity, byte
    // count) and two of CRC.
    f.reserve(9 + 2 * values.size());
    f.push_back(slave);
    f.push_back(0x10);
    put_u16_be(f, start);
    put_u16_be(f, static_cast<uint16_t>(values.size()));
    f.push_back(static_cast<uint8_t>(2 * values.size()));
    for (uint16_t v : values) put_u16_be(f, v);
    return with_crc(std::move(f));
}

std::string ModbusError::text() const {
    using texts::Msg;
    switch (kind) {
    case ModbusErrorKind::FrameTooShort:
        return std::string(texts::text(Msg::ModbusFrameTooShort));
    case ModbusErrorKind::CrcMismatch:
        return std::string(texts::text(Msg::ModbusCrcMismatch));
    case ModbusErrorKind::ResponseMismatch:
        // Leaves the switch for the return at the end, which thus also covers a kind outside the
        // enumerators.
        break;
    case ModbusErrorKind::ExceptionResponse: {
        // The code is shown as it came on the wire, bit 7 set again.
        static constexpr char digits[] = "0123456789ABCDEF";
        const uint8_t wire = static_cast<uint8_t>(function | 0x80);
        // Holds two characters and no terminator, hence the explicit length passed below. Function
        // 0x03 becomes 0x83 and is shown as "83".
        const char code[] = {digits[wire >> 4], digits[wire & 0x0F]};
        return texts::format(texts::Msg2::ModbusException, std::string_view(code, 2),
                             std::to_string(exception_code));
    }
    }
    return std::string(texts::text(Msg::ModbusResponseMismatch));
}

ParseResult parse_response(std::span<const uint8_t> frame, uint8_t expected_slave,
                           uint8_t expected_function) {
    const size_t len = frame.size();
    // Slave, function and CRC take four bytes. The check keeps len - 2 and len - 3 from wrapping
    // below zero and makes frame[0] to frame[3] readable.
    if (len < 4) return error(ModbusErrorKind::FrameTooShort);

    uint16_t received_crc = static_cast<uint16_t>(frame[len - 2] | (frame[len - 1] << 8));
    // Checked ahead of the slave, so that a damaged slave byte is reported as a CRC error and not
    // as a mismatch.
    if (crc16_modbus(frame.first(len - 2)) != received_crc)
        return error(ModbusErrorKind::CrcMismatch);

    if (frame[0] != expected_slave) return error(ModbusErrorKind::ResponseMismatch);

    const uint8_t function = frame[1];
    // An exception answers whatever was asked; the expected function is not compared.
    if (function & 0x80)
        return ModbusError{ModbusErrorKind::ExceptionResponse,
                           static_cast<uint8_t>(function & 0x7F), frame[2]};

    switch (function) {
    case 0x01:
    case 0x02: {
        if (function != expected_function) return error(ModbusErrorKind::ResponseMismatch);
        // A count of 1 with data byte 0x05 gives true, false, true and then five times false.
        const size_t n = std::min<size_t>(frame[2], len - 3);
        Bits bits;
        bits.values.reserve(8 * n);
        for (uint8_t byte : frame.subspan(3, n))
            for (int bit = 0; bit < 8; ++bit) bits.values.push_back(((byte >> bit) & 1) != 0);
        return ModbusResponse{std::move(bits)};
    }
    case 0x03:
    case 0x04: {
        if (function != expected_function) return error(ModbusErrorKind::ResponseMismatch);
        // One past the last data byte: a count of 4 gives 7, so registers are read at offsets 3
        // and 5. It is never below 3, which keeps the subtraction in reserve() from wrapping.
        const size_t end = std::min<size_t>(size_t{frame[2]} + 3, len);
        Registers regs;
        regs.values.reserve((end - 3) / 2);
        // A single byte left over at the end is ignored.
        for (size_t off = 3; off + 2 <= end; off += 2)
            regs.values.push_back(get_u16_be(frame, off));
        return ModbusResponse{std::move(regs)};
    }
    case 0x05:
    case 0x06:
    case 0x10:
        // A write echo is taken whatever function was expected.
        if (len < 8) return error(ModbusErrorKind::FrameTooShort);
        // The value's second byte is frame[5], which the four-byte check at the top does not
        // cover; the check for eight does.
        return ModbusResponse{WriteEcho{function, get_u16_be(frame, 2), get_u16_be(frame, 4)}};
    default:
        return error(ModbusErrorKind::ResponseMismatch);
    }
}

} // namespace velmora::modbus
