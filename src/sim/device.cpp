/*
 * Plays a device on a serial line: it emits periodic sensor lines, answers request frames and text
 * commands, and takes part in XMODEM transfers in both directions. Incoming bytes go through
 * receive(), whose handling depends on the state. expect_transfer() starts a wait, the peer's
 * first block or request then fixes the direction, take_transfer() hands that start over, and
 * run_transfer() does the exchange. transfer_ended() must follow, since nothing else leaves the
 * transferring state. Time comes in as an argument, so the caller drives the pace through
 * next_due() and sensor_line().
 */
#include "sim/device.hpp"

#include "xmodem/xmodem.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace velmora::sim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The casts to unsigned char matter: std::isspace and std::toupper are undefined for negative
// values other than EOF, which bytes above 0x7F can become as plain char.
std::string trimmed_upper(std::string_view line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    std::string out(line);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// The receiving engine opens with its own "C". The device sent that already when it was told
// of the transfer, and the sender has answered it with the first block: a second "C" would
// make the sender send that block again.
class AskedAlready final : public xmodem::ByteLink {
  public:
    explicit AskedAlready(xmodem::ByteLink& link) : link_(link) {}
    xmodem::LinkStatus read(uint8_t* buffer, size_t size, xmodem::TimePoint deadline) override {
        return link_.read(buffer, size, deadline);
    }
    xmodem::LinkStatus write(const uint8_t* data, size_t size) override {
        // The first write clears the flag whatever it holds, so just an opening "C" is swallowed
        // and later ones go out. Reporting it as written lets the engine go on to wait for the
        // block.
        if (std::exchange(first_, false) && size == 1 && data[0] == xmodem::CRC_REQUEST)
            return xmodem::LinkStatus::ok(size);
        return link_.write(data, size);
    }
    xmodem::LinkStatus flush() override { return link_.flush(); }
    xmodem::TimePoint now() override { return link_.now(); }

  private:
    xmodem::ByteLink& link_;
    bool first_ = true;
};

} // namespace

// Depends on the time alone, without noise: temperature starts at 22.0, peaks at 25.0 after 7.5 s
// and repeats every 30 s. The phase offsets keep the three curves from starting in step.
SensorValues sensor_waves(double seconds) {
    return {
        22.0 + 3.0 * std::sin(kTwoPi * seconds / 30.0),
        45.0 + 8.0 * std::sin(kTwoPi * seconds / 47.0 + 1.0),
        1013.25 + 1.5 * std::sin(kTwoPi * seconds / 71.0 + 2.0),
    };
}

std::string format_sensor_line(const SensorValues& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "T=%.2f,H=%.2f,P=%.2f\r\n", v.temperature, v.humidity,
                  v.pressure);
    return buf;
}

std::string version_line() {
    return "VELMORA-SIM firmware 1.0.0 (simulated device)\r\n";
}

std::vector<uint8_t> demo_file() {
    // 64 lines of 64 bytes: "line 07/64 " and letters that shift by one each line.
    std::vector<uint8_t> out;
    out.reserve(4096);
    for (int i = 1; i <= 64; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "line %02d/64 ", i);
        std::string line(head);
        for (int j = 0; line.size() < 63; ++j) line += static_cast<char>('a' + (i + j) % 26);
        line += '\n';
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// A zero seed becomes 1 because xorshift never leaves zero. The first sensor line is due at once,
// at the start time.
SimDevice::SimDevice(TimePoint start, uint32_t noise_seed)
    : start_(start), noise_state_(noise_seed ? noise_seed : 1), next_line_(start), slave_(start) {}

double SimDevice::noise(double amplitude) {
    // xorshift32: cheap and the same on every platform, so a seed gives the same lines.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    // The state is never 0, so 1 to 4294967295 maps from just above -amplitude to +amplitude.
    return amplitude * (static_cast<double>(noise_state_) / 4294967295.0 * 2.0 - 1.0);
}

SensorValues SimDevice::sample(TimePoint now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    SensorValues v = sensor_waves(seconds);
    v.temperature += noise(0.05);
    v.humidity += noise(0.1);
    v.pressure += noise(0.05);
    return v;
}

SimDevice::Reply SimDevice::receive(std::span<const uint8_t> bytes, TimePoint now) {
    Reply reply;
    if (state_ == State::Transferring) return reply; // the transfer's engine reads the line
    if (state_ == State::WaitingForTransfer) {
        // The first block of a send, or the program's own request to receive.
        const bool block = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) {
                               return b == xmodem::SOH || b == xmodem::STX;
                           }) != bytes.end();
        const bool request =
            std::find(bytes.begin(), bytes.end(), xmodem::CRC_REQUEST) != bytes.end();
        // The block is tested first because its data may well contain the request's byte, while a
        // bare request holds no block start. Bytes with neither are dropped and the wait goes on.
        if (block) {
            // The block goes to the engine, which takes it as the first of the file.
            transfer_ = TransferStart{TransferKind::ReceiveFromProgram,
                                      std::vector<uint8_t>(bytes.begin(), bytes.end())};
        } else if (request) {
            transfer_ = TransferStart{TransferKind::SendToProgram,
                                      std::vector<uint8_t>(bytes.begin(), bytes.end())};
        }
        if (transfer_) state_ = State::Transferring;
        return reply;
    }

    size_t pos = 0;
    // Frames at the start of a burst: a master writes a request in one piece.
    while (pos < bytes.size()) {
        // The first bytes that are no frame end this loop, and the rest of the burst is read as
        // text. A match that is not a request is skipped without an answer.
        const FrameMatch m = match_frame(bytes.subspan(pos));
        if (m.kind == FrameMatch::NotAFrame) break;
        if (m.kind == FrameMatch::Request) {
            const SensorValues v =
                sensor_waves(std::chrono::duration<double>(now - start_).count());
            slave_.set_sensor_values(v.temperature, v.humidity, v.pressure);
            auto answer = slave_.answer(bytes.subspan(pos, m.length), now);
            reply.bytes.insert(reply.bytes.end(), answer.begin(), answer.end());
            reply.modbus = true;
        }
        pos += m.length;
    }
    // max only ever delays the next sensor line, so a later due time already set is kept.
    if (reply.modbus) next_line_ = std::max(next_line_, now + kBusyPause);

    // line_ outlives the call, so a command may arrive in pieces. With "AT\r\n" the '\r' triggers
    // the answer and the '\n' finds the line empty, giving one reply.
    for (; pos < bytes.size(); ++pos) {
        const char c = static_cast<char>(bytes[pos]);
        if (c == '\r' || c == '\n') {
            if (!line_.empty()) {
                auto answer = answer_line(line_);
                reply.bytes.insert(reply.bytes.end(), answer.begin(), answer.end());
                line_.clear();
            }
            continue;
        }
        line_ += c;
        // Input without a line end is answered in pieces of kMaxLine, which bounds line_.
        if (line_.size() >= kMaxLine) {
            auto answer = answer_line(line_);
            reply.bytes.insert(reply.bytes.end(), answer.begin(), answer.end());
            line_.clear();
        }
    }
    return reply;
}

