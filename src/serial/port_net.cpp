// TCP client, TCP server and UDP ports. The RFC 2217 client is in port_rfc2217.cpp.
#include "serial/port_net.hpp"
#include "texts/texts.hpp"

#include "serial/net_connect.hpp"
#include "serial/net_socket.hpp"
#include "serial/port.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora::serial {

using namespace std::chrono_literals;

namespace {

constexpr int udp_receive_buffer = 1 << 20;

PortError no_lines() {
    return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::NetNoLines))};
}

// What the handles of one open network port share.
struct Connection {
    std::string name;
    net::Socket socket;
    net::Socket listener; // tcp-server: keeps listening, so that further clients are turned away
    std::mutex send_mutex;
    std::mutex notice_mutex;
    std::deque<std::string> notices;

    void notice(std::string text) {
        std::lock_guard lock(notice_mutex);
        notices.push_back(std::move(text));
    }
    std::optional<std::string> take_notice() {
        std::lock_guard lock(notice_mutex);
        if (notices.empty()) return std::nullopt;
        auto text = std::move(notices.front());
        notices.pop_front();
        return text;
    }
};

// The handle of a connected TCP port (client, or the server's one client).
class TcpPort final : public PortBackend {
  public:
    TcpPort(std::shared_ptr<Connection> c, int timeout_ms)
        : c_(std::move(c)), timeout_ms_(timeout_ms) {}

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        turn_away_clients();
        if (auto ended =
                net::wait_to_read(c_->socket, wake, std::chrono::milliseconds(timeout_ms_)))
            return *ended;
        auto got = net::receive(c_->socket, buffer);
        if (!got) return got.error();
        if (got.value() == 0)
            return PortError{PortErrorKind::Other,
                             std::string(texts::text(texts::Msg::NetPeerClosed))};
        return got;
    }

    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override {
        std::lock_guard lock(c_->send_mutex);
        std::size_t done = 0;
        auto result = net::send_all(c_->socket, bytes, done, running_);
        if (written) *written = done;
        return result;
    }

    // The system has every byte once write_all() returns; TCP delivers them or the
    // connection fails, which the next read or write reports.
    Result<> flush() override { return {}; }

    // Drops what has arrived and not been read (at most a few buffers' worth, so a flood
    // cannot keep it busy).
    Result<> discard_buffers() override {
        uint8_t sink[4096];
        for (int i = 0; i < 16; ++i) {
            auto got = net::receive(c_->socket, sink);
            if (!got || got.value() == 0) break;
        }
        return {};
    }

    Result<std::unique_ptr<PortBackend>> clone() const override {
        auto copy = std::make_unique<TcpPort>(c_, timeout_ms_);
        copy->running_ = running_;
        return std::unique_ptr<PortBackend>(std::move(copy));
    }

    void stop_waiting_when_cleared(const std::atomic<bool>* running) override {
        running_ = running;
    }
    const std::string& name() const override { return c_->name; }
    Result<> set_dtr(bool) override { return no_lines(); }
    Result<> set_rts(bool) override { return no_lines(); }
    Result<> send_break(std::chrono::milliseconds) override { return no_lines(); }
    Result<ModemLines> modem_lines() override { return no_lines(); }
    OutputLines output_lines() override { return {}; }
    std::optional<std::string> take_notice() override { return c_->take_notice(); }

  private:
    // One client at a time: a server refuses anyone else who connects meanwhile.
    void turn_away_clients() {
        if (!c_->listener.valid()) return;
        for (int i = 0; i < 8; ++i) {
            net::Endpoint peer;
            auto other = net::accept_socket(c_->listener, &peer);
            if (!other) return;
            c_->notice(texts::format(texts::Msg1::NetClientRefused, net::endpoint_text(peer)));
        }
    }

    std::shared_ptr<Connection> c_;
    int timeout_ms_;
    const std::atomic<bool>* running_ = nullptr;
};

