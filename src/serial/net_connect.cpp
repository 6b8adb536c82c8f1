/*
 * Opens TCP sockets for connecting and listening, and carries out the waits of reads and writes on
 * an open socket. Both ways of opening first resolve the host, then try its addresses in order;
 * the first that works is returned, and if none does, the reason of the last one goes into the
 * failure text. Waits during opening run in loops that look at the cancel flag and the time left
 * on every round, so a leftover notification costs one more round and ends nothing.
 */
#include "serial/net_connect.hpp"
#include "texts/texts.hpp"

#include "serial/net_name.hpp"
#include "serial/port.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace velmora::serial::net {

using namespace std::chrono_literals;

namespace {

PortError failed(texts::Msg2 message, std::string_view a, std::string_view b) {
    return PortError{PortErrorKind::Other, texts::format(message, a, b)};
}

// The kind alone marks a cancel; the text stays empty.
PortError cancelled() {
    return PortError{PortErrorKind::Cancelled, {}};
}

// Rounds up, so 0.3 ms left still counts as 1 ms and zero comes only once the deadline is reached.
// Rounding down would report a timeout too early. A past deadline also gives zero, not a negative
// wait.
std::chrono::milliseconds until(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, 0ms);
}

// A lookup on its own thread. The thread owns a share of it, so a caller that gives up
// leaves it to finish (or hang in the name service) alone.
struct Lookup {
    // Guards `result`, which the lookup thread writes and the waiting caller reads.
    std::mutex mutex;
    std::optional<Result<std::vector<Endpoint>>> result;
    ReadWake done;
};

} // namespace

Result<Wait> wait_or_cancel(const Socket& socket, bool for_write, const CancelToken& cancel,
                            Clock::time_point deadline) {
    for (;;) {
        if (cancel.cancelled()) return cancelled();
        auto left = until(deadline);
        if (left == 0ms) return Wait::TimedOut;
        auto w = wait_ready(socket, for_write, cancel.wake(), left);
        if (!w) return w.error();
        if (w.value() != Wait::Woken) return w.value();
        // Rung without a cancel (a notification left from an earlier one): let it pass. The
        // flag is looked at again after the clear, so a cancel that rang just before it is
        // not missed.
        cancel.wake()->clear();
    }
}

Result<std::vector<Endpoint>> resolve_host(const std::string& host, uint16_t port, SocketType type,
                                           bool passive, const CancelToken& cancel,
                                           Clock::time_point deadline) {
    if (auto started = ensure_started(); !started) return started.error();
    // An empty list without an error means the host is not a numeric address, so it has to be
    // looked up by name.
    auto numeric = resolve_numeric(host, port, type, passive);
    if (!numeric) return numeric.error();
    if (!numeric.value().empty()) return numeric;

    auto lookup = std::make_shared<Lookup>();
    try {
        // Everything is captured by value: the thread may outlive this call, and references to the
        // caller's strings would then dangle.
        std::thread([lookup, host, port, type, passive] {
            auto found = resolve_blocking(host, port, type, passive);
            {
                std::lock_guard lock(lookup->mutex);
                lookup->result = std::move(found);
            }
            // Notified only after the result is stored, so a caller woken by it finds the result
            // on its next round.
            lookup->done.notify();
        }).detach();
    } catch (const std::system_error&) {
        // No lock is needed, as no other thread got hold of the lookup. The loop below finds the
        // result on its first round.
        lookup->result = resolve_blocking(host, port, type, passive); // no thread: wait here
    }
    // The result is looked at before the cancel flag and the deadline, so an answer that is
    // already there is still used when time has just run out.
    for (;;) {
        {
            std::lock_guard lock(lookup->mutex);
            if (lookup->result) {
                auto found = std::move(*lookup->result);
                if (!found) return failed(texts::Msg2::NetResolveFailed, host, found.error().text);
                if (found.value().empty())
                    return failed(texts::Msg2::NetResolveFailed, host,
                                  texts::text(texts::Msg::NetNoAddress));
                return found;
            }
        }
        if (cancel.cancelled()) return cancelled();
        auto left = until(deadline);
        if (left == 0ms)
            return PortError{PortErrorKind::Other,
                             texts::format(texts::Msg1::NetResolveTimedOut, host)};
        // A ring of the cancel's wake is cleared first and the flag tested on the next round; the
        // other order could wipe out a cancel that arrives in between.
        if (PortBackend::wait_for_wakes(lookup->done, cancel.wake(), left) == 2)
            cancel.wake()->clear();
    }
}

