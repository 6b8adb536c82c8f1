#include "port_contract.hpp"

#include "serial/port_kind.hpp"

#include "test_support.hpp"

#include <array>
#include <thread>

namespace velmora::serial::contract {

using namespace std::chrono_literals;

namespace {

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

std::string read_bytes(Port& port, size_t want, std::chrono::milliseconds limit) {
    std::string got;
    std::array<uint8_t, 4096> buffer{};
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        auto n = port.read(std::span(buffer).first(std::min(buffer.size(), want - got.size())));
        if (n) {
            got.append(buffer.begin(), buffer.begin() + n.value());
            continue;
        }
        if (n.error().kind == PortErrorKind::TimedOut ||
            n.error().kind == PortErrorKind::WouldBlock)
            continue;
        ADD_FAILURE() << "read failed: " << n.error().text;
        break;
    }
    return got;
}

void PortContract::SetUp() {
    peer_ = GetParam().make();
    ASSERT_TRUE(peer_);
    if (peer_->name().empty()) GTEST_SKIP() << "no device for this kind of port";
}

std::optional<Port> PortContract::open(const PortSettings& settings,
                                       std::chrono::milliseconds read_timeout) {
    auto opened = Port::open(peer_->name(), settings, read_timeout);
    if (!opened) {
        ADD_FAILURE() << "cannot open " << peer_->name() << ": " << opened.error().text;
        return std::nullopt;
    }
    return std::move(opened.value());
}

void PortContract::exchange(Port& writer, Port& reader) {
    ASSERT_TRUE(writer.write_all(as_bytes(peer_->request())));
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(read_bytes(reader, peer_->reply().size()), peer_->reply());
}

TEST_P(PortContract, OpensByItsNameAndRefusesSettingsNoPortTakes) {
    {
        auto port = open();
        ASSERT_TRUE(port);
        EXPECT_EQ(port->name(), peer_->name());
    }
    const struct {
        PortSettings settings;
        std::string refusal;
    } cases[] = {
        {{115200, 9, Parity::None, StopBits::One, FlowControl::None}, "数据位无效: 9"},
        {{0, 8, Parity::None, StopBits::One, FlowControl::None}, "波特率无效: 0"},
    };
    const bool settings_apply = port_kind_for(peer_->name())->line_settings_apply();
    for (const auto& c : cases) {
        auto opened = Port::open(peer_->name(), c.settings, 20ms);
        if (!settings_apply) { // they mean nothing to this kind of port
            EXPECT_TRUE(opened) << c.refusal;
            continue;
        }
        ASSERT_FALSE(opened) << c.refusal;
        EXPECT_EQ(opened.error().kind, PortErrorKind::Other);
        EXPECT_EQ(opened.error().text, c.refusal);
    }
    // No refusal keeps the port.
    auto port = open();
    ASSERT_TRUE(port);
    peer_->quiet(*port);
    exchange(*port, *port);
}

TEST_P(PortContract, IsHeldExclusivelyUntilEveryHandleIsClosed) {
    if (!peer_->held_exclusively()) GTEST_SKIP() << "any number of this kind's ports may be open";
    {
        auto first = open();
        ASSERT_TRUE(first);
        auto second = Port::open(peer_->name(), {}, 20ms);
        ASSERT_FALSE(second) << "a held port opened a second time";
        EXPECT_EQ(second.error().kind, PortErrorKind::Other);
        EXPECT_FALSE(second.error().text.empty());
        if (auto busy = peer_->busy_text()) {
            EXPECT_EQ(second.error().text, *busy);
        }

        auto clone = first->clone();
        ASSERT_TRUE(clone) << clone.error().text;
        first.reset();
        EXPECT_FALSE(Port::open(peer_->name(), {}, 20ms)) << "the clone still holds the port";
    }
    // Closed everywhere: free again, and it works.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), peer_->name());
    peer_->quiet(*again);
    exchange(*again, *again);
}

TEST_P(PortContract, AReadOfAQuietPortWaitsForTheTimeOut) {
    auto port = open();
    ASSERT_TRUE(port);
    peer_->quiet(*port);
    std::array<uint8_t, 64> buffer{};
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto n = port->read(buffer);
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(n) << "read " << n.value() << " bytes from a quiet port";
        EXPECT_EQ(n.error().kind, PortErrorKind::TimedOut) << n.error().text;
        EXPECT_FALSE(n.error().text.empty());
        // A read that returned at once would make the worker spin instead of waiting.
        EXPECT_GE(waited, peer_->shortest_wait());
    }
}

