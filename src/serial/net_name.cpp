#include "serial/net_name.hpp"
#include "texts/texts.hpp"

#include <array>
#include <cctype>

namespace velmora::serial {

namespace {

struct SchemeName {
    std::string_view text;
    NetScheme scheme;
};

// Entries must be in lower case, because names are lowered before they are compared. Two texts may
// share a scheme: "socket" means the same as "tcp".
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
    // The cast matters: a char above 0x7F can be negative, which the <cctype> functions do not
    // accept.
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
    // True at the start and after each dot, where another dot would make an empty label and '-' is
    // not allowed: "a..b", ".a" and "a.-b" are refused.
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
    // One trailing dot is accepted, as in "host.".
    return !label_start || host.back() == '.';
}

// The inside of [...]: hexadecimal groups with ':' (an IPv4 tail may use '.'), optionally a
// zone after '%' (fe80::1%eth0). The system's parser has the last word when it is used.
bool valid_ipv6(std::string_view text) {
    auto zone = text.find('%');
    std::string_view address = text.substr(0, zone);
    // A colon is required, so an IPv4 address in brackets is refused.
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

PortError refused(texts::Msg message) {
    return refused(std::string(texts::text(message)));
}

PortError refused(texts::Msg1 message, std::string_view what) {
    return refused(texts::format(message, what));
}

// Decimal digits as a port number from 1 to 65535; `local`: the local port of a udp name.
Result<uint16_t> parse_port(std::string_view digits, bool local) {
    using texts::Msg1;
    if (digits.empty())
        return refused(local ? texts::Msg::NetMissingLocalPort : texts::Msg::NetMissingPort);
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return refused(local ? Msg1::NetLocalPortInvalid : Msg1::NetPortInvalid, digits);
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Stops before the value can overflow, however many digits follow: at most 65535 * 10 + 9
        // is ever computed. "70000" stops at 70000 and is reported as out of range. Leading zeros
        // do no harm: "0080" gives 80.
        if (value > 65535) break;
    }
    if (value == 0 || value > 65535)
        return refused(local ? Msg1::NetLocalPortOutOfRange : Msg1::NetPortOutOfRange, digits);
    return static_cast<uint16_t>(value);
}

// Splits HOST:PORT[junk]; `rest` gets what follows the port's digits.
Result<NetPortName> parse_authority(std::string_view text, std::string_view& rest) {
    // For "[::1]:80/x" the host is "::1" without its brackets, `after` is ":80/x", the port 80 and
    // `rest` "/x". `rest` is set only on success and points into `text`.
    NetPortName out;
    if (text.empty()) return refused(texts::Msg::NetMissingHostAndPort);
    std::string_view after; // what follows the host
    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return refused(texts::Msg::NetIpv6Unclosed);
        std::string_view inside = text.substr(1, close - 1);
        if (inside.empty()) return refused(texts::Msg::NetMissingHost);
        if (!valid_ipv6(inside)) return refused(texts::Msg1::NetIpv6Invalid, inside);
        out.host = std::string(inside);
        after = text.substr(close + 1);
    } else {
        auto colon = text.find(':');
        std::string_view host = text.substr(0, colon);
        // With two colons and no brackets, as in "fe80::1:80", nobody can tell where the address
        // ends and the port begins, so the user is asked for brackets.
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
            return refused(texts::Msg::NetIpv6NeedsBrackets);
        if (host.empty()) return refused(texts::Msg::NetMissingHost);
        if (!valid_host_name(host)) return refused(texts::Msg1::NetHostInvalid, host);
        out.host = std::string(host);
        // Without a colon `after` stays empty, which is reported below as a missing port.
        after = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (after.empty() || after.front() != ':') {
        if (after.empty()) return refused(texts::Msg::NetMissingPort);
        return refused(texts::Msg1::NetJunkAfterHost, after);
    }
    after.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
    if (digits == 0) {
        if (after.empty()) return refused(texts::Msg::NetMissingPort);
        return refused(texts::Msg1::NetPortInvalid, after);
    }
    // Only digits get here, at least one, so only the range can still be wrong.
    auto port = parse_port(after.substr(0, digits), false);
    if (!port) return port.error();
    out.port = port.value();
    rest = after.substr(digits);
    return out;
}

// `local=LPORT`, the one parameter a udp name takes.
Result<> parse_udp_query(std::string_view query, NetPortName& name) {
    constexpr std::string_view key = "local=";
    // The key must match exactly, in lower case. Otherwise the text before '=' is named in the
    // message: "x=1" reports "x".
    if (query.substr(0, key.size()) != key) {
        auto eq = query.find('=');
        return refused(texts::Msg1::NetUnknownParameter, query.substr(0, eq));
    }
    // Takes everything after the key, so a second parameter, as in "local=5000&x=1", fails as an
    // invalid port.
    auto port = parse_port(query.substr(key.size()), true);
    if (!port) return port.error();
    name.local_port = port.value();
    return {};
}

} // namespace

bool looks_like_network_name(std::string_view name) {
    // At least one character must stand before "://", and only letters, digits, '-', '+' and '.'
    // may. Whether the scheme is known is not asked here.
    auto sep = name.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (char c : name.substr(0, sep))
        if (!is_alnum(c) && c != '-' && c != '+' && c != '.') return false;
    return true;
}

std::optional<NetScheme> network_scheme(std::string_view name) {
    if (!looks_like_network_name(name)) return std::nullopt;
    const std::string scheme_text = lower(name.substr(0, name.find("://")));
    for (const auto& s : schemes)
        if (s.text == scheme_text) return s.scheme;
    return std::nullopt;
}

Result<NetPortName> parse_network_name(std::string_view name) {
    // Comes first, so that no later message can quote a control character from the name.
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return refused(texts::Msg::NetNameControlCharacter);
    }
    auto sep = name.find("://");
    if (!looks_like_network_name(name)) return refused(texts::Msg::NetNameForm);
    NetPortName out;
    const auto known = network_scheme(name);
    if (known) out.scheme = *known;
    if (!known) return refused(texts::Msg1::NetUnknownScheme, name.substr(0, sep));

    std::string_view rest;
    auto authority = parse_authority(name.substr(sep + 3), rest);
    if (!authority) return authority.error();
    // Kept aside because the next assignment replaces the whole of `out`, scheme included.
    const NetScheme scheme = out.scheme;
    out = std::move(authority.value());
    out.scheme = scheme;

    if (scheme == NetScheme::Udp && !rest.empty() && rest.front() == '?') {
        if (auto query = parse_udp_query(rest.substr(1), out); !query) return query.error();
        rest = {};
    }
    if (!rest.empty()) return refused(texts::Msg1::NetJunkAfterPort, rest);
    return out;
}

std::string host_port_text(std::string_view host, uint16_t port) {
    std::string out;
    // A colon in the host means IPv6, which gets back the brackets that parsing removed: "::1" and
    // 80 give "[::1]:80".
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
