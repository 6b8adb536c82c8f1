/*
 * Carries out the socket calls on Winsock and turns its error codes into WouldBlock or Other
 * results. ensure_started() has to succeed before the other calls can work. Addresses come out of
 * resolve() as raw sockaddr bytes in an Endpoint and are handed back to connect, bind or sendto.
 * Sockets, opened or accepted, are made non-blocking before they are returned, and wait_ready()
 * does the waiting by pairing a select() look with an event object, so that a wake can be waited
 * for along with the socket.
 */
#include "serial/net_socket.hpp"

#include "base/system_text.hpp"
#include "base/utf16.hpp"

#include "serial/port_backend.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velmora::serial::net {

using namespace std::chrono_literals;

namespace {

// Connect completions and room to write are signalled by edges that a wait can miss between
// its first look and the start of the wait; such waits look again this often.
constexpr auto write_slice = 10ms;

// A non-blocking connect that has started reports WSAEWOULDBLOCK here, where POSIX has
// EINPROGRESS.
PortError failure(int err) {
    if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR)
        return PortError{PortErrorKind::WouldBlock, error_text(err)};
    return PortError{PortErrorKind::Other, error_text(err)};
}

// The error code belongs to the thread and the next Winsock call may replace it, so this has to
// come directly after the call that failed.
PortError last_failure() {
    return failure(WSAGetLastError());
}

// The invalid handle, -1, converts to INVALID_SOCKET, so a call on an empty Socket fails instead
// of reaching some other socket.
SOCKET sock_of(const Socket& s) {
    return static_cast<SOCKET>(s.handle());
}

const sockaddr* address_of(const Endpoint& e) {
    return reinterpret_cast<const sockaddr*>(e.storage.data());
}

// With `numeric_only` the text is just parsed and no name server is asked. The wide variant of the
// call is used, so host and port are both passed as wide strings.
Result<std::vector<Endpoint>> resolve(const std::string& host, uint16_t port, SocketType type,
                                      bool passive, bool numeric_only) {
    addrinfoW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags =
        AI_NUMERICSERV | (passive ? AI_PASSIVE : 0) | (numeric_only ? AI_NUMERICHOST : 0);
    addrinfoW* list = nullptr;
    const std::wstring service = std::to_wstring(port);
    int rc = GetAddrInfoW(base::widen(host).c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // A refused numeric lookup gives an empty list, which tells the caller to try the name
        // service.
        if (numeric_only) return std::vector<Endpoint>{};
        return PortError{PortErrorKind::Other, error_text(rc)};
    }
    std::vector<Endpoint> out;
    for (addrinfoW* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(Endpoint::storage)) continue;
        Endpoint e;
        // The rest of `storage` stays zero, as Endpoint's == compares all 128 bytes and not just
        // the first `length`.
        std::memcpy(e.storage.data(), a->ai_addr, a->ai_addrlen);
        e.length = static_cast<int>(a->ai_addrlen);
        out.push_back(e);
    }
    FreeAddrInfoW(list);
    return out;
}

// Needed for opened and accepted sockets alike: a blocking recv() or accept() could not be cut
// short by a wake.
Result<> set_non_blocking(SOCKET s) {
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) return last_failure();
    return {};
}

// select() with no wait: whether the socket is ready now (an error counts as ready: the next
// call reports it).
bool ready_now(SOCKET s, bool for_write) {
    fd_set set, errors;
    FD_ZERO(&set);
    FD_ZERO(&errors);
    FD_SET(s, &set);
    // Windows reports a failed connect in the error set and not in the write set. Without it, a
    // refused connect would look unfinished until the timeout.
    FD_SET(s, &errors);
    timeval zero{0, 0};
    int r = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &errors, &zero);
    // A failing select() returns -1 and counts as not ready.
    return r > 0;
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

// Ports are left out, and so is the scope of an IPv6 address. An IPv4 address never equals its
// IPv4-mapped IPv6 form, and two empty endpoints do not match.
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
    wchar_t text[INET6_ADDRSTRLEN] = {};
    if (e.family() == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(e.storage.data());
        InetNtopW(AF_INET, &a->sin_addr, text, INET6_ADDRSTRLEN);
        return base::narrow(text) + ":" + std::to_string(ntohs(a->sin_port));
    }
    if (e.family() == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(e.storage.data());
        // An IPv4 client of a dual-stack listener ([::]) is shown as the IPv4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            InetNtopW(AF_INET, a->sin6_addr.s6_addr + 12, text, INET6_ADDRSTRLEN);
            return base::narrow(text) + ":" + std::to_string(ntohs(a->sin6_port));
        }
        InetNtopW(AF_INET6, &a->sin6_addr, text, INET6_ADDRSTRLEN);
        // Built by appending: GCC 12 misreads "[" + text at -O3 (-Wrestrict).
        std::string out = "[";
        out += base::narrow(text);
        out += "]:";
        out += std::to_string(ntohs(a->sin6_port));
        return out;
    }
    return "?";
}

