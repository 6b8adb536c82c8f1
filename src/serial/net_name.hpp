// Port names that stand for network connections instead of serial devices:
//
//   tcp://HOST:PORT            a TCP client (socket://HOST:PORT is the same)
//   tcp-server://ADDR:PORT     listens on ADDR:PORT (0.0.0.0 or [::] for every address) and
//                              serves one client at a time
//   udp://HOST:PORT?local=LP   datagrams to HOST:PORT, received on local port LP (without
//                              `local`, a port the system picks)
//   rfc2217://HOST:PORT        a remote serial port over Telnet's COM-PORT-OPTION
//
// HOST is a host name, an IPv4 address or an IPv6 address in brackets ([::1]). The scheme is
// matched without regard to case. Pure functions, usable from any thread.
#pragma once

#include "serial/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::serial {

enum class NetScheme : uint8_t {
    Tcp,       // tcp:// and socket://
    TcpServer, // tcp-server://
    Udp,       // udp://
    Rfc2217,   // rfc2217://
};

struct NetPortName {
    NetScheme scheme = NetScheme::Tcp;
    std::string host; // without the brackets of an IPv6 address
    uint16_t port = 0;
    std::optional<uint16_t> local_port; // udp only: `local=`
    bool operator==(const NetPortName&) const = default;
};

// True when `name` has the form SCHEME://..., that is, when it is meant as a network name
// (a known scheme or not) and never as a device path.
bool looks_like_network_name(std::string_view name);

// The known scheme of a SCHEME://... name, or nothing (another form, or an unknown scheme).
std::optional<NetScheme> network_scheme(std::string_view name);

// Parses a network port name. A malformed one is refused with the reason in the error text
// (a missing host or port, a port out of range, an unknown scheme, junk after the port, a
// control character...), always of kind Other.
Result<NetPortName> parse_network_name(std::string_view name);

// HOST:PORT as a name shows it: an IPv6 address in brackets.
std::string host_port_text(std::string_view host, uint16_t port);

} // namespace velmora::serial
