/*
 * Carries out the socket calls on POSIX descriptors and turns errno into WouldBlock or Other
 * results. An address comes out of resolve() as raw sockaddr bytes in an Endpoint, and those bytes
 * go back to the system in connect, bind or sendto. A client opens a socket, starts the connect,
 * waits for writable and then reads the outcome; a listener binds, listens, waits for readable and
 * accepts. Nothing is shared between calls except the descriptor a Socket owns, so errno has to be
 * read before another call can change it.
 */
#include "serial/net_socket.hpp"

#include "base/system_text.hpp"
#include "serial/port_backend.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::serial::net {

namespace {

// EINPROGRESS is how a non-blocking connect reports that it has started, and EINTR says nothing
// against the socket, so both count as "not yet" rather than as a broken connection.
PortError failure(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == EINTR)
        return PortError{PortErrorKind::WouldBlock, error_text(err)};
    return PortError{PortErrorKind::Other, error_text(err)};
}

int fd_of(const Socket& s) {
    return static_cast<int>(s.handle());
}

const sockaddr* address_of(const Endpoint& e) {
    return reinterpret_cast<const sockaddr*>(e.storage.data());
}

// With `numeric_only` getaddrinfo just parses the text and cannot block on a name server.
// Otherwise AI_ADDRCONFIG leaves out address families this machine has no address for.
Result<std::vector<Endpoint>> resolve(const std::string& host, uint16_t port, SocketType type,
                                      bool passive, bool numeric_only) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0) |
                     (numeric_only ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // Not a numeric address: an empty list instead of a failure, so the caller can go on to
        // the name service.
        if (numeric_only && rc == EAI_NONAME) return std::vector<Endpoint>{};
        // EAI_SYSTEM means the real reason is in errno; the other codes have their own texts.
        std::string text = rc == EAI_SYSTEM ? error_text(errno) : ::gai_strerror(rc);
        return PortError{PortErrorKind::Other, text};
    }
    std::vector<Endpoint> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(Endpoint::storage)) continue;
        Endpoint e;
        // The rest of `storage` stays zero. Endpoint's == compares all 128 bytes, so leftovers
        // there would make equal addresses differ.
        std::memcpy(e.storage.data(), a->ai_addr, a->ai_addrlen);
        e.length = static_cast<int>(a->ai_addrlen);
        out.push_back(e);
    }
    ::freeaddrinfo(list);
    return out;
}

} // namespace

// A default Endpoint has length 0 and reports AF_UNSPEC, so its empty storage is not read as an
// address.
int Endpoint::family() const {
    return length > 0 ? address_of(*this)->sa_family : AF_UNSPEC;
}

bool Endpoint::ipv6() const {
    return family() == AF_INET6;
}

bool same_address(const Endpoint& a, const Endpoint& b) {
    if (a.family() != b.family()) return false;
    if (a.family() == AF_INET)
        return std::memcmp(&reinterpret_cast<const sockaddr_in*>(a.storage.data())->sin_addr,
                           &reinterpret_cast<const sockaddr_in*>(b.storage.data())->sin_addr,
                           sizeof(in_addr)) == 0;
    if (a.family() == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a.storage.data())->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(b.storage.data())->sin6_addr,
                           sizeof(in6_addr)) == 0;
    return false;
}

std::string endpoint_text(const Endpoint& e) {
    char text[INET6_ADDRSTRLEN] = {};
    if (e.family() == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(e.storage.data());
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
    }
    if (e.family() == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(e.storage.data());
        // An IPv4 client of a dual-stack listener ([::]) is shown as the IPv4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            ::inet_ntop(AF_INET, a->sin6_addr.s6_addr + 12, text, sizeof text);
            return std::string(text) + ":" + std::to_string(ntohs(a->sin6_port));
        }
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        std::string out = "[";
        out += text;
        out += "]:";
        out += std::to_string(ntohs(a->sin6_port));
        return out;
    }
    return "?";
}

// The old descriptor is closed before the new one is taken over. Without the self-check, assigning
// a socket to itself would close it and lose the handle.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = other.handle_;
        other.handle_ = invalid;
    }
    return *this;
}

// Marking the handle invalid makes a second reset() harmless; closing the same number twice could
// hit a descriptor the system has since given to something else.
void Socket::reset() {
    if (handle_ != invalid) ::close(static_cast<int>(handle_));
    handle_ = invalid;
}

Result<> ensure_started() {
    return {};
}

Result<std::vector<Endpoint>> resolve_numeric(const std::string& host, uint16_t port,
                                              SocketType type, bool passive) {
    return resolve(host, port, type, passive, true);
}

Result<std::vector<Endpoint>> resolve_blocking(const std::string& host, uint16_t port,
                                               SocketType type, bool passive) {
    return resolve(host, port, type, passive, false);
}

