// XMODEM transfers run by the worker on a real pseudo-terminal: against lrzsz's rx and sx
// (through pipes the test relays, so lrzsz's discards of terminal input do nothing), against
// a sender the test plays itself, and against a silent peer with a transfer clock the test
// moves on.
#include "serial/worker.hpp"
#include "xmodem/xmodem.hpp"

#include "test_support.hpp"
#include "worker_events.hpp"

#include <gtest/gtest.h>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::PipePeer;
using test::PtyPair;
using test::TempDir;
using test::wait_until;

std::string as_string(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

std::string hex_tail(const std::string& s) {
    std::string out;
    char b[4];
    for (size_t i = s.size() > 12 ? s.size() - 12 : 0; i < s.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<uint8_t>(s[i]));
        out += b;
    }
    return out;
}

class WorkerXmodem : public WorkerEvents {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::have_program("rx") && test::have_program("sx")) << "lrzsz is missing";
        auto skip = skip_;
        link_ = start_worker(WorkerOptions{[skip] {
                                               return std::chrono::steady_clock::now() +
                                                      std::chrono::seconds(skip->load());
                                           },
                                           {}});
    }
    // The worker ends before the pseudo-terminal and the folder go.
    void TearDown() override { link_.stop(); }
    void open_port() {
        link_.send(OpenCommand{pty_.port_path(), 115200, 8, Parity::None, StopBits::One,
                               FlowControl::None});
        ASSERT_TRUE(wait_for<OpenedEvent>()) << errors();
    }

    template <class E> bool wait_for(std::chrono::milliseconds limit = 10000ms) {
        return wait_until(
            [&] {
                drain();
                return last<E>() != nullptr;
            },
            limit);
    }
    template <class E> size_t index_of() const {
        for (size_t i = 0; i < events_.size(); ++i)
            if (std::holds_alternative<E>(events_[i])) return i;
        return events_.size();
    }
    // The bytes the worker said it wrote for the transfers (WrittenEvent), and whether each
    // such event came before the transfer's end.
    uint64_t written() const {
        uint64_t n = 0;
        for (auto& e : events_)
            if (auto* w = std::get_if<WrittenEvent>(&e)) n += w->bytes;
        return n;
    }
    bool written_before_the_end() const {
        const size_t end = index_of<TransferFinishedEvent>();
        for (size_t i = end; i < events_.size(); ++i)
            if (std::holds_alternative<WrittenEvent>(events_[i])) return false;
        return end < events_.size();
    }
    std::vector<std::pair<uint64_t, uint64_t>> progress() const {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (auto& e : events_)
            if (auto* p = std::get_if<ProgressEvent>(&e)) out.emplace_back(p->done, p->total);
        return out;
    }

    // Carries bytes between the port and `peer` until the transfer has finished, the peer has
    // ended and a moment has passed for what the worker does next; everything the worker
    // wrote to the port, in order.
    // The peer's first bytes (rx's handshake) must not reach the port before the worker has
    // taken the command, or its read loop takes them as data: a command waits at most one
    // read of the port.
    std::string relay_until_finished(PipePeer& peer) {
        std::this_thread::sleep_for(200ms);
        std::string wire;
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        std::optional<std::chrono::steady_clock::time_point> ended;
        while (std::chrono::steady_clock::now() < give_up) {
            wire += test::relay(pty_, peer);
            drain();
            if (!ended && last<TransferFinishedEvent>() && !peer.running())
                ended = std::chrono::steady_clock::now();
            if (ended && std::chrono::steady_clock::now() - *ended > 300ms) break;
        }
        return wire;
    }

    std::shared_ptr<std::atomic<int64_t>> skip_ = std::make_shared<std::atomic<int64_t>>(0);
    PtyPair pty_;
    TempDir dir_;
};