// Closes the socket held so far, then leaves `other` empty so that only one object closes the
// handle. The self-check keeps a socket assigned to itself open.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = other.handle_;
        other.handle_ = invalid;
    }
    return *this;
}

// Can be called again without effect, which lets the destructor run after an explicit reset().
void Socket::reset() {
    if (handle_ != invalid) closesocket(static_cast<SOCKET>(handle_));
    handle_ = invalid;
}

// Winsock stays started for the life of the process: sockets may be open until its end.
Result<> ensure_started() {
    // A static local is initialised once even when several threads arrive together. The result is
    // kept, so a failed start is reported to every later caller and not tried again.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup() returns its error code directly; WSAGetLastError() cannot be relied on before a
    // successful start.
    if (started != 0) return PortError{PortErrorKind::Other, error_text(started)};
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
    SOCKET s = socket(family, type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM,
                      type == SocketType::Stream ? IPPROTO_TCP : IPPROTO_UDP);
    if (s == INVALID_SOCKET) return last_failure();
    // Owned from here on, so the early return below closes the socket.
    Socket out(static_cast<std::intptr_t>(s));
    // Not handed to child processes.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    if (auto nb = set_non_blocking(s); !nb) return nb.error();
    if (type == SocketType::Stream) {
        BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    } else {
        // An ICMP "port unreachable" for an earlier datagram would otherwise fail the next
        // receive with WSAECONNRESET, though nothing is wrong with the socket.
        BOOL off = FALSE;
        DWORD returned = 0;
        // Done before the socket is handed out, so it is in force before the first datagram. A
        // refusal is ignored and the socket still works.
        WSAIoctl(s, SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &returned, nullptr, nullptr);
    }
    return out;
}

// WouldBlock means the connect goes on; wait_ready() with `for_write` then finds its end, whether
// it succeeded or failed.
Result<> start_connect(Socket& socket, const Endpoint& to) {
    if (connect(sock_of(socket), address_of(to), to.length) == 0) return {};
    return last_failure();
}

Result<> connect_outcome(Socket& socket) {
    int err = 0;
    int len = sizeof err;
    if (getsockopt(sock_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return last_failure();
    // The error is reported as Other whatever its code, because the connect is over and waiting
    // longer would not help.
    if (err != 0) return PortError{PortErrorKind::Other, error_text(err)};
    return {};
}

// `reuse` is ignored: on Windows SO_REUSEADDR lets another program take a port that is in
// use. Listeners ask for exclusive use instead.
Result<> bind_socket(Socket& socket, const Endpoint& at, bool) {
    const SOCKET s = sock_of(socket);
    BOOL one = TRUE;
    // Both options have to be set before bind(), which is when they take effect.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    if (at.family() == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(at.storage.data());
        if (IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr)) {
            // Windows turns IPV6_V6ONLY on by default, so without this a listener on [::] would
            // refuse IPv4 clients.
            DWORD zero = 0;
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&zero),
                       sizeof zero);
        }
    }
    if (bind(s, address_of(at), at.length) != 0) return last_failure();
    return {};
}

