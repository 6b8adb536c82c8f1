// The kinds of network port names (port_kind.hpp), one per scheme, so that each says for
// itself whether the line settings apply.
#include "serial/net_name.hpp"
#include "serial/port_net.hpp"

#include <memory>

namespace velmora::serial {

namespace {

class NetPortKind final : public PortKind {
  public:
    NetPortKind(std::string_view id, std::optional<NetScheme> scheme) : id_(id), scheme_(scheme) {}

    std::string_view id() const override { return id_; }
    bool takes(std::string_view name) const override {
        if (!scheme_) return looks_like_network_name(name); // any other scheme
        return network_scheme(name) == scheme_;
    }
    bool line_settings_apply() const override { return scheme_ == NetScheme::Rfc2217; }
    bool line_settings_change_while_open() const override { return scheme_ == NetScheme::Rfc2217; }
    Result<> check_name(std::string_view name) const override {
        auto parsed = parse_network_name(name);
        if (!parsed) return parsed.error();
        return {};
    }
    Result<std::unique_ptr<PortBackend>> open(const std::string& name, const PortSettings& settings,
                                              std::chrono::milliseconds read_timeout,
                                              const CancelToken& cancel) const override {
        auto parsed = parse_network_name(name);
        if (!parsed) return parsed.error();
        return open_network_port(parsed.value(), name, settings, read_timeout, cancel);
    }

  private:
    std::string_view id_;
    std::optional<NetScheme> scheme_;
};

} // namespace

void register_network_port_kinds() {
    // Registered first, so asked last: only names that no scheme below takes.
    register_port_kind(std::make_shared<NetPortKind>("network", std::nullopt));
    register_port_kind(std::make_shared<NetPortKind>("tcp", NetScheme::Tcp));
    register_port_kind(std::make_shared<NetPortKind>("tcp-server", NetScheme::TcpServer));
    register_port_kind(std::make_shared<NetPortKind>("udp", NetScheme::Udp));
    register_port_kind(std::make_shared<NetPortKind>("rfc2217", NetScheme::Rfc2217));
}

} // namespace velmora::serial