TEST_F(WorkerXmodem, SendToRxThenTheQueuedWrite) {
    open_port();
    const std::vector<uint8_t> data = test::random_bytes(200, 7);
    PipePeer rx({"rx", "-q", "-c", "out.bin"}, dir_.path());

    link_.send(XmodemSendCommand{data, std::make_shared<std::atomic<bool>>(false)});
    link_.send(WriteCommand{{'a', 'f', 't', 'e', 'r'}}); // waits for the transfer
    std::string wire = relay_until_finished(rx);

    const auto* done = last<TransferFinishedEvent>();
    ASSERT_NE(done, nullptr) << errors();
    EXPECT_EQ(done->text(), "发送完成，共 200 字节");
    EXPECT_TRUE(done->success());
    EXPECT_EQ(progress(), (std::vector<std::pair<uint64_t, uint64_t>>{{128, 200}, {256, 200}}));
    EXPECT_EQ(rx.wait(), 0);
    std::string want = as_string(data);
    want.resize(256, '\x1A');
    EXPECT_EQ(test::read_file(dir_ / "out.bin"), want);
    // The write went out only after the last EOT had been answered.
    EXPECT_TRUE(wire.ends_with("\x04"
                               "after"))
        << wire.size() << " " << hex_tail(wire);
    // Every byte of the transfer that reached the device was told as written (the write
    // command's five bytes are the session's own count): two blocks of 133 bytes and the EOT
    // (again, should the receiver ask for it).
    EXPECT_EQ(written(), wire.size() - 5);
    EXPECT_GE(written(), 2u * 133u + 1u);
    EXPECT_TRUE(written_before_the_end());
    EXPECT_EQ(errors(), "");
}

TEST_F(WorkerXmodem, ReceiveFromSx) {
    open_port();
    const std::vector<uint8_t> data = test::random_bytes(300, 9);
    test::write_file(dir_ / "in.bin", as_string(data));
    PipePeer sx({"sx", "-q", "in.bin"}, dir_.path());

    link_.send(XmodemReceiveCommand{dir_ / "got.bin", nullptr});
    const std::string wire = relay_until_finished(sx);
    // The receiver's answers, every one told as written: its C, an ACK per block and the
    // ACK of the EOT.
    EXPECT_EQ(written(), wire.size());
    EXPECT_GE(written(), 1u + 3u + 1u);
    EXPECT_TRUE(written_before_the_end());

    const auto* done = last<TransferFinishedEvent>();
    ASSERT_NE(done, nullptr) << errors();
    EXPECT_EQ(done->text(), "接收完成");
    EXPECT_TRUE(done->success());
    const auto* file = last<ReceivedFileEvent>();
    ASSERT_NE(file, nullptr);
    std::string want = as_string(data);
    want.resize(384, '\x1A');
    EXPECT_EQ(as_string(file->bytes), want);
    EXPECT_EQ(file->save_path, dir_ / "got.bin") << "the command's path comes back";
    EXPECT_LT(index_of<ReceivedFileEvent>(), index_of<TransferFinishedEvent>());
    EXPECT_EQ(progress(),
              (std::vector<std::pair<uint64_t, uint64_t>>{{128, 0}, {256, 0}, {384, 0}}));
    EXPECT_EQ(sx.wait(), 0);
    EXPECT_EQ(received(), "") << "the transfer's bytes are not port data";
}

// The worker reads the port ahead of the transfer; what came after the transfer's end is
// still delivered as data.
TEST_F(WorkerXmodem, BytesAfterTheTransferBecomePortData) {
    open_port();
    link_.send(XmodemReceiveCommand{});
    ASSERT_EQ(pty_.device_read(1), "C");

    std::vector<uint8_t> burst{xmodem::SOH, 1, 0xFE};
    std::vector<uint8_t> payload(128, 'x');
    burst.insert(burst.end(), payload.begin(), payload.end());
    const uint16_t crc = xmodem::crc16_xmodem(payload);
    burst.push_back(static_cast<uint8_t>(crc >> 8));
    burst.push_back(static_cast<uint8_t>(crc & 0xFF));
    burst.push_back(xmodem::EOT);
    for (char c : std::string("tail")) burst.push_back(static_cast<uint8_t>(c));
    pty_.device_write(burst);

    ASSERT_TRUE(wait_for<TransferFinishedEvent>()) << errors();
    EXPECT_EQ(last<TransferFinishedEvent>()->text(), "接收完成");
    ASSERT_NE(last<ReceivedFileEvent>(), nullptr);
    EXPECT_EQ(last<ReceivedFileEvent>()->bytes, payload);
    EXPECT_TRUE(wait_until(
        [&] {
            drain();
            return received() == "tail";
        },
        3000ms))
        << received();
    EXPECT_EQ(pty_.device_read(2, 1000ms), "\x06\x06"); // the block's ACK and the EOT's
}