// A UDP port: every read is one datagram, every write one datagram to the remote end.
struct Datagrams {
    std::string name;
    net::Socket socket;
    net::Endpoint remote;
    // The rest of a datagram longer than the reader's buffer, handed out by the next reads:
    // split, but never cut short.
    std::mutex mutex;
    std::vector<uint8_t> rest;
    std::size_t rest_start = 0;
    // Senders other than the remote host whose datagrams were ignored, each told once (a few
    // at most, so a stream of forged senders cannot fill the log).
    std::vector<net::Endpoint> ignored;
    std::deque<std::string> notices;
};

constexpr std::size_t max_ignored_told = 8;

// The largest datagram UDP carries.
constexpr std::size_t max_datagram = 65536;

class UdpPort final : public PortBackend {
  public:
    UdpPort(std::shared_ptr<Datagrams> d, int timeout_ms)
        : d_(std::move(d)), timeout_ms_(timeout_ms) {}

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        std::lock_guard lock(d_->mutex);
        if (d_->rest_start < d_->rest.size()) return hand_out(buffer);
        if (auto ended =
                net::wait_to_read(d_->socket, wake, std::chrono::milliseconds(timeout_ms_)))
            return *ended;
        d_->rest.resize(max_datagram);
        d_->rest_start = 0;
        net::Endpoint from;
        auto got = net::receive_from(d_->socket, d_->rest, &from);
        if (!got) {
            d_->rest.clear();
            return got.error();
        }
        d_->rest.resize(got.value());
        // Only the remote host's datagrams belong to this port: anyone else who knows the
        // local port could otherwise put data into the session (its automatic replies, its
        // Modbus answers). Any source port of that host is taken, as devices often answer
        // from another one.
        if (!net::same_address(from, d_->remote)) {
            d_->rest.clear();
            tell_ignored(from);
            return PortError{PortErrorKind::WouldBlock, {}}; // nothing the user reads
        }
        // An empty datagram carries nothing to show; an empty success would read as a wake.
        if (got.value() == 0) return PortError{PortErrorKind::WouldBlock, {}};
        return hand_out(buffer);
    }

    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override {
        auto sent = net::send_to(d_->socket, bytes, d_->remote);
        if (written) *written = sent ? bytes.size() : 0;
        return sent;
    }

    Result<> flush() override { return {}; }

    Result<> discard_buffers() override {
        std::lock_guard lock(d_->mutex);
        d_->rest.clear();
        d_->rest_start = 0;
        uint8_t sink[2048];
        for (int i = 0; i < 64; ++i)
            if (!net::receive_from(d_->socket, sink, nullptr)) break;
        return {};
    }

    Result<std::unique_ptr<PortBackend>> clone() const override {
        return std::unique_ptr<PortBackend>(std::make_unique<UdpPort>(d_, timeout_ms_));
    }

    void stop_waiting_when_cleared(const std::atomic<bool>*) override {}
    const std::string& name() const override { return d_->name; }
    Result<> set_dtr(bool) override { return no_lines(); }
    Result<> set_rts(bool) override { return no_lines(); }
    Result<> send_break(std::chrono::milliseconds) override { return no_lines(); }
    Result<ModemLines> modem_lines() override { return no_lines(); }
    OutputLines output_lines() override { return {}; }
    bool loses_unread_data() const override { return true; }

    std::optional<std::string> take_notice() override {
        std::lock_guard lock(d_->mutex);
        if (d_->notices.empty()) return std::nullopt;
        auto text = std::move(d_->notices.front());
        d_->notices.pop_front();
        return text;
    }

  private:
    void tell_ignored(const net::Endpoint& from) {
        for (const auto& known : d_->ignored)
            if (net::same_address(known, from)) return;
        if (d_->ignored.size() >= max_ignored_told) return;
        d_->ignored.push_back(from);
        d_->notices.push_back(
            texts::format(texts::Msg1::NetDatagramIgnored, net::endpoint_text(from)));
    }

    std::size_t hand_out(std::span<uint8_t> buffer) {
        const std::size_t n = std::min(buffer.size(), d_->rest.size() - d_->rest_start);
        std::copy_n(d_->rest.begin() + static_cast<std::ptrdiff_t>(d_->rest_start), n,
                    buffer.begin());
        d_->rest_start += n;
        return n;
    }

    std::shared_ptr<Datagrams> d_;
    int timeout_ms_;
};

