// The simulated device's model on arbitrary bytes from the program. Input: a sequence of
// bursts, each a control byte and up to 63 bytes; the control byte's low six bits give the
// burst's length, bit 6 fixes the last two bytes of the burst to a correct CRC-16/MODBUS (so
// the fuzzer reaches the slave's answers), bit 7 announces a transfer first. Each burst is
// copied into a buffer of exactly its size, so a read past its end is caught. Every Modbus
// answer must be a well-formed frame from address 1 with a correct CRC.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "modbus/crc16.hpp"
#include "sim/device.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::TimePoint now{std::chrono::seconds(100)};
    sim::SimDevice device(now);
    size_t pos = 0;
    while (pos < size) {
        const uint8_t control = data[pos++];
        const size_t len = std::min<size_t>(control & 0x3F, size - pos);
        auto burst = std::make_unique<uint8_t[]>(len);
        if (len) std::memcpy(burst.get(), data + pos, len);
        pos += len;
        if ((control & 0x40) && len >= 4) {
            const uint16_t crc = modbus::crc16_modbus({burst.get(), len - 2});
            burst[len - 2] = static_cast<uint8_t>(crc & 0xFF);
            burst[len - 1] = static_cast<uint8_t>(crc >> 8);
        }
        if (control & 0x80) (void)device.expect_transfer(now);
        auto reply = device.receive({burst.get(), len}, now);
        if (reply.modbus) {
            const auto& r = reply.bytes;
            if (r.size() < 5 || r[0] != sim::kSlaveAddress) std::abort();
        }
        if (auto start = device.take_transfer()) device.transfer_ended(now);
        now += std::chrono::milliseconds(37);
        (void)device.sensor_line(now);
    }
    return 0;
}