// Commands match as whole lines, whatever their case or outer blanks: " at " gets OK. The echo
// returns the line as it came, untrimmed.
std::vector<uint8_t> SimDevice::answer_line(std::string_view line) {
    const std::string command = trimmed_upper(line);
    if (command == "AT") return bytes_of("OK\r\n");
    if (command == "AT+GMR") return bytes_of(version_line());
    if (command == "PAUSE") {
        paused_ = true;
        return bytes_of("OK\r\n");
    }
    if (command == "RESUME") {
        paused_ = false;
        return bytes_of("OK\r\n");
    }
    std::string echo = "ECHO: ";
    echo += line;
    echo += "\r\n";
    return bytes_of(echo);
}

std::optional<std::string> SimDevice::sensor_line(TimePoint now) {
    // The wait for a transfer expires here and not in receive(), so this must be called once the
    // deadline passes for text to be answered again.
    if (state_ == State::WaitingForTransfer && now >= wait_until_) state_ = State::Normal;
    // Due at t with period p: a call at t + 0.2p sets the next line to t + p, one at t + 3p sets
    // it to t + 4p, so missed lines are not made up in a burst.
    if (!streaming() || now < next_line_) return std::nullopt;
    // A late wake-up keeps the cadence; after a gap (a pause, a slow rate that could not keep
    // up) the lines go on a period from now.
    next_line_ =
        now - next_line_ < kSensorPeriod ? next_line_ + kSensorPeriod : now + kSensorPeriod;
    return format_sensor_line(sample(now));
}

// While waiting, the deadline is returned so that the caller comes back to sensor_line() to end
// the wait. TimePoint::max() means nothing is due.
TimePoint SimDevice::next_due() const {
    switch (state_) {
    case State::WaitingForTransfer:
        return wait_until_;
    case State::Transferring:
        return TimePoint::max();
    case State::Normal:
        break;
    }
    return paused_ ? TimePoint::max() : next_line_;
}

// Calling it again during the wait renews the deadline and asks once more; during a transfer it
// changes nothing and returns no bytes.
std::vector<uint8_t> SimDevice::expect_transfer(TimePoint now) {
    if (state_ == State::Transferring) return {};
    state_ = State::WaitingForTransfer;
    wait_until_ = now + kTransferWait;
    return {xmodem::CRC_REQUEST};
}

std::optional<TransferStart> SimDevice::take_transfer() {
    auto start = std::move(transfer_);
    // A moved-from optional still holds a value, so without the reset a second call would hand out
    // an emptied start.
    transfer_.reset();
    return start;
}

// Uses no member state and returns when the engine finishes, fails or is stopped; the outcome
// comes back as a text line.
std::string SimDevice::run_transfer(TransferKind kind, xmodem::ByteLink& link,
                                    const std::atomic<bool>& stop) {
    if (kind == TransferKind::ReceiveFromProgram) {
        AskedAlready asked(link);
        auto received = xmodem::xmodem_receive(asked, stop, {});
        if (!received) return "XMODEM RECEIVE FAILED: " + received.error().text() + "\r\n";
        // The sender's fill of its last block is not part of the file.
        std::vector<uint8_t>& data = received.value();
        while (!data.empty() && data.back() == xmodem::FILL) data.pop_back();
        // Size and CRC are taken after the fill is removed: 100 bytes of text sent in a 128-byte
        // block report 100.
        return "RECEIVED " + std::to_string(data.size()) + " BYTES, CRC16 0x" +
               hex4(xmodem::crc16_xmodem(data)) + "\r\n";
    }
    const std::vector<uint8_t> file = demo_file();
    auto sent = xmodem::xmodem_send(link, file, stop, {});
    if (!sent) return "XMODEM SEND FAILED: " + sent.error().text() + "\r\n";
    return "SENT " + std::to_string(file.size()) + " BYTES, CRC16 0x" +
           hex4(xmodem::crc16_xmodem(file)) + "\r\n";
}

void SimDevice::transfer_ended(TimePoint now) {
    state_ = State::Normal;
    next_line_ = std::max(next_line_, now + kBusyPause);
}

} // namespace velmora::sim
