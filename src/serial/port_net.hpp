// The network kinds of port (names in net_name.hpp): TCP client and server, UDP and the
// remote serial port of RFC 2217. Each is a PortBackend, so the worker and everything above
// it use them like a serial device.
//
// - Opening blocks the calling thread: looking up the host and connecting take at most 5 s,
//   a server waits for its first client as long as it takes; an `CancelToken` ends any of
//   these waits at once.
// - Line settings do not apply to tcp, tcp-server and udp (they are not looked at); rfc2217
//   sets them on the remote port.
// - Reads keep the port contract: at most the read time-out, cut short by a `ReadWake`.
//   A TCP connection that the peer closed reads as a failure ("连接已被对端关闭"), so the
//   worker gives the port up as lost. Each datagram of a udp port is one read.
// - What the user should hear of that is no failure (a client that connected, a second client
//   turned away, a setting the remote port did not confirm) is queued as a notice
//   (take_notice()).
// - Clones share the connection: the socket stays open until the original and every clone
//   are gone, and a reading clone and a writing clone may work on two threads.
#pragma once

#include "serial/net_name.hpp"
#include "serial/port_backend.hpp"
#include "serial/port_kind.hpp"

#include <chrono>
#include <memory>

namespace velmora::serial {

struct PortSettings;

// Registers the kinds of tcp://, socket://, tcp-server://, udp:// and rfc2217:// names, and
// one for any other SCHEME:// name, which refuses it with the reason ("未知的协议: ..."), so
// that it never reaches the system's devices as a path. Called by the program at start-up and
// by the tests that open network ports; calling it again changes nothing.
void register_network_port_kinds();

// Opens the port a parsed network name stands for.
Result<std::unique_ptr<PortBackend>>
open_network_port(const NetPortName& name, const std::string& text, const PortSettings& settings,
                  std::chrono::milliseconds read_timeout, const CancelToken& cancel);

// The RFC 2217 client (port_rfc2217.cpp).
Result<std::unique_ptr<PortBackend>>
open_rfc2217_port(const NetPortName& name, const std::string& text, const PortSettings& settings,
                  std::chrono::milliseconds read_timeout, const CancelToken& cancel);

} // namespace velmora::serial
