// The receiver fed by a fuzzed sender: the input is everything the sender puts on the line.
#include "fuzz_link.hpp"

using namespace velmora::xmodem;
using velmora::xmodem::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzLink link(data, size);
    std::atomic<bool> cancel{false};
    uint64_t last = 0;
    const auto start = link.now();
    auto r = xmodem_receive(link, cancel, [&](uint64_t done, uint64_t total) {
        // Each report adds one whole block.
        check(total == 0);
        check(done == last + 128 || done == last + 1024);
        last = done;
    });

    // The C goes out first, alone; after it only single ACKs and NAKs, and CAN CAN.
    check(!link.writes.empty() && link.writes[0] == std::vector<uint8_t>{CRC_REQUEST});
    for (size_t i = 1; i < link.writes.size(); ++i) {
        const auto& w = link.writes[i];
        check(w == std::vector<uint8_t>{ACK} || w == std::vector<uint8_t>{NAK} ||
              w == std::vector<uint8_t>{CAN, CAN});
    }
    check(link.now() - start <= std::chrono::seconds(60) + std::chrono::milliseconds(50));
    if (r.ok()) {
        check(r.value().size() == last);
        check(r.value().size() <= link.consumed());
    } else {
        check(r.error().kind() != XmodemError::Io);
    }
    return 0;
}
