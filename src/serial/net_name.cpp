#include "serial/net_name.hpp"

#include <array>
#include <cctype>

namespace velmora::serial {

namespace {

struct SchemeName {
    std::string_view text;
    NetScheme scheme;
};

constexpr std::array<SchemeName, 5> schemes{{
    {"tcp", NetScheme::Tcp},
    {"socket", NetScheme::Tcp},
    {"tcp-server", NetScheme::TcpServer},
    {"udp", NetScheme::Udp},
    {"rfc2217", NetScheme::Rfc2217},
}};

PortError refused(std::string text) {
    return PortError{PortErrorKind::Other, std::move(text)};
}

bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A host name or an IPv4 address: letters, digits, '-', '_' and '.', no empty label.
bool valid_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    bool label_start = true;
    for (char c : host) {
        if (c == '.') {
            if (label_start) return false;
            label_start = true;
            continue;
        }
        if (!is_alnum(c) && c != '-' && c != '_') return false;
        if (label_start && c == '-') return false;
        label_start = false;
    }
    return !label_start || host.back() == '.';
}

// The inside of [...]: hexadecimal groups with ':' (an IPv4 tail may use '.'), optionally a
// zone after '%' (fe80::1%eth0). The system's parser has the last word when it is used.
bool valid_ipv6(std::string_view text) {
    auto zone = text.find('%');
    std::string_view address = text.substr(0, zone);
    if (address.find(':') == std::string_view::npos) return false;
    for (char c : address)
        if (!is_hex(c) && c != ':' && c != '.') return false;
    if (zone != std::string_view::npos) {
        std::string_view id = text.substr(zone + 1);
        if (id.empty()) return false;
        for (char c : id)
            if (!is_alnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

// Decimal digits as a port number from 1 to 65535. `what` names the number in the message.
Result<uint16_t> parse_port(std::string_view digits, std::string_view what) {
    if (digits.empty()) return refused("缺少" + std::string(what));
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return refused(std::string(what) + "无效: " + std::string(digits));
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) break;
    }
    if (value == 0 || value > 65535)
        return refused(std::string(what) + "超出范围 (1-65535): " + std::string(digits));
    return static_cast<uint16_t>(value);
}

// Splits HOST:PORT[junk]; `rest` gets what follows the port's digits.
Result<NetPortName> parse_authority(std::string_view text, std::string_view& rest) {
    NetPortName out;
    if (text.empty()) return refused("缺少主机和端口");
    std::string_view after; // what follows the host
    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return refused("IPv6 地址缺少 \"]\"");
        std::string_view inside = text.substr(1, close - 1);
        if (inside.empty()) return refused("缺少主机");
        if (!valid_ipv6(inside)) return refused("IPv6 地址无效: " + std::string(inside));
        out.host = std::string(inside);
        after = text.substr(close + 1);
    } else {
        auto colon = text.find(':');
        std::string_view host = text.substr(0, colon);
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
            return refused("IPv6 地址须写在方括号中，如 [::1]:端口");
        if (host.empty()) return refused("缺少主机");
        if (!valid_host_name(host)) return refused("主机名无效: " + std::string(host));
        out.host = std::string(host);
        after = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (after.empty() || after.front() != ':') {
        if (after.empty()) return refused("缺少端口");
        return refused("主机后有多余内容: " + std::string(after));
    }
    after.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
    if (digits == 0) {
        if (after.empty()) return refused("缺少端口");
        return refused("端口无效: " + std::string(after));
    }
    auto port = parse_port(after.substr(0, digits), "端口");
    if (!port) return port.error();
    out.port = port.value();
    rest = after.substr(digits);
    return out;
}

// `local=LPORT`, the one parameter a udp name takes.
Result<> parse_udp_query(std::string_view query, NetPortName& name) {
    constexpr std::string_view key = "local=";
    if (query.substr(0, key.size()) != key) {
        auto eq = query.find('=');
        return refused("未知的参数: " + std::string(query.substr(0, eq)));
    }
    auto port = parse_port(query.substr(key.size()), "本地端口");
    if (!port) return port.error();
    name.local_port = port.value();
    return {};
}

} // namespace

bool looks_like_network_name(std::string_view name) {
    auto sep = name.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (char c : name.substr(0, sep))
        if (!is_alnum(c) && c != '-' && c != '+' && c != '.') return false;
    return true;
}

Result<NetPortName> parse_network_name(std::string_view name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return refused("名称含有控制字符");
    }
    auto sep = name.find("://");
    if (!looks_like_network_name(name)) return refused("不是网络端口名称 (应为 协议://主机:端口)");
    const std::string scheme_text = lower(name.substr(0, sep));
    NetPortName out;
    bool known = false;
    for (const auto& s : schemes) {
        if (s.text == scheme_text) {
            out.scheme = s.scheme;
            known = true;
        }
    }
    if (!known)
        return refused("未知的协议: " + std::string(name.substr(0, sep)) +
                       " (可用: tcp, socket, tcp-server, udp, rfc2217)");

    std::string_view rest;
    auto authority = parse_authority(name.substr(sep + 3), rest);
    if (!authority) return authority.error();
    const NetScheme scheme = out.scheme;
    out = std::move(authority.value());
    out.scheme = scheme;

    if (scheme == NetScheme::Udp && !rest.empty() && rest.front() == '?') {
        if (auto query = parse_udp_query(rest.substr(1), out); !query) return query.error();
        rest = {};
    }
    if (!rest.empty()) return refused("端口后有多余内容: " + std::string(rest));
    return out;
}

LineSettingsUse line_settings_use(std::string_view port_name) {
    if (!looks_like_network_name(port_name)) return LineSettingsUse::Device;
    auto parsed = parse_network_name(port_name);
    return parsed && parsed.value().scheme == NetScheme::Rfc2217 ? LineSettingsUse::Remote
                                                                 : LineSettingsUse::None;
}

std::string host_port_text(std::string_view host, uint16_t port) {
    std::string out;
    if (host.find(':') != std::string_view::npos) {
        out += '[';
        out += host;
        out += ']';
    } else {
        out += host;
    }
    out += ':';
    out += std::to_string(port);
    return out;
}

} // namespace velmora::serial
