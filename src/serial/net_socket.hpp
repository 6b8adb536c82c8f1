// The system's sockets as the network ports use them: POSIX sockets in net_socket_posix.cpp,
// Winsock in net_socket_win32.cpp.
//
// Every socket is non-blocking; waits happen in wait_ready(), which also ends early for a
// `ReadWake`, so a waiting read, connect or accept can be cut short from another thread.
// Failures carry the system's own text. Calls on one socket come from one thread at a time,
// except that one thread may send while another receives.
#pragma once

#include "serial/result.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::serial {
class ReadWake;
}

namespace velmora::serial::net {

enum class SocketType { Stream, Datagram };

// A socket address of any family the system knows (sockaddr_storage inside).
struct Endpoint {
    std::array<uint8_t, 128> storage{};
    int length = 0;
    int family() const;
    bool ipv6() const;
    bool operator==(const Endpoint&) const = default;
};

// Whether two endpoints have the same address (their ports aside).
bool same_address(const Endpoint& a, const Endpoint& b);

// ADDRESS:PORT as names show it ([::1]:502 for IPv6).
std::string endpoint_text(const Endpoint& endpoint);

// An open socket; closed when destroyed.
class Socket {
  public:
    Socket() = default;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    bool valid() const { return handle_ != invalid; }
    std::intptr_t handle() const { return handle_; }
    void reset();

    static constexpr std::intptr_t invalid = -1;

  private:
    std::intptr_t handle_ = invalid;
};

// Starts the system's socket library once (Winsock); a no-op on POSIX. Safe from any thread.
Result<> ensure_started();

// Numeric addresses only (no name service asked): nothing when `host` is not one.
Result<std::vector<Endpoint>> resolve_numeric(const std::string& host, uint16_t port,
                                              SocketType type, bool passive);
// Asks the name service; blocks until it answers (see resolve_host in net_connect.hpp for a
// wait that can be cut short).
Result<std::vector<Endpoint>> resolve_blocking(const std::string& host, uint16_t port,
                                               SocketType type, bool passive);

// A new non-blocking socket of the endpoint's family (close-on-exec, no SIGPIPE).
Result<Socket> open_socket(int family, SocketType type);
// Starts a connect: done (ok), or WouldBlock while it goes on (wait for writable, then
// connect_outcome()).
Result<> start_connect(Socket& socket, const Endpoint& to);
// The outcome of a connect that wait_ready() found finished.
Result<> connect_outcome(Socket& socket);
// Binds; `reuse` lets a listener take a port whose last connection is still closing. For the
// unspecified IPv6 address the socket takes IPv4 clients too.
Result<> bind_socket(Socket& socket, const Endpoint& at, bool reuse);
// Asks for a receive buffer of `bytes` (the system may grant less).
Result<> set_receive_buffer(Socket& socket, int bytes);
Result<> listen_socket(Socket& socket);
// The next waiting connection (non-blocking), or WouldBlock.
Result<Socket> accept_socket(Socket& listener, Endpoint* peer);
Result<Endpoint> local_endpoint(const Socket& socket);

// At most `buffer.size()` bytes: 0 means the peer closed the connection; WouldBlock when
// nothing is there.
Result<std::size_t> receive(Socket& socket, std::span<uint8_t> buffer);
// What the system took (WouldBlock when nothing fitted).
Result<std::size_t> send_some(Socket& socket, std::span<const uint8_t> bytes);
// One datagram; a longer one is cut to the buffer. WouldBlock when none is waiting.
Result<std::size_t> receive_from(Socket& socket, std::span<uint8_t> buffer, Endpoint* from);
Result<> send_to(Socket& socket, std::span<const uint8_t> bytes, const Endpoint& to);

enum class Wait {
    Ready,    // the socket can be read (or written, when asked)
    Woken,    // the wake was notified (and stays notified)
    TimedOut, // neither within the time
};
// Waits for `socket` to be readable (or writable with `for_write`), for `wake` (may be null)
// or for `timeout`. A failure of the wait itself comes back as a failure.
Result<Wait> wait_ready(const Socket& socket, bool for_write, ReadWake* wake,
                        std::chrono::milliseconds timeout);

// The system's text for an error code of its socket library, and the codes a caller
// compares with.
std::string error_text(int code);
int timed_out_code();

} // namespace velmora::serial::net
