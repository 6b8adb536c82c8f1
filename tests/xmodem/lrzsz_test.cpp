// Interoperability with a real XMODEM peer: lrzsz's sx and rx, reached through a
// pseudo-terminal that the engine opens like a serial port.
//
// lrzsz discards its terminal's pending input right after each answer it writes, and both
// directions just before it exits. On a pseudo-terminal, where the other side answers within
// microseconds, that throws away a block that is already on its way, or lrzsz's own last
// ACK, depending on scheduling. So socat sits between the terminal and lrzsz, and lrzsz talks
// over pipes, where those discards do nothing.
#include "fd_link.hpp"

#include "test_support.hpp"

#include <cstdio>
#include <gtest/gtest.h>

namespace velmora::xmodem::test {
namespace {

using Bytes = std::vector<uint8_t>;
using velmora::test::SocatExec;
using velmora::test::TempDir;

// Forwards to a link, keeping every byte read and a short account of the exchange.
class TapLink : public ByteLink {
  public:
    explicit TapLink(ByteLink& inner) : inner_(inner) {}
    Bytes seen;
    std::string log; // shown when a transfer fails

    LinkStatus read(uint8_t* buffer, size_t size, TimePoint deadline) override {
        auto s = inner_.read(buffer, size, deadline);
        if (s.kind == LinkStatus::Ok && s.count > 0) {
            seen.insert(seen.end(), buffer, buffer + s.count);
            note("in ", buffer, s.count);
        } else if (s.kind == LinkStatus::Failed) {
            log += "read failed: " + s.error + "\n";
        }
        return s;
    }
    LinkStatus write(const uint8_t* data, size_t size) override {
        note("out", data, size);
        return inner_.write(data, size);
    }
    LinkStatus flush() override { return inner_.flush(); }
    TimePoint now() override { return inner_.now(); }

  private:
    void note(const char* dir, const uint8_t* data, size_t size) {
        if (log.size() > 20000) return;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now() - start_).count();
        char line[64];
        std::snprintf(line, sizeof line, "%10.3f ms %s %4zu:", static_cast<double>(us) / 1000.0,
                      dir, size);
        log += line;
        for (size_t i = 0; i < size && i < 4; ++i) {
            std::snprintf(line, sizeof line, " %02X", data[i]);
            log += line;
        }
        log += "\n";
    }
    ByteLink& inner_;
    TimePoint start_ = inner_.now();
};

// `size` random bytes that hold every control byte of the protocol.
Bytes test_file(size_t size) {
    Bytes data = velmora::test::random_bytes(size, static_cast<uint32_t>(size) + 1);
    const uint8_t controls[] = {SOH, STX, EOT, ACK, NAK, CAN, CAN, FILL, CRC_REQUEST};
    for (size_t i = 0; i < std::size(controls) && i < size; ++i)
        data[(i * 131 + 5) % size] = controls[i];
    return data;
}

Bytes padded(const Bytes& data, size_t block) {
    Bytes p = data;
    p.resize((data.size() + block - 1) / block * block, FILL);
    return p;
}

std::string as_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

const size_t sizes[] = {0, 1, 127, 128, 129, 300, 1500, 200 * 1024};

// Our sender against `rx` with `options`; `handshake` is the byte rx must open with.
void send_to_rx(const std::vector<std::string>& options, uint8_t handshake) {
    for (size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        TempDir dir;
        std::vector<std::string> command{"rx", "-q"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back("out.bin");
        SocatExec peer(dir / "tty", command, dir.path());
        FdLink port(peer.path());
        ASSERT_TRUE(port.is_open());
        TapLink link(port);
        std::atomic<bool> cancel{false};

        const Bytes data = test_file(size);
        std::vector<uint64_t> done;
        auto r = xmodem_send(link, data, cancel, [&](uint64_t d, uint64_t total) {
            EXPECT_EQ(total, size);
            done.push_back(d);
        });
        ASSERT_TRUE(r.ok()) << r.error().text() << "\n" << link.log;
        EXPECT_EQ(r.value(), size);
        ASSERT_FALSE(link.seen.empty());
        EXPECT_EQ(link.seen[0], handshake);
        EXPECT_EQ(done.size(), (size + 127) / 128);
        EXPECT_EQ(peer.wait(), 0);
        // rx keeps every block whole, fill included; an empty send leaves an empty file.
        EXPECT_TRUE(std::filesystem::exists(dir / "out.bin"));
        EXPECT_EQ(velmora::test::read_file(dir / "out.bin"), as_string(padded(data, 128)));
    }
}

// `sx` with `options` against our receiver; `block` is the block size sx uses.
void receive_from_sx(const std::vector<std::string>& options, size_t block) {
    for (size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        TempDir dir;
        const Bytes data = test_file(size);
        velmora::test::write_file(dir / "in.bin", as_string(data));
        std::vector<std::string> command{"sx", "-q"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back("in.bin");
        SocatExec peer(dir / "tty", command, dir.path());
        FdLink port(peer.path());
        ASSERT_TRUE(port.is_open());
        TapLink link(port);
        std::atomic<bool> cancel{false};

        std::vector<uint64_t> done;
        auto r = xmodem_receive(link, cancel, [&](uint64_t d, uint64_t total) {
            EXPECT_EQ(total, 0u);
            done.push_back(d);
        });
        ASSERT_TRUE(r.ok()) << r.error().text() << "\n" << link.log;
        EXPECT_EQ(peer.wait(), 0);
        const Bytes& got = r.value();
        // sx fills up to a whole 128-byte block also with 1K blocks: it changes to 128-byte
        // blocks for a rest of less than 1K.
        EXPECT_EQ(got, padded(data, 128));
        if (size >= block) {
            ASSERT_FALSE(link.seen.empty());
            EXPECT_EQ(link.seen[0], block == 128 ? SOH : STX);
        }
        EXPECT_EQ(done.empty() ? 0 : done.back(), got.size());
    }
}

TEST(XmodemLrzsz, OurSenderToRxWithCrc) {
    send_to_rx({"-c"}, CRC_REQUEST);
}
TEST(XmodemLrzsz, OurSenderToRxWithChecksum) {
    send_to_rx({}, NAK);
}
TEST(XmodemLrzsz, SxWith128ByteBlocksToOurReceiver) {
    receive_from_sx({}, 128);
}
TEST(XmodemLrzsz, SxWith1KBlocksToOurReceiver) {
    receive_from_sx({"-k"}, 1024);
}

} // namespace
} // namespace velmora::xmodem::test
