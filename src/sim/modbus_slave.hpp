// The simulated device's Modbus RTU slave: four tables of sixteen entries each and the
// answers to functions 01, 02, 03, 04, 05, 06 and 16.
//
// Pure code: a frame in, the answer out, time passed in (two holding registers count).
// Frames are recognised by their shape alone, as a slave on a line that also carries text
// must: our address, a function it knows, the length that function implies and a matching
// CRC-16/MODBUS (the program's own codec, modbus/crc16.hpp).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::sim {

inline constexpr uint8_t kSlaveAddress = 1;
inline constexpr size_t kTableSize = 16;

// Exception codes of the answers.
inline constexpr uint8_t kIllegalFunction = 0x01;
inline constexpr uint8_t kIllegalAddress = 0x02;
inline constexpr uint8_t kIllegalValue = 0x03;

// What the start of some received bytes is, seen as a Modbus frame.
struct FrameMatch {
    enum Kind : uint8_t {
        NotAFrame, // text, or a frame of a shape no request has
        Request,   // a request to this slave, CRC correct
        Ignored,   // a frame for another slave, or one with a bad CRC: dropped unanswered
    };
    Kind kind = NotAFrame;
    size_t length = 0; // bytes of the frame (Request and Ignored)
};

// Looks for a request frame at the start of `bytes`. A whole burst of another function,
// addressed to us with a matching CRC, is a Request too (answered with exception 01). A
// frame of a known function whose
// CRC does not match is Ignored when it is addressed to us; a frame for another address is
// Ignored only when its CRC matches (otherwise it is just bytes).
FrameMatch match_frame(std::span<const uint8_t> bytes);

class ModbusSlave {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ModbusSlave(TimePoint start);

    // The answer to one request frame (as match_frame() found it): a normal response or an
    // exception response, CRC appended.
    std::vector<uint8_t> answer(std::span<const uint8_t> request, TimePoint now);

    // Holding register 0 counts the seconds since the start and register 1 the requests
    // answered; the rest hold what was written (at first 1000 + their address).
    uint16_t holding(size_t address, TimePoint now) const;
    const std::array<uint16_t, kTableSize>& input_registers() const { return input_; }
    bool coil(size_t address) const { return coils_[address]; }
    bool discrete_input(size_t address) const { return discrete_[address]; }

    // The three sensor values in input registers 0 to 2 (hundredths, hundredths, tenths).
    void set_sensor_values(double temperature, double humidity, double pressure);

  private:
    std::vector<uint8_t> answer_read_bits(std::span<const uint8_t> request, bool coils);
    std::vector<uint8_t> answer_read_registers(std::span<const uint8_t> request, bool holding,
                                               TimePoint now);
    // A write of `value` to holding register `address` (inside the table), as holding()
    // shows it from `now` on.
    void set_holding(size_t address, uint16_t value, TimePoint now);

    TimePoint start_;
    // Register 0 shows (seconds since start_ + offset); a write sets the offset.
    uint16_t uptime_offset_ = 0;
    uint16_t requests_ = 0;
    std::array<uint16_t, kTableSize> holding_{};
    std::array<uint16_t, kTableSize> input_{};
    std::array<bool, kTableSize> coils_{};
    std::array<bool, kTableSize> discrete_{};
};

} // namespace velmora::sim
