// Telnet framing (RFC 854, 855) and the COM-PORT-OPTION of RFC 2217, as pure code: bytes in,
// data and commands out. The RFC 2217 port (port_rfc2217.cpp) drives them over a socket.
//
// In the data stream, IAC (255) starts a command; a data byte 255 travels as IAC IAC.
// Option negotiation is IAC WILL/WONT/DO/DONT <option>; IAC SB <option> ... IAC SE carries
// an option's parameters (RFC 2217: a command code, then its value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace velmora::serial::telnet {

inline constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                         SE = 240;
inline constexpr uint8_t option_binary = 0, option_echo = 1, option_sga = 3, option_com_port = 44;

// COM-PORT-OPTION command codes sent by the client; the server answers with the code + 100.
enum ComPort : uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr uint8_t server_code_offset = 100;

// Values of SET-CONTROL.
enum Control : uint8_t {
    FlowNone = 1,
    FlowXonXoff = 2,
    FlowHardware = 3,
    BreakOn = 5,
    BreakOff = 6,
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12,
};

// Bits of NOTIFY-MODEMSTATE.
inline constexpr uint8_t modem_cts = 0x10, modem_dsr = 0x20, modem_ri = 0x40, modem_dcd = 0x80;

// Appends `data` with every 255 doubled.
void append_escaped(std::vector<uint8_t>& out, std::span<const uint8_t> data);
// The number of data bytes that the first `sent` bytes of escaped data carry.
std::size_t data_bytes_in(std::span<const uint8_t> escaped, std::size_t sent);
// IAC <verb> <option>.
std::vector<uint8_t> negotiation(uint8_t verb, uint8_t option);
// IAC SB <option> <payload, escaped> IAC SE.
std::vector<uint8_t> subnegotiation(uint8_t option, std::span<const uint8_t> payload);
// A COM-PORT-OPTION command with a 1-byte or a 4-byte (big-endian) value.
std::vector<uint8_t> com_port(uint8_t code, uint8_t value);
std::vector<uint8_t> com_port_u32(uint8_t code, uint32_t value);

struct Negotiation {
    uint8_t verb = 0; // WILL, WONT, DO or DONT
    uint8_t option = 0;
    bool operator==(const Negotiation&) const = default;
};
struct Subnegotiation {
    uint8_t option = 0;
    std::vector<uint8_t> payload; // unescaped
    bool operator==(const Subnegotiation&) const = default;
};
using Command = std::variant<Negotiation, Subnegotiation>;

// Splits a received stream into data and commands, across any cut between reads. Other
// commands (NOP, GA, AYT...) are dropped. A subnegotiation longer than `max_subnegotiation`
// is dropped whole, and an IAC inside one that is neither IAC nor SE ends it unfinished (the
// byte is taken as the command it starts), so a garbled stream can never hold data back.
class Decoder {
  public:
    static constexpr std::size_t max_subnegotiation = 64;

    void feed(std::span<const uint8_t> in, std::vector<uint8_t>& data,
              std::vector<Command>& commands);

  private:
    enum class State : uint8_t { Data, Iac, Option, SbOption, Sb, SbIac };
    void command_byte(uint8_t b);
    State state_ = State::Data;
    uint8_t verb_ = 0;
    Subnegotiation sb_;
    bool sb_too_long_ = false;
};

// One side's view of one option, as RFC 1143 keeps it: a request is answered only when it
// changes the state, so two sides can never loop on each other's answers.
enum class OptionState : uint8_t { No, Yes, WantYes, WantNo };

} // namespace velmora::serial::telnet
