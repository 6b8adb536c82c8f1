// Line settings of a serial port and the fixed lists the user picks them from.
//
// A session stores its data bits, parity, stop bits and flow control as positions in the
// lists below (`databits_idx`, `parity_idx`, `stopbits_idx`, `flow_idx`); the combo boxes
// show the texts in this order. The baud rate is stored as a number; `baud_presets` only
// offers common values.
//
// Everything here is constant data and pure functions, usable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::serial {

enum class Parity : uint8_t {
    None, // no parity bit
    Odd,  // odd parity
    Even, // even parity
};

enum class StopBits : uint8_t {
    One, // 1 stop bit
    Two, // 2 stop bits
};

enum class FlowControl : uint8_t {
    None,     // no flow control
    Software, // XON/XOFF in the data stream
    Hardware, // RTS/CTS lines
};

// One entry of a fixed list: the text shown in the combo box and the setting it stands for.
template <class T> struct LineChoice {
    std::string_view text;
    T value;
};

inline constexpr std::array<LineChoice<uint8_t>, 4> data_bits_list{{
    {"5", 5},
    {"6", 6},
    {"7", 7},
    {"8", 8},
}};

inline constexpr std::array<LineChoice<Parity>, 3> parity_list{{
    {"None", Parity::None},
    {"Odd", Parity::Odd},
    {"Even", Parity::Even},
}};

inline constexpr std::array<LineChoice<StopBits>, 2> stop_bits_list{{
    {"1", StopBits::One},
    {"2", StopBits::Two},
}};

// Hardware comes before Software: a stored `flow_idx` of 1 means RTS/CTS.
inline constexpr std::array<LineChoice<FlowControl>, 3> flow_list{{
    {"None", FlowControl::None},
    {"Hardware", FlowControl::Hardware},
    {"Software", FlowControl::Software},
}};

inline constexpr std::array<uint32_t, 12> baud_presets{
    1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1000000,
};

struct LineSettings {
    uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow = FlowControl::None;
    bool operator==(const LineSettings&) const = default;
};

// The position a combo box shows for a stored position: the last entry for anything past
// the end of the list (only an edited configuration file can hold such a position).
constexpr uint64_t clamp_position(uint64_t position, uint64_t list_size) {
    return position < list_size ? position : list_size - 1;
}

// The four settings found at the given positions of the lists above. A position past the end
// of its list is clamped to the list's last entry, the same entry the combo box shows, so the
// port is never opened with an undefined setting and what is shown is what is used.
constexpr LineSettings line_settings_for(uint64_t databits_idx, uint64_t parity_idx,
                                         uint64_t stopbits_idx, uint64_t flow_idx) {
    return LineSettings{
        data_bits_list[clamp_position(databits_idx, data_bits_list.size())].value,
        parity_list[clamp_position(parity_idx, parity_list.size())].value,
        stop_bits_list[clamp_position(stopbits_idx, stop_bits_list.size())].value,
        flow_list[clamp_position(flow_idx, flow_list.size())].value,
    };
}

} // namespace velmora::serial