Result<> set_receive_buffer(Socket& socket, int bytes) {
    if (setsockopt(sock_of(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes) != 0)
        return last_failure();
    return {};
}

Result<> listen_socket(Socket& socket) {
    // A short queue: up to 4 connections may wait for accept_socket().
    if (listen(sock_of(socket), 4) != 0) return last_failure();
    return {};
}

Result<Socket> accept_socket(Socket& listener, Endpoint* peer) {
    Endpoint from;
    int len = static_cast<int>(from.storage.size());
    SOCKET s = accept(sock_of(listener), reinterpret_cast<sockaddr*>(from.storage.data()), &len);
    if (s == INVALID_SOCKET) return last_failure();
    // Taken into a Socket at once, so that a failure to make it non-blocking closes the new
    // connection. In that case `peer` has already been filled in.
    Socket out(static_cast<std::intptr_t>(s));
    from.length = len;
    if (peer) *peer = from;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    if (auto nb = set_non_blocking(s); !nb) return nb.error();
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return out;
}

// Shows the real port after a bind to port 0.
Result<Endpoint> local_endpoint(const Socket& socket) {
    Endpoint e;
    int len = static_cast<int>(e.storage.size());
    if (getsockname(sock_of(socket), reinterpret_cast<sockaddr*>(e.storage.data()), &len) != 0)
        return last_failure();
    e.length = len;
    return e;
}

Result<std::size_t> receive(Socket& socket, std::span<uint8_t> buffer) {
    // recv() takes an int, and a 3 GiB buffer would turn negative in the cast. The cap is 1 << 30,
    // or 1073741824 bytes; anything beyond it is left for the next call.
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    int n = recv(sock_of(socket), reinterpret_cast<char*>(buffer.data()), want, 0);
    if (n == SOCKET_ERROR) return last_failure();
    return static_cast<std::size_t>(n);
}

Result<std::size_t> send_some(Socket& socket, std::span<const uint8_t> bytes) {
    const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    int n = send(sock_of(socket), reinterpret_cast<const char*>(bytes.data()), want, 0);
    if (n == SOCKET_ERROR) return last_failure();
    // May be less than was asked for, through the cap or a nearly full send buffer; the caller
    // sends the rest.
    return static_cast<std::size_t>(n);
}

Result<std::size_t> receive_from(Socket& socket, std::span<uint8_t> buffer, Endpoint* from) {
    Endpoint e;
    int len = static_cast<int>(e.storage.size());
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    int n = recvfrom(sock_of(socket), reinterpret_cast<char*>(buffer.data()), want, 0,
                     reinterpret_cast<sockaddr*>(e.storage.data()), &len);
    if (n == SOCKET_ERROR) {
        // A datagram longer than the buffer: Windows hands over its beginning and says so.
        if (WSAGetLastError() != WSAEMSGSIZE) return last_failure();
        // `n` holds SOCKET_ERROR at this point, although the buffer is full. For a 700-byte
        // datagram and a 512-byte buffer the result becomes 512, and the other 188 bytes are lost.
        n = want;
    }
    e.length = len;
    if (from) *from = e;
    return static_cast<std::size_t>(n);
}

// Keeps its thread until the datagram is taken or a real error occurs; a full buffer is not passed
// on as WouldBlock.
Result<> send_to(Socket& socket, std::span<const uint8_t> bytes, const Endpoint& to) {
    for (;;) {
        int n = sendto(sock_of(socket), reinterpret_cast<const char*>(bytes.data()),
                       static_cast<int>(bytes.size()), 0, address_of(to), to.length);
        if (n != SOCKET_ERROR) return {};
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) return failure(err);
        // The send buffer is full: wait for room, briefly.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock_of(socket), &set);
        // 10000 microseconds, or 10 ms. The result of select() is not needed, since the next
        // sendto() shows whether there is room.
        timeval slice{0, 10000};
        select(0, nullptr, &set, nullptr, &slice);
    }
}

Result<Wait> wait_ready(const Socket& socket, bool for_write, ReadWake* wake,
                        std::chrono::milliseconds timeout) {
    const SOCKET s = sock_of(socket);
    const HANDLE wake_event = wake ? static_cast<HANDLE>(PortBackend::wake_event(*wake)) : nullptr;
    // A fixed deadline on the steady clock keeps the total time right however often the loop goes
    // round, and changes to the system time do not affect it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return last_failure();
    // Cleans up on each way out of the loop. The socket has to let go of the event before the
    // event is closed, and a selection left on a listener would be inherited by the sockets it
    // accepts.
    struct Release {
        SOCKET s;
        WSAEVENT ev;
        ~Release() {
            WSAEventSelect(s, ev, 0); // the socket stays non-blocking
            WSACloseEvent(ev);
        }
    } release{s, ready};
    for (;;) {
        // Looking at the actual state first means readiness that gave no new event is still found.
        // It also lets the socket win over the wake when both are ready.
        if (ready_now(s, for_write)) return Wait::Ready;
        if (wake_event && WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0) return Wait::Woken;
        // Rounded up, since 0.4 ms left would otherwise become 0 and end the wait too soon.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left <= 0ms) return Wait::TimedOut;
        // A 25 ms wait for writing thus runs as slices of about 10, 10 and 5 ms, with a look at
        // the socket before each.
        if (for_write) left = std::min(left, std::chrono::milliseconds(write_slice));
        // Data, a connection, a hang-up or (for writing) room already there are recorded at
        // once when the events are selected.
        const long events =
            for_write ? (FD_WRITE | FD_CONNECT | FD_CLOSE) : (FD_READ | FD_ACCEPT | FD_CLOSE);
        if (WSAEventSelect(s, ready, events) != 0) return last_failure();
        HANDLE waits[2] = {ready, wake_event};
        // Without a wake the count is 1 and the null second handle is not looked at. If both are
        // signalled the lower index is returned, so the socket comes first here too.
        DWORD w = WaitForMultipleObjects(wake_event ? 2 : 1, waits, FALSE,
                                         static_cast<DWORD>(left.count()));
        // Deselected before the reset: in the other order an event arriving in between would leave
        // `ready` signalled for the next round.
        WSAEventSelect(s, ready, 0);
        WSAResetEvent(ready);
        if (w == WAIT_OBJECT_0 + 1) return Wait::Woken;
        if (w == WAIT_FAILED)
            return PortError{PortErrorKind::Other, base::system_error_text(GetLastError())};
        // Signalled or a slice over: look again.
    }
}

// Winsock codes, and those GetAddrInfoW() returns, are Windows system error codes, so one text
// lookup serves them all.
std::string error_text(int code) {
    return base::system_error_text(static_cast<unsigned long>(code));
}

int timed_out_code() {
    return WSAETIMEDOUT;
}

} // namespace velmora::serial::net