Result<Socket> open_socket(int family, SocketType type) {
    // Setting both flags in the socket() call leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    int kind =
        (type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = ::socket(family, kind, 0);
    if (fd < 0) return failure(errno);
    Socket s(fd);
    if (type == SocketType::Stream) {
        // Small writes (a typed command, a Modbus frame) go out at once instead of waiting
        // for the acknowledgement of the previous one.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return s;
}

// An immediate success is possible, for instance to a local address. More often EINPROGRESS comes
// back as WouldBlock.
Result<> start_connect(Socket& socket, const Endpoint& to) {
    if (::connect(fd_of(socket), address_of(to), static_cast<socklen_t>(to.length)) == 0) return {};
    return failure(errno);
}

// Being writable only shows that the connect has ended; SO_ERROR tells how. Reading it also clears
// it, so a second call would no longer see the same error.
Result<> connect_outcome(Socket& socket) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failure(errno);
    if (err != 0) return PortError{PortErrorKind::Other, error_text(err)};
    return {};
}

Result<> bind_socket(Socket& socket, const Endpoint& at, bool reuse) {
    int one = 1, zero = 0;
    if (reuse) ::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (at.family() == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(at.storage.data());
        // IPV6_V6ONLY has to be off before bind() to have an effect. A specific IPv6 address keeps
        // the system's default.
        if (IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr))
            ::setsockopt(fd_of(socket), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(fd_of(socket), address_of(at), static_cast<socklen_t>(at.length)) != 0)
        return failure(errno);
    return {};
}

Result<> set_receive_buffer(Socket& socket, int bytes) {
    if (::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return failure(errno);
    return {};
}

Result<> listen_socket(Socket& socket) {
    // A short queue: about 4 finished connections may wait for accept_socket().
    if (::listen(fd_of(socket), 4) != 0) return failure(errno);
    return {};
}

// The accepted descriptor does not take over the listener's non-blocking and close-on-exec flags
// on Linux, so accept4() sets them again. `peer` may be null.
Result<Socket> accept_socket(Socket& listener, Endpoint* peer) {
    Endpoint from;
    socklen_t len = sizeof from.storage;
    int fd = ::accept4(fd_of(listener), reinterpret_cast<sockaddr*>(from.storage.data()), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return failure(errno);
    from.length = static_cast<int>(len);
    if (peer) *peer = from;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Socket(fd);
}

// After a bind to port 0 this is how the port the system picked becomes known.
Result<Endpoint> local_endpoint(const Socket& socket) {
    Endpoint e;
    socklen_t len = sizeof e.storage;
    if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(e.storage.data()), &len) != 0)
        return failure(errno);
    e.length = static_cast<int>(len);
    return e;
}

// An empty buffer would also give 0, which reads as a closed connection, so pass room for at least
// one byte.
Result<std::size_t> receive(Socket& socket, std::span<uint8_t> buffer) {
    ssize_t n = ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
    if (n < 0) return failure(errno);
    return static_cast<std::size_t>(n);
}

Result<std::size_t> send_some(Socket& socket, std::span<const uint8_t> bytes) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. The count may be short: if 600 of 1000 bytes are taken, the
    // caller still has to send the other 400.
    ssize_t n = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return failure(errno);
    return static_cast<std::size_t>(n);
}

Result<std::size_t> receive_from(Socket& socket, std::span<uint8_t> buffer, Endpoint* from) {
    Endpoint e;
    socklen_t len = sizeof e.storage;
    ssize_t n = ::recvfrom(fd_of(socket), buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(e.storage.data()), &len);
    // Here a count of 0 is an empty datagram and not the end of a connection.
    if (n < 0) return failure(errno);
    e.length = static_cast<int>(len);
    if (from) *from = e;
    return static_cast<std::size_t>(n);
}

// A datagram goes out whole or not at all, so there is no count to return. Unlike send_some(), a
// full buffer is not reported as WouldBlock: the call holds its thread and tries again.
Result<> send_to(Socket& socket, std::span<const uint8_t> bytes, const Endpoint& to) {
    for (;;) {
        ssize_t n = ::sendto(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             address_of(to), static_cast<socklen_t>(to.length));
        if (n >= 0) return {};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The socket's send buffer is full: wait for room, briefly.
            struct pollfd p {
                fd_of(socket), POLLOUT, 0
            };
            ::poll(&p, 1, 10);
            // Whether room came or the 10 ms ran out, sendto() itself decides.
            continue;
        }
        return failure(errno);
    }
}

Result<Wait> wait_ready(const Socket& socket, bool for_write, ReadWake* wake,
                        std::chrono::milliseconds timeout) {
    const int wake_descriptor = wake ? PortBackend::wake_fd(*wake) : -1;
    struct pollfd p[2] = {{fd_of(socket), static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                          {wake_descriptor, POLLIN, 0}};
    // Without a wake only the first entry is handed to poll(). A timeout of 0 looks once and
    // returns.
    int r = ::poll(p, wake_descriptor < 0 ? 1 : 2, static_cast<int>(timeout.count()));
    if (r < 0) {
        // A signal ends the wait early as TimedOut, so a caller that needs the full time has to
        // check its own clock.
        if (errno == EINTR) return Wait::TimedOut;
        return failure(errno);
    }
    if (r == 0) return Wait::TimedOut;
    // A socket with an error or a hang-up counts as ready: the next call reports it.
    if (p[0].revents != 0) return Wait::Ready;
    // Reached only when the socket had nothing to report, so the socket wins when both are ready.
    // The wake is not drained here, and the next wait sees it again.
    return Wait::Woken;
}

std::string error_text(int code) {
    return base::errno_text(code);
}

int timed_out_code() {
    return ETIMEDOUT;
}

} // namespace velmora::serial::net
