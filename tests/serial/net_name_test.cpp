// Network port names: what each accepted form means, and the reason each malformed one gets.
#include "serial/net_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::serial {
namespace {

// One name and the parts it must split into. The host is expected without its brackets, and local
// stays empty unless the name carries ?local=.
struct Accepted {
    std::string name;
    NetScheme scheme;
    std::string host;
    uint16_t port;
    std::optional<uint16_t> local = std::nullopt;
};

TEST(NetName, AcceptedNamesTable) {
    const Accepted cases[] = {
        {"tcp://192.168.1.7:4001", NetScheme::Tcp, "192.168.1.7", 4001},
        {"socket://127.0.0.1:23", NetScheme::Tcp, "127.0.0.1", 23},
        {"TCP://device.local:65535", NetScheme::Tcp, "device.local", 65535},
        {"tcp://my_dtu-01:1", NetScheme::Tcp, "my_dtu-01", 1},
        {"tcp://[::1]:502", NetScheme::Tcp, "::1", 502},
        {"tcp://[fe80::1%eth0]:7000", NetScheme::Tcp, "fe80::1%eth0", 7000},
        {"tcp://[::ffff:10.0.0.1]:80", NetScheme::Tcp, "::ffff:10.0.0.1", 80},
        {"tcp-server://0.0.0.0:9000", NetScheme::TcpServer, "0.0.0.0", 9000},
        {"tcp-server://[::]:9000", NetScheme::TcpServer, "::", 9000},
        {"udp://10.1.2.3:5000", NetScheme::Udp, "10.1.2.3", 5000},
        {"udp://10.1.2.3:5000?local=6000", NetScheme::Udp, "10.1.2.3", 5000, 6000},
        {"rfc2217://localhost:2217", NetScheme::Rfc2217, "localhost", 2217},
        {"Rfc2217://[::1]:00023", NetScheme::Rfc2217, "::1", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(looks_like_network_name(c.name));
        auto parsed = parse_network_name(c.name);
        // Stops here on a refusal, because the value read below exists only when parsing
        // succeeded.
        ASSERT_TRUE(parsed.ok()) << parsed.error().text;
        // The whole struct is compared, so a local port turning up in a name that gave none fails
        // too.
        EXPECT_EQ(parsed.value(), (NetPortName{c.scheme, c.host, c.port, c.local}));
    }
}

struct Refused {
    std::string name;
    std::string reason; // the whole error text
};

// Where several reasons could fit, the row fixes which one wins. A trailing newline is reported as
// a control character, but a trailing space as extra content after the port. Twenty nines are
// still digits, so they are out of range rather than invalid, even though they overflow 64 bits.
// The row with the NUL passes its length, 14, because a plain literal would end at the NUL and
// leave a valid name.
TEST(NetName, MalformedNamesAreRefusedWithTheirReason) {
    const Refused cases[] = {
        {"tcp://", "缺少主机和端口"},
        {"tcp://host", "缺少端口"},
        {"tcp://host:", "缺少端口"},
        {"tcp://:4001", "缺少主机"},
        {"tcp://[]:4001", "缺少主机"},
        {"tcp://host:0", "端口超出范围 (1-65535): 0"},
        {"tcp://host:65536", "端口超出范围 (1-65535): 65536"},
        {"tcp://host:99999999999999999999", "端口超出范围 (1-65535): 99999999999999999999"},
        {"tcp://host:http", "端口无效: http"},
        {"tcp://host:80/path", "端口后有多余内容: /path"},
        {"tcp://host:80 ", "端口后有多余内容:  "},
        {"tcp://host:80?local=5", "端口后有多余内容: ?local=5"},
        {"tcp://ho st:80", "主机名无效: ho st"},
        {"tcp://-host:80", "主机名无效: -host"},
        {"tcp://a..b:80", "主机名无效: a..b"},
        {"tcp://主机:80", "主机名无效: 主机"},
        {"tcp://::1:80", "IPv6 地址须写在方括号中，如 [::1]:端口"},
        {"tcp://[::1:80", "IPv6 地址缺少 \"]\""},
        {"tcp://[::1]80", "主机后有多余内容: 80"},
        {"tcp://[1.2.3.4]:80", "IPv6 地址无效: 1.2.3.4"},
        {"tcp://[::g]:80", "IPv6 地址无效: ::g"},
        {"udp://host:5000?local=", "缺少本地端口"},
        {"udp://host:5000?local=70000", "本地端口超出范围 (1-65535): 70000"},
        {"udp://host:5000?local=x1", "本地端口无效: x1"},
        {"udp://host:5000?remote=1", "未知的参数: remote"},
        {"udp://host:5000?local=1&x=2", "本地端口无效: 1&x=2"},
        {"ftp://host:21", "未知的协议: ftp (可用: tcp, socket, tcp-server, udp, rfc2217)"},
        {std::string("tcp://host:80\0", 14), "名称含有控制字符"},
        {"tcp://ho\tst:80", "名称含有控制字符"},
        {"tcp://host:80\x7f", "名称含有控制字符"},
        {"tcp://host:80\n", "名称含有控制字符"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the control characters, so a failing row stays readable in the
        // output.
        SCOPED_TRACE(testing::PrintToString(c.name));
        auto parsed = parse_network_name(c.name);
        ASSERT_FALSE(parsed.ok()) << "accepted as host " << parsed.value().host;
        EXPECT_EQ(parsed.error().kind, PortErrorKind::Other);
        EXPECT_EQ(parsed.error().text, c.reason);
    }
}

// Device paths and Windows port names never count as network names, so they still reach the
// serial devices; anything written as SCHEME:// does, so an unknown scheme gets its reason
// instead of "no such file".
TEST(NetName, OnlySchemeNamesCountAsNetworkNames) {
    for (std::string name : {"/dev/ttyUSB0", "COM3", "\\\\.\\COM12", "sim:demo", "~/ttyV0",
                             "/tmp/a://b", "://host:1", ""})
        EXPECT_FALSE(looks_like_network_name(name)) << name;
    for (std::string name : {"ftp://x", "tcp://", "x-y+z.w://"})
        EXPECT_TRUE(looks_like_network_name(name)) << name;
}

// Without brackets, the colon before the port could not be told from those inside an IPv6 address.
// The parser takes the brackets off, and this puts them back.
TEST(NetName, HostPortTextBracketsIpv6) {
    EXPECT_EQ(host_port_text("127.0.0.1", 80), "127.0.0.1:80");
    EXPECT_EQ(host_port_text("::1", 502), "[::1]:502");
    EXPECT_EQ(host_port_text("example.org", 1), "example.org:1");
}

} // namespace
} // namespace velmora::serial
