// The simulated device behind the reserved port name "sim:demo": what it sends and how it
// answers, as one plain model.
//
//   sensor lines   "T=<temperature>,H=<humidity>,P=<pressure>\r\n" every 100 ms, values on
//                  slow waves with a little noise
//   text commands  every received line is answered: AT -> OK, AT+GMR -> the version line,
//                  PAUSE / RESUME stop and restart the sensor lines, anything else
//                  "ECHO: <line>"
//   Modbus RTU     a slave at address 1 (modbus_slave.hpp); a request is recognised by its
//                  frame at the start of a burst, so it may come between sensor lines
//   XMODEM         told that the program begins a transfer, the device stops its lines and
//                  asks for a CRC-16 send with "C"; the program's first block makes it the
//                  receiver, the program's own "C" makes it send the demo file
// Sensor lines pause while a Modbus exchange or a transfer runs, as a busy device's would.
//
// Pure code: bytes and the time in, bytes out. It has no clock and no thread; the port that
// carries it (sim_port/sim_port.cpp) calls it, paces its output by the baud rate, and runs a
// transfer through run_transfer() with a link of its own. Not thread-safe: one caller at a
// time.
#pragma once

#include "sim/modbus_slave.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::xmodem {
class ByteLink;
}

namespace velmora::sim {

using TimePoint = std::chrono::steady_clock::time_point;
using namespace std::chrono_literals;

inline constexpr auto kSensorPeriod = 100ms;
// How long the sensor lines stay quiet after a Modbus answer or a transfer: longer than the
// master's silence that ends an answer, so a line never runs into one.
inline constexpr auto kBusyPause = 300ms;
// How long the device waits for a transfer it was told about to begin.
inline constexpr auto kTransferWait = 10s;
inline constexpr size_t kMaxLine = 1024; // a longer line is answered in pieces

struct SensorValues {
    double temperature = 0, humidity = 0, pressure = 0;
};

// The waves at `seconds` after the start, without noise.
SensorValues sensor_waves(double seconds);
// "T=21.53,H=40.12,P=1013.25\r\n": two decimals each.
std::string format_sensor_line(const SensorValues& v);
// The answer to AT+GMR, line ending included.
std::string version_line();
// The file the device sends: 4096 bytes of text lines, a whole number of 128-byte blocks, so
// the received file equals it byte for byte.
std::vector<uint8_t> demo_file();

enum class TransferKind : uint8_t {
    ReceiveFromProgram, // the program sends a file, the device receives it
    SendToProgram,      // the device sends demo_file()
};

// A transfer the device is ready to run: `replay` is what of the bytes that started it the
// transfer's engine must still read: the program's first block, or its "C" for a send.
struct TransferStart {
    TransferKind kind = TransferKind::ReceiveFromProgram;
    std::vector<uint8_t> replay;
};

class SimDevice {
  public:
    explicit SimDevice(TimePoint start, uint32_t noise_seed = 0x2545F491u);

    // What the device answers at once to `bytes` from the program, which arrived by `now`.
    struct Reply {
        std::vector<uint8_t> bytes;
        bool modbus = false; // a Modbus answer: the carrier drops sensor lines not yet read
    };
    Reply receive(std::span<const uint8_t> bytes, TimePoint now);

    // The sensor line due by `now`, if the device streams and one is due; the next comes
    // kSensorPeriod later (or at once, if the carrier was too slow to keep up).
    std::optional<std::string> sensor_line(TimePoint now);
    // When something is next due: a sensor line, or the end of a wait for a transfer.
    // TimePoint::max() when nothing will be.
    TimePoint next_due() const;

    // The program begins a transfer: the lines stop and the device answers "C" (returned),
    // then waits up to kTransferWait for its start.
    std::vector<uint8_t> expect_transfer(TimePoint now);
    // The transfer that the last receive() started, once.
    std::optional<TransferStart> take_transfer();
    // Runs it to its end over `link` (blocking) and returns the line the device reports
    // afterwards. `stop` ends it early (the port is closing). Static: it touches no state of
    // the device, so the carrier may run it while it keeps the model to itself.
    static std::string run_transfer(TransferKind kind, xmodem::ByteLink& link,
                                    const std::atomic<bool>& stop);
    // After run_transfer(): lines again after the busy pause.
    void transfer_ended(TimePoint now);

    bool streaming() const { return !paused_ && state_ == State::Normal; }
    // Told of a transfer that has not begun yet (expect_transfer() and no start since).
    bool awaiting_transfer() const { return state_ == State::WaitingForTransfer; }
    const ModbusSlave& slave() const { return slave_; }

  private:
    enum class State : uint8_t { Normal, WaitingForTransfer, Transferring };

    std::vector<uint8_t> answer_line(std::string_view line);
    SensorValues sample(TimePoint now);
    double noise(double amplitude);

    TimePoint start_;
    uint32_t noise_state_;
    State state_ = State::Normal;
    TimePoint wait_until_{};
    std::optional<TransferStart> transfer_;
    bool paused_ = false; // PAUSE ... RESUME
    TimePoint next_line_;
    std::string line_; // text received since the last line ending
    ModbusSlave slave_;
};

} // namespace velmora::sim
