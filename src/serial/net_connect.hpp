// The waiting steps of opening a network port, each bounded and each cut short at once by a
// `CancelToken` (a cancelled one ends them with PortErrorKind::Cancelled): looking up a host,
// connecting, waiting for a client. OS-neutral, built on net_socket.hpp. They block the calling
// thread (the worker's) and nothing else.
#pragma once

#include "serial/net_socket.hpp"
#include "serial/port_kind.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::serial::net {

using Clock = std::chrono::steady_clock;

// Waits like wait_ready() until `deadline`, watching `cancel`: a notification of its wake
// whose flag still says go on (one left from an earlier cancel) is cleared and let pass, a
// cancel ends the wait with a Cancelled failure. TimedOut once the deadline has passed.
Result<Wait> wait_or_cancel(const Socket& socket, bool for_write, const CancelToken& cancel,
                            Clock::time_point deadline);

// The host's addresses: numeric ones at once, names through the name service on a helper
// thread, so that neither a slow name service nor the deadline holds a cancel back. Failure
// texts: "无法解析主机 NAME: <system's reason>", "解析主机 NAME 超时".
Result<std::vector<Endpoint>> resolve_host(const std::string& host, uint16_t port, SocketType type,
                                           bool passive, const CancelToken& cancel,
                                           Clock::time_point deadline);

// A connected TCP socket to HOST:PORT, trying each address in turn until `deadline`.
// Failure texts carry the system's reason: "连接 HOST:PORT 失败: ...", "连接 HOST:PORT 超时
// (5 秒内无应答)" and those of resolve_host().
Result<Socket> connect_tcp(const std::string& host, uint16_t port, const CancelToken& cancel,
                           Clock::time_point deadline);

// A listening TCP socket on ADDR:PORT ("无法监听 ADDR:PORT: ..." on failure).
Result<Socket> listen_tcp(const std::string& host, uint16_t port, const CancelToken& cancel);

// How long a connect may take before it counts as unanswered.
inline constexpr std::chrono::seconds connect_limit{5};

// The steps of an open network port's reads and writes.

// Waits like wait_ready() until `socket` can be read, `wake` is notified or `limit` passes.
// Nothing when there is something to read; otherwise what the port's read() returns: no bytes
// when the wake ended the wait (it has been seen), TimedOut after `limit`, or the failure.
std::optional<Result<std::size_t>> wait_to_read(const Socket& socket, ReadWake* wake,
                                                std::chrono::milliseconds limit);

// Sends bytes[done, end) on `socket`, `done` counting what went. While the system's buffer is
// full (the peer does not read: TCP holds us), waits for room; with `running`, looks at it now
// and then and ends the send with "已停止" once it is cleared.
Result<> send_all(Socket& socket, std::span<const uint8_t> bytes, std::size_t& done,
                  const std::atomic<bool>* running);

} // namespace velmora::serial::net
