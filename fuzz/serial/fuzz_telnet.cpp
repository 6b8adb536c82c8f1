// The Telnet decoder on arbitrary streams cut at arbitrary places: it never yields more data
// than it was given, never a subnegotiation past its bound, and data escaped for sending
// always comes back unchanged. Input: one byte giving the cut length, then the stream.
#include "serial/telnet.hpp"

#include <algorithm>
#include <cstdlib>

using namespace velmora::serial::telnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = data[0] % 17 + 1;
    std::span<const uint8_t> stream(data + 1, size - 1);
    Decoder decoder;
    std::vector<uint8_t> out;
    std::vector<Command> commands;
    for (size_t i = 0; i < stream.size(); i += step)
        decoder.feed(stream.subspan(i, std::min(step, stream.size() - i)), out, commands);
    if (out.size() > stream.size()) std::abort();
    for (const auto& c : commands)
        if (auto* sb = std::get_if<Subnegotiation>(&c))
            if (sb->payload.size() > Decoder::max_subnegotiation) std::abort();

    std::vector<uint8_t> escaped;
    append_escaped(escaped, stream);
    Decoder again;
    std::vector<uint8_t> back;
    std::vector<Command> none;
    again.feed(escaped, back, none);
    if (!none.empty() || back.size() != stream.size() ||
        !std::equal(back.begin(), back.end(), stream.begin()))
        std::abort();
    return 0;
}