// The cancel flag is not looked at while the receiver waits for a silent sender: the
// transfer ends at the engine's deadline, reached here by moving the transfer clock on.
TEST_F(WorkerXmodem, CancelWhileThePeerIsSilentEndsAtTheDeadline) {
    open_port();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    link_.send(XmodemReceiveCommand{std::nullopt, cancel});
    ASSERT_EQ(pty_.device_read(1), "C");
    // The receiver looks at the flag once more right after its C; set it only once the
    // receiver is surely inside its wait for the first block.
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
    std::this_thread::sleep_for(300ms);
    drain();
    EXPECT_EQ(last<TransferFinishedEvent>(), nullptr);

    skip_->store(61);
    ASSERT_TRUE(wait_for<TransferFinishedEvent>()) << errors();
    EXPECT_EQ(last<TransferFinishedEvent>()->text(), "等待对端超时");
    EXPECT_FALSE(last<TransferFinishedEvent>()->success());
    EXPECT_EQ(last<ReceivedFileEvent>(), nullptr);

    // The worker reads the port for data again.
    pty_.device_write(std::string("hi"));
    EXPECT_TRUE(wait_until(
        [&] {
            drain();
            return received() == "hi";
        },
        3000ms));
}

// Each transfer has its own cancel flag: one cancelled while it waits behind a Modbus
// exchange never starts (nothing goes out for it) and ends as cancelled; the receive queued
// after it runs as usual, and its file comes back with its own path.
TEST_F(WorkerXmodem, ACancelReachesOnlyTheTransferItWasSetFor) {
    open_port();
    auto first = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<std::atomic<bool>>(false);
    const std::vector<uint8_t> request{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    link_.send(ModbusRequestCommand{request}); // the device stays silent: 500 ms
    link_.send(XmodemSendCommand{{1, 2, 3}, first});
    link_.send(XmodemReceiveCommand{dir_ / "first.bin", first});
    link_.send(XmodemReceiveCommand{dir_ / "second.bin", second});
    first->store(true);
    ASSERT_EQ(pty_.device_read(request.size()), std::string(request.begin(), request.end()));
    // Only the last receive asks for a file.
    ASSERT_EQ(pty_.device_read(1, 5000ms), "C") << errors();

    std::vector<uint8_t> burst{xmodem::SOH, 1, 0xFE};
    std::vector<uint8_t> payload(128, 'y');
    burst.insert(burst.end(), payload.begin(), payload.end());
    const uint16_t crc = xmodem::crc16_xmodem(payload);
    burst.push_back(static_cast<uint8_t>(crc >> 8));
    burst.push_back(static_cast<uint8_t>(crc & 0xFF));
    burst.push_back(xmodem::EOT);
    pty_.device_write(burst);
    ASSERT_TRUE(wait_until([&] {
        drain();
        size_t n = 0;
        for (auto& e : events_) n += std::holds_alternative<TransferFinishedEvent>(e);
        return n == 3;
    }));
    EXPECT_EQ(pty_.device_read(2, 1000ms), "\x06\x06") << "nothing else went out";

    std::vector<std::pair<std::string, bool>> finished;
    std::vector<const ReceivedFileEvent*> files;
    for (auto& e : events_) {
        if (auto* f = std::get_if<TransferFinishedEvent>(&e))
            finished.emplace_back(f->text(), f->success());
        if (auto* f = std::get_if<ReceivedFileEvent>(&e)) files.push_back(f);
    }
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, bool>>{
                            {"已取消", false}, {"已取消", false}, {"接收完成", true}}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->bytes, payload);
    EXPECT_EQ(files[0]->save_path, dir_ / "second.bin");
    EXPECT_EQ(progress(), (std::vector<std::pair<uint64_t, uint64_t>>{{128, 0}}));
    EXPECT_EQ(errors(), "Modbus 无响应\n");
}

// Dropping the session while a receive waits for a silent sender does not wait for the
// engine's minute-long deadline.
TEST_F(WorkerXmodem, StoppingDuringASilentReceiveReturnsPromptly) {
    open_port();
    link_.send(XmodemReceiveCommand{});
    ASSERT_EQ(pty_.device_read(1), "C");
    auto started = std::chrono::steady_clock::now();
    link_.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(link_.started());
}

TEST_F(WorkerXmodem, WithoutAPortEitherCommandReportsPortNotOpen) {
    link_.send(XmodemSendCommand{{1, 2, 3}, nullptr});
    link_.send(XmodemReceiveCommand{});
    ASSERT_TRUE(wait_until([&] {
        drain();
        return events_.size() >= 2;
    }));
    std::this_thread::sleep_for(100ms);
    drain();
    EXPECT_EQ(errors(), "串口未打开\n串口未打开\n");
    EXPECT_EQ(events_.size(), 2u);
}

} // namespace
} // namespace velmora::serial