Result<std::unique_ptr<PortBackend>> open_tcp_client(const NetPortName& name,
                                                     const std::string& text, int timeout_ms,
                                                     const CancelToken& cancel) {
    auto socket =
        net::connect_tcp(name.host, name.port, cancel, net::Clock::now() + net::connect_limit);
    if (!socket) return socket.error();
    auto c = std::make_shared<Connection>();
    c->name = text;
    c->socket = std::move(socket.value());
    return std::unique_ptr<PortBackend>(std::make_unique<TcpPort>(std::move(c), timeout_ms));
}

// Listens and waits, as long as it takes, for the first client: its connection is the port's
// opening.
Result<std::unique_ptr<PortBackend>> open_tcp_server(const NetPortName& name,
                                                     const std::string& text, int timeout_ms,
                                                     const CancelToken& cancel) {
    auto listener = net::listen_tcp(name.host, name.port, cancel);
    if (!listener) return listener.error();
    for (;;) {
        auto w = net::wait_or_cancel(listener.value(), false, cancel, net::Clock::now() + 1h);
        if (!w) return w.error();
        if (w.value() != net::Wait::Ready) continue;
        net::Endpoint peer;
        auto client = net::accept_socket(listener.value(), &peer);
        if (!client) {
            if (client.error().kind == PortErrorKind::WouldBlock) continue;
            return client.error();
        }
        auto c = std::make_shared<Connection>();
        c->name = text;
        c->socket = std::move(client.value());
        c->listener = std::move(listener.value());
        c->notice(texts::format(texts::Msg1::NetClientConnected, net::endpoint_text(peer)));
        return std::unique_ptr<PortBackend>(std::make_unique<TcpPort>(std::move(c), timeout_ms));
    }
}

Result<std::unique_ptr<PortBackend>> open_udp(const NetPortName& name, const std::string& text,
                                              int timeout_ms, const CancelToken& cancel) {
    auto remote = net::resolve_host(name.host, name.port, net::SocketType::Datagram, false, cancel,
                                    net::Clock::now() + net::connect_limit);
    if (!remote) return remote.error();
    const net::Endpoint& to = remote.value().front();
    auto socket = net::open_socket(to.family(), net::SocketType::Datagram);
    if (!socket) return socket.error();
    // Received on the local port asked for (or one the system picks), on every address of
    // the remote end's family.
    const uint16_t local = name.local_port.value_or(0);
    auto here =
        net::resolve_numeric(to.ipv6() ? "::" : "0.0.0.0", local, net::SocketType::Datagram, true);
    if (!here) return here.error();
    if (auto bound = net::bind_socket(socket.value(), here.value().front(), false); !bound)
        return PortError{
            PortErrorKind::Other,
            texts::format(texts::Msg2::NetBindFailed, std::to_string(local), bound.error().text)};
    // Room for a burst while the worker is busy elsewhere: what overflows the system's
    // buffer is lost uncounted.
    (void)net::set_receive_buffer(socket.value(), udp_receive_buffer);
    auto d = std::make_shared<Datagrams>();
    d->name = text;
    d->socket = std::move(socket.value());
    d->remote = to;
    return std::unique_ptr<PortBackend>(std::make_unique<UdpPort>(std::move(d), timeout_ms));
}

} // namespace

Result<std::unique_ptr<PortBackend>>
open_network_port(const NetPortName& name, const std::string& text, const PortSettings& settings,
                  std::chrono::milliseconds read_timeout, const CancelToken& cancel) {
    if (auto started = net::ensure_started(); !started) return started.error();
    const int timeout_ms = static_cast<int>(read_timeout.count());
    switch (name.scheme) {
    case NetScheme::Tcp:
        return open_tcp_client(name, text, timeout_ms, cancel);
    case NetScheme::TcpServer:
        return open_tcp_server(name, text, timeout_ms, cancel);
    case NetScheme::Udp:
        return open_udp(name, text, timeout_ms, cancel);
    case NetScheme::Rfc2217:
        return open_rfc2217_port(name, text, settings, read_timeout, cancel);
    }
    return PortError{PortErrorKind::Other, {}}; // every scheme is handled above
}

} // namespace velmora::serial
