// XMODEM file transfer over an open serial line: a sender with 128-byte blocks that follows
// the receiver's choice of CRC-16 or 8-bit checksum, and a receiver that asks for CRC-16 and
// takes 128- and 1024-byte blocks.
//
// Both transfers block the calling thread (the session's serial worker) until they end. They
// talk to the port only through a ByteLink, which also supplies the clock, so a test can run
// them against a scripted peer in virtual time.
//
// Sections:
//   [SECTION] Control bytes and frame sizes
//   [SECTION] Check values (CRC-16/XMODEM, 8-bit checksum)
//   [SECTION] Errors and results
//   [SECTION] Byte link
//   [SECTION] Reads with a deadline
//   [SECTION] Transfers
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::xmodem {

//-----------------------------------------------------------------------------
// [SECTION] Control bytes and frame sizes
//-----------------------------------------------------------------------------

inline constexpr uint8_t SOH = 0x01;        // start of a 128-byte block
inline constexpr uint8_t STX = 0x02;        // start of a 1024-byte block (received only)
inline constexpr uint8_t EOT = 0x04;        // end of transfer
inline constexpr uint8_t ACK = 0x06;        // block or EOT accepted
inline constexpr uint8_t NAK = 0x15;        // block rejected; as the first byte: use the checksum
inline constexpr uint8_t CAN = 0x18;        // cancel; always sent twice in one write
inline constexpr uint8_t CRC_REQUEST = 'C'; // receiver's request for the CRC-16 variant
inline constexpr uint8_t FILL = 0x1A;       // pads the sender's last block

inline constexpr size_t BLOCK_SIZE = 128;
inline constexpr size_t BLOCK_SIZE_1K = 1024;

//-----------------------------------------------------------------------------
// [SECTION] Check values
//-----------------------------------------------------------------------------

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, not reflected, no final xor.
// One table lookup per byte; the table begins 0x0000, 0x1021, 0x2042, 0x3063.
inline constexpr std::array<uint16_t, 256> CRC16_TABLE = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            v = static_cast<uint16_t>((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
        t[i] = v;
    }
    return t;
}();

// Continues a CRC over `data`; start with `crc` = 0. crc16_xmodem("123456789") == 0x31C3.
constexpr uint16_t crc16_xmodem(std::span<const uint8_t> data, uint16_t crc = 0) {
    for (uint8_t b : data)
        crc = static_cast<uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

// The 8-bit checksum: the sum of the bytes modulo 256.
constexpr uint8_t checksum8(std::span<const uint8_t> data) {
    uint8_t sum = 0;
    for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

//-----------------------------------------------------------------------------
// [SECTION] Errors and results
//-----------------------------------------------------------------------------

// How a transfer (or a read inside one) failed: `err.kind() == XmodemError::Timeout`.
class XmodemError {
  public:
    enum class Kind : uint8_t {
        Cancelled,       // "已取消": the cancel flag was set, or the peer sent CAN
        Timeout,         // "等待对端超时": the peer did not answer in time
        RetriesExceeded, // "重传次数超限": too many repeats, or blocks out of order
        Io,              // "串口错误: {}": the port reported an error (its text kept)
    };
    static constexpr Kind Cancelled = Kind::Cancelled;
    static constexpr Kind Timeout = Kind::Timeout;
    static constexpr Kind RetriesExceeded = Kind::RetriesExceeded;
    static constexpr Kind Io = Kind::Io;

    // Implicit, so that `return XmodemError::Timeout;` reads as it should.
    XmodemError(Kind kind) : kind_(kind) {}
    static XmodemError io(std::string port_error) {
        XmodemError e(Io);
        e.port_error_ = std::move(port_error);
        return e;
    }

    Kind kind() const { return kind_; }
    // The port's own error text; empty unless kind() is Io.
    const std::string& port_error() const { return port_error_; }
    // The text shown to the user.
    std::string text() const;

    bool operator==(const XmodemError&) const = default;

  private:
    Kind kind_;
    std::string port_error_;
};

// A value or an XmodemError.
template <class T> class XmodemResult {
  public:
    XmodemResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    XmodemResult(XmodemError error) : v_(std::in_place_index<1>, std::move(error)) {}
    XmodemResult(XmodemError::Kind kind) : v_(std::in_place_index<1>, XmodemError(kind)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    // Only when !ok().
    const XmodemError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, XmodemError> v_;
};

//-----------------------------------------------------------------------------
// [SECTION] Byte link
//-----------------------------------------------------------------------------

using TimePoint = std::chrono::steady_clock::time_point;

// What one link operation came to.
struct LinkStatus {
    enum Kind : uint8_t {
        Ok,         // done (a read may still have delivered no byte)
        TimedOut,   // the port's read time-out ran out: no data, not a fault
        WouldBlock, // nothing to read right now: no data, not a fault
        Failed,     // any other error; `error` holds the port's text
    };
    Kind kind = Ok;
    size_t count = 0;  // read: bytes placed in the buffer
    std::string error; // the port's error text (for any kind but Ok)

    static LinkStatus ok(size_t n = 0) { return {Ok, n, {}}; }
    static LinkStatus failed(std::string text) { return {Failed, 0, std::move(text)}; }
};

// The transfer's view of the open port: one read side and one write side (the worker backs
// them with two independent handles on the same port) and a monotonic clock. Only the
// transfer's thread calls it.
class ByteLink {
  public:
    virtual ~ByteLink() = default;

    // Reads up to `size` bytes (size >= 1) into `buffer`. Returns when at least one byte has
    // arrived, or with no byte after the port's own read time-out (about 20 ms); it need not
    // wait past `deadline`, but one call with a deadline already past still looks once.
    virtual LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) = 0;
    // Writes all `size` bytes, blocking until the port has taken them.
    virtual LinkStatus write(const uint8_t* data, size_t size) = 0;
    // Pushes written bytes out of any buffer of the port.
    virtual LinkStatus flush() = 0;
    // The link's monotonic clock; every deadline is measured against it.
    virtual TimePoint now() = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Reads with a deadline
//-----------------------------------------------------------------------------

// Reads one byte, retrying reads that bring nothing until `deadline` has passed. Returns the
// byte, std::nullopt once the deadline passed without one, or an Io error for any port error
// other than a time-out or would-block.
XmodemResult<std::optional<uint8_t>> read_byte_until(ByteLink& link, TimePoint deadline);

enum class ReadExact : uint8_t {
    Complete,   // the buffer is full
    Incomplete, // the deadline passed first; the buffer holds what came
};

// Fills `buffer` completely, reading into its unfilled rest until `deadline` has passed.
XmodemResult<ReadExact> read_exact_until(ByteLink& link, std::span<uint8_t> buffer,
                                         TimePoint deadline);

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

// Called with (bytes done, bytes total) as a transfer advances. May be empty.
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// Sends `data` in 128-byte blocks, the last one padded with 0x1A. Waits up to 30 s for the
// receiver's C (CRC-16) or NAK (checksum); each block is transmitted up to 11 times, waiting
// 10 s for each answer; then up to 10 EOTs, 3 s apart. Reports progress after every
// acknowledged block as ((index + 1) * 128, data.size()). Returns data.size().
// `cancel` is only read, before each handshake read, each block and each transmission.
// No error path sends CAN. Both transfers block until they end and never clear `cancel`.
XmodemResult<size_t> xmodem_send(ByteLink& link, std::span<const uint8_t> data,
                                 const std::atomic<bool>& cancel, const ProgressFn& progress);

// Asks for a CRC-16 transfer with one C and receives until EOT, within 60 s of the start
// (never extended). Takes 128- and 1024-byte blocks with a CRC-16 or checksum trailer (two
// trailer bytes are always read). Acknowledges a repeat of the last block without keeping it;
// any other block out of order ends with CAN CAN. Reports (bytes received, 0) after every new
// block. Returns the data exactly as received, the sender's 0x1A fill included.
// `cancel` is only read, before each byte awaited between blocks; seen set, CAN CAN goes out
// and the result is Cancelled. A wait for a silent sender runs to the deadline regardless.
XmodemResult<std::vector<uint8_t>> xmodem_receive(ByteLink& link, const std::atomic<bool>& cancel,
                                                  const ProgressFn& progress);

} // namespace velmora::xmodem