// A wake ends a read that finds nothing with an empty success; data that is there wins; a
// cleared wake leaves the read to its time-out; a notification from another thread during
// the wait ends it.
TEST_P(PortContract, AWakeCutsAnEmptyReadShortWithoutHidingData) {
    auto port = open();
    ASSERT_TRUE(port);
    peer_->quiet(*port);
    ReadWake wake;
    std::array<uint8_t, 64> buffer{};

    wake.notify();
    wake.notify(); // any number of notifications is one
    auto woken = port->read(buffer, wake);
    ASSERT_TRUE(woken) << woken.error().text;
    EXPECT_EQ(woken.value(), 0u);

    ASSERT_TRUE(port->write_all(as_bytes(peer_->request())));
    ASSERT_TRUE(port->flush());
    std::this_thread::sleep_for(200ms); // the reply is back
    std::string got;
    while (got.size() < peer_->reply().size()) {
        auto n = port->read(buffer, wake);
        ASSERT_TRUE(n) << n.error().text;
        ASSERT_GT(n.value(), 0u) << "the pending wake hid data that was there";
        got.append(buffer.begin(), buffer.begin() + n.value());
    }
    EXPECT_EQ(got, peer_->reply());

    wake.clear();
    auto quiet = port->read(buffer, wake);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().kind, PortErrorKind::TimedOut);
    port.reset();

    // With a long read time-out only the notification can end this wait with no data.
    auto slow = open({}, 10s);
    ASSERT_TRUE(slow);
    peer_->quiet(*slow);
    std::thread ringer([&] {
        std::this_thread::sleep_for(100ms);
        wake.notify();
    });
    auto cut = slow->read(buffer, wake);
    ringer.join();
    ASSERT_TRUE(cut) << cut.error().text;
    EXPECT_EQ(cut.value(), 0u);
}

TEST_P(PortContract, DiscardDropsWhatWaitsInTheInputBuffer) {
    auto port = open();
    ASSERT_TRUE(port);
    peer_->quiet(*port);
    ASSERT_TRUE(port->write_all(as_bytes(peer_->request())));
    ASSERT_TRUE(port->flush());
    // The first byte shows the reply has come; the rest follows it at once.
    ASSERT_EQ(read_bytes(*port, 1), peer_->reply().substr(0, 1));
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(port->discard_buffers());
    std::array<uint8_t, 256> buffer{};
    auto n = port->read(buffer);
    EXPECT_FALSE(n) << n.value() << " bytes survived the discard";

    // The port goes on working.
    exchange(*port, *port);
}

TEST_P(PortContract, ACloneIsAnIndependentHandleThatOutlivesTheOriginal) {
    auto original = open();
    ASSERT_TRUE(original);
    peer_->quiet(*original);
    auto cloned = original->clone();
    ASSERT_TRUE(cloned) << cloned.error().text;
    Port clone = std::move(cloned.value());
    EXPECT_EQ(clone.name(), original->name());

    // One handle reads on another thread while the other writes.
    std::string got;
    std::thread reader([&] { got = read_bytes(*original, peer_->reply().size()); });
    ASSERT_TRUE(clone.write_all(as_bytes(peer_->request())));
    ASSERT_TRUE(clone.flush());
    reader.join();
    EXPECT_EQ(got, peer_->reply());

    // The port stays open while the clone lives.
    original.reset();
    exchange(clone, clone);
}

TEST_P(TransparentPortContract, CarriesEveryByteValueUnchanged) {
    auto port = open();
    ASSERT_TRUE(port);
    // All 256 values (XON, XOFF, CR, LF, NUL and the terminal's control characters among
    // them: the line is raw), then a block larger than one read buffer.
    std::vector<uint8_t> sent(256);
    for (int i = 0; i < 256; ++i) sent[i] = static_cast<uint8_t>(i);
    auto block = test::random_bytes(10000, 7);
    sent.insert(sent.end(), block.begin(), block.end());

    ASSERT_TRUE(port->write_all(sent)) << "write";
    ASSERT_TRUE(port->flush()) << "flush";
    EXPECT_EQ(read_bytes(*port, sent.size(), 10000ms), std::string(sent.begin(), sent.end()));
}

} // namespace velmora::serial::contract
