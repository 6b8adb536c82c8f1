// Network peers for tests on loopback: a port the system picks, and Debian's ser2net serving a
// pseudo-terminal (or one end of a socat pair) in raw TCP or telnet(rfc2217) mode. Header-only,
// for the test programs that link the serial library.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "serial/net_connect.hpp"
#include "serial/net_socket.hpp"
#include "test_support.hpp"

namespace velmora::test {

// A socket bound to a port the system picked on 127.0.0.1, kept bound while it lives; `port`
// is set to that port (0 when the system refused).
inline serial::net::Socket bound_socket(serial::net::SocketType type, uint16_t* port) {
    namespace net = serial::net;
    *port = 0;
    if (!net::ensure_started().ok()) return {};
    auto at = net::resolve_numeric("127.0.0.1", 0, type, true);
    if (!at.ok() || at.value().empty()) return {};
    auto s = net::open_socket(at.value().front().family(), type);
    if (!s.ok() || !net::bind_socket(s.value(), at.value().front(), false).ok()) return {};
    auto local = net::local_endpoint(s.value());
    if (!local.ok()) return {};
    const std::string text = net::endpoint_text(local.value());
    *port = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
    return std::move(s.value());
}

// A port on 127.0.0.1 that nothing uses right now (the system picked it and let it go).
inline uint16_t free_port(serial::net::SocketType type = serial::net::SocketType::Stream) {
    uint16_t port = 0;
    bound_socket(type, &port);
    return port;
}

// ser2net serving `device` on a loopback port through `accepter` ("tcp" for raw TCP or
// "telnet(rfc2217),tcp"). The port is picked free by the system and handed over; ser2net is
// started again on another one in the rare case that something took it meanwhile.
class Ser2net {
  public:
    Ser2net(const std::string& accepter, const std::string& device, const TempDir& dir) {
        using namespace std::chrono_literals;
        namespace net = serial::net;
        for (int attempt = 0; attempt < 5 && !child_; ++attempt) {
            port_ = free_port();
            const auto config = dir / ("ser2net-" + std::to_string(port_) + ".yaml");
            write_file(config, "connection: &c1\n"
                               "  accepter: " +
                                   accepter + ",127.0.0.1," + std::to_string(port_) +
                                   "\n"
                                   "  connector: serialdev," +
                                   device + ",115200n81,local\n");
            auto child = std::make_unique<Child>(std::vector<std::string>{
                "ser2net", "-n", "-u", "-c", config.string(), "-P",
                (dir / ("ser2net-" + std::to_string(port_) + ".pid")).string()});
            // Listening once a plain connection is taken (and let go at once).
            if (wait_until(
                    [&] {
                        auto probe =
                            net::connect_tcp("127.0.0.1", port_, {}, net::Clock::now() + 1s);
                        return probe.ok();
                    },
                    5000ms))
                child_ = std::move(child);
        }
    }
    bool running() const { return child_ != nullptr; }
    uint16_t port() const { return port_; }
    std::string name(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }

  private:
    uint16_t port_ = 0;
    std::unique_ptr<Child> child_;
};

// The settings of a terminal as `stty -a -F` prints them.
inline std::string stty(const std::string& device, const TempDir& dir) {
    return run_capture({"stty", "-a", "-F", device}, dir).second;
}

// Whether `word` stands in `stty -a` output on its own, bounded by blanks, line ends or ';'.
inline bool has_word(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
        const size_t end = at + word.size();
        const bool ends =
            end == text.size() || text[end] == ' ' || text[end] == '\n' || text[end] == ';';
        if (starts && ends) return true;
    }
    return false;
}

} // namespace velmora::test