// All addresses share the one deadline. An address that fails lets the next one have its turn, but
// a timeout, a cancel or a failed wait ends the whole attempt, since no time is left or wanted for
// another. The address list is never empty here, so a loop that runs out has set `last_reason`.
Result<Socket> connect_tcp(const std::string& host, uint16_t port, const CancelToken& cancel,
                           Clock::time_point deadline) {
    auto addresses = resolve_host(host, port, SocketType::Stream, false, cancel, deadline);
    if (!addresses) return addresses.error();
    const std::string where = host_port_text(host, port);
    std::string last_reason;
    for (const Endpoint& to : addresses.value()) {
        auto socket = open_socket(to.family(), SocketType::Stream);
        if (!socket) {
            last_reason = socket.error().text;
            continue;
        }
        auto started = start_connect(socket.value(), to);
        // WouldBlock means the connect is under way, so it is waited for below; any other failure
        // rules this address out.
        if (!started && started.error().kind != PortErrorKind::WouldBlock) {
            last_reason = started.error().text;
            continue;
        }
        if (started) return std::move(socket.value());
        auto waited = wait_or_cancel(socket.value(), true, cancel, deadline);
        if (!waited) return waited.error();
        if (waited.value() == Wait::TimedOut)
            return failed(texts::Msg2::NetConnectTimedOut, where, error_text(timed_out_code()));
        // A socket also becomes writable when its connect has failed, so the outcome has to be
        // asked for before the socket is handed out.
        auto outcome = connect_outcome(socket.value());
        if (outcome) return std::move(socket.value());
        last_reason = outcome.error().text;
    }
    return failed(texts::Msg2::NetConnectFailed, where, last_reason);
}

Result<Socket> listen_tcp(const std::string& host, uint16_t port, const CancelToken& cancel) {
    // The limit covers only the lookup of the address; binding and listening do not wait.
    auto addresses =
        resolve_host(host, port, SocketType::Stream, true, cancel, Clock::now() + connect_limit);
    if (!addresses) return addresses.error();
    const std::string where = host_port_text(host, port);
    std::string last_reason;
    for (const Endpoint& at : addresses.value()) {
        auto socket = open_socket(at.family(), SocketType::Stream);
        if (!socket) {
            last_reason = socket.error().text;
            continue;
        }
        auto bound = bind_socket(socket.value(), at, true);
        // Reuses `bound`, so that `last_reason` gets the failure of whichever of the two steps
        // went wrong.
        if (bound) bound = listen_socket(socket.value());
        if (bound) return std::move(socket.value());
        last_reason = bound.error().text;
    }
    return failed(texts::Msg2::NetListenFailed, where, last_reason);
}

std::optional<Result<std::size_t>> wait_to_read(const Socket& socket, ReadWake* wake,
                                                std::chrono::milliseconds limit) {
    auto w = wait_ready(socket, false, wake, limit);
    if (!w) return w.error();
    if (w.value() == Wait::TimedOut)
        return PortError{PortErrorKind::TimedOut, error_text(timed_out_code())};
    if (w.value() == Wait::Woken) {
        // Takes the notification in, so that it does not end the next wait as well.
        PortBackend::drain_wake(*wake);
        return std::size_t{0};
    }
    return std::nullopt;
}

// `done` grows with each piece sent, so after a failure the caller still knows how many bytes
// went. With nothing left to send it succeeds without touching the socket.
Result<> send_all(Socket& socket, std::span<const uint8_t> bytes, std::size_t& done,
                  const std::atomic<bool>* running) {
    while (done < bytes.size()) {
        auto sent = send_some(socket, bytes.subspan(done));
        if (sent) {
            done += sent.value();
            continue;
        }
        if (sent.error().kind != PortErrorKind::WouldBlock) return sent.error();
        // Looked at only when the buffer is full; while the system keeps taking bytes, the flag is
        // not read.
        if (running && !running->load())
            return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::Stopped))};
        // No wake rings here, so the 10 ms bound how long a cleared `running` can go unnoticed.
        // Running out of time is no failure: the loop just tries to send again.
        auto w = wait_ready(socket, true, nullptr, running ? 10ms : 1000ms);
        if (!w) return w.error();
    }
    return {};
}

} // namespace velmora::serial::net
