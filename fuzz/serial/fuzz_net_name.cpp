// Network port names from arbitrary bytes: parsing never fails other than with a reason, and
// an accepted name, written out again, parses to the same thing.
#include "serial/net_name.hpp"

#include <cstdlib>
#include <string>

using namespace velmora::serial;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_network_name(name);
    if (!parsed) {
        if (parsed.error().text.empty()) std::abort();
        return 0;
    }
    const NetPortName& n = parsed.value();
    if (n.port == 0 || n.host.empty()) std::abort();
    static const char* const prefixes[] = {"tcp://", "tcp-server://", "udp://", "rfc2217://"};
    std::string again = prefixes[static_cast<int>(n.scheme)] + host_port_text(n.host, n.port);
    if (n.local_port) again += "?local=" + std::to_string(*n.local_port);
    auto reparsed = parse_network_name(again);
    if (!reparsed || !(reparsed.value() == n)) std::abort();
    return 0;
}
