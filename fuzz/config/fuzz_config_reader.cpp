// Feeds arbitrary text to the configuration reader. Nothing may crash, and whatever it
// accepts must survive a write and a second read unchanged.

#include "base/utf8.hpp"
#include "config/json_io.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_config_reader: %s: %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool utf8 = velmora::base::is_valid_utf8(text);

    const ReadResult first = read_config(text);
    if (!first.ok()) {
        if (first.reason.empty()) fail("rejected without a reason", text);
        return 0;
    }
    // JSON outside strings is ASCII and the parser checks strings, so accepted text is UTF-8.
    if (!utf8) fail("accepted text that is not UTF-8", text);

    const std::string written = write_config(*first.config);
    if (!velmora::base::is_valid_utf8(written)) fail("wrote text that is not UTF-8", written);
    const ReadResult second = read_config(written);
    if (!second.ok()) fail("own output rejected", second.reason);
    if (!(*second.config == *first.config)) fail("round trip changed the configuration", written);
    if (write_config(*second.config) != written) fail("second write differs", written);
    return 0;
}
