// The session's side of file transfers: starting one (with the port closed, with a file that
// cannot be read, with a real worker on a pseudo-terminal), following the worker's events and
// saving a received file.
#include <gtest/gtest.h>

#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "xmodem/xmodem.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> bodies(const Log& log) {
    std::vector<std::string> out;
    for (const auto& e : log) out.push_back(e.body);
    return out;
}

std::string errno_text(std::errc e) {
    return std::make_error_code(e).message();
}

struct ClosedSession : ::testing::Test {
    ManualClock clock;
    TempDir dir;
    Session s{0, SessionContext{&clock, {}}};
};

// A session whose port is a real pseudo-terminal; the test plays the device.
struct OpenSession : ::testing::Test {
    ManualClock clock;
    TempDir dir;
    PtyPair pty;
    std::unique_ptr<Session> s;

    void SetUp() override {
        s = session_on(pty.port_path(), clock);
        ASSERT_TRUE(open_and_wait(*s)) << s->status();
        s->log().clear_monitor();
    }
    bool wait_idle() {
        return wait_until([&] {
            s->drain_events();
            return s->transfer().state() == TransferState::Idle;
        });
    }
};

} // namespace

//-----------------------------------------------------------------------------
// Starting
//-----------------------------------------------------------------------------

TEST_F(ClosedSession, NothingStartsWhileThePortIsClosed) {
    write_file(dir / "a.bin", "abc");
    s.transfer().send_file(dir / "a.bin");
    EXPECT_EQ(s.status(), "串口未打开");
    EXPECT_TRUE(s.status_error());

    s.set_status("就绪", false);
    s.transfer().start_receive(dir / "got.bin");
    EXPECT_EQ(s.status(), "串口未打开");
    EXPECT_TRUE(s.status_error());

    EXPECT_EQ(s.transfer().state(), TransferState::Idle);
    EXPECT_EQ(s.transfer().text(), "—");
    EXPECT_EQ(s.transfer().total(), 0u);
    EXPECT_TRUE(s.log().monitor().empty());
}

TEST_F(ClosedSession, AFileThatCannotBeReadIsReportedFirst) {
    struct Case {
        std::filesystem::path path;
        std::string want;
    } cases[] = {
        {dir / "missing.bin", "读取文件失败: " + errno_text(std::errc::no_such_file_or_directory)},
        {dir.path(), "读取文件失败: " + errno_text(std::errc::is_a_directory)},
    };
    for (const auto& c : cases) {
        s.transfer().send_file(c.path);
        EXPECT_EQ(s.status(), c.want);
        EXPECT_TRUE(s.status_error());
    }
    EXPECT_EQ(s.transfer().text(), "—");
    EXPECT_TRUE(s.log().monitor().empty());
}

TEST_F(OpenSession, StartingASendOrAReceive) {
    // A name that is not valid text shows with a replacement character.
    const std::string name = "\xFF数据.bin";
    write_file(dir / name, std::string(200, 'x'));
    s->apply(velmora::serial::ProgressEvent{77, 0});
    s->transfer().send_file(dir / name);
    EXPECT_EQ(s->transfer().state(), TransferState::Sending);
    EXPECT_EQ(s->transfer().done(), 0u);
    EXPECT_EQ(s->transfer().total(), 200u);
    EXPECT_EQ(s->transfer().text(), "正在发送 \uFFFD数据.bin ...");
    EXPECT_EQ(bodies(s->log().monitor()),
              std::vector<std::string>{"XMODEM 发送开始: \uFFFD数据.bin (200 字节)"});
    // The sender waits for the device's handshake; a CAN pair from it ends the transfer.
    EXPECT_EQ(pty.device_read(1, 500ms), "") << "a sender writes nothing before the handshake";
    pty.device_write(std::string("\x18\x18"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(s->transfer().text(), "已取消");
    EXPECT_TRUE(s->transfer().failed());
    EXPECT_EQ(s->status(), "已取消");
    EXPECT_TRUE(s->status_error());

    // The receive replaces the counters; a CAN pair ends it, nothing saved where it was to go.
    s->log().clear_monitor();
    s->apply(velmora::serial::ProgressEvent{5, 0});
    s->transfer().start_receive(dir / "got.bin");
    EXPECT_EQ(s->transfer().state(), TransferState::Receiving);
    EXPECT_EQ(s->transfer().done(), 0u);
    EXPECT_EQ(s->transfer().total(), 0u);
    EXPECT_EQ(s->transfer().text(), "正在接收 -> " + (dir / "got.bin").string());
    EXPECT_FALSE(s->transfer().failed());
    EXPECT_EQ(bodies(s->log().monitor()), std::vector<std::string>{"XMODEM 接收开始"});
    EXPECT_EQ(pty.device_read(1), "C");
    pty.device_write(std::string("\x18\x18"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(s->transfer().text(), "已取消");
    EXPECT_EQ(s->status(), "已取消");
    EXPECT_TRUE(s->status_error());
    EXPECT_FALSE(std::filesystem::exists(dir / "got.bin"));
    // A second CAN of either pair may come after its transfer's end, as received data (shown
    // as its mark), and the send's may come only now: the transfer's own entries, in order,
    // are what counts.
    auto log = bodies(s->log().monitor());
    std::erase(log, std::string("\\x18"));
    EXPECT_EQ(log, (std::vector<std::string>{"XMODEM 接收开始", "XMODEM: 已取消"}));
}

TEST_F(OpenSession, CancelAsksTheWorkerAndSaysSo) {
    s->transfer().start_receive(dir / "got.bin");
    EXPECT_EQ(pty.device_read(1), "C");
    s->transfer().cancel();
    EXPECT_EQ(s->transfer().text(), "已请求取消...");
    EXPECT_EQ(s->transfer().state(), TransferState::Receiving)
        << "until the worker reports the end";
    // The worker's receive stops at its next look at the flag: after the next block.
    std::vector<uint8_t> block{velmora::xmodem::SOH, 1, 0xFE};
    block.resize(3 + 128, 'x');
    const uint16_t crc = velmora::xmodem::crc16_xmodem(std::span(block).subspan(3));
    block.push_back(static_cast<uint8_t>(crc >> 8));
    block.push_back(static_cast<uint8_t>(crc & 0xFF));
    pty.device_write(block);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(s->transfer().text(), "已取消");
}

// Two receives started back to back, the device playing two senders one after the other
// (lrzsz's sx): each file is saved where its own receive was meant to save it.
TEST_F(OpenSession, EachReceiveSavesToItsOwnPath) {
    ASSERT_TRUE(have_program("sx")) << "lrzsz is missing";
    const std::vector<uint8_t> one = random_bytes(300, 1), two = random_bytes(200, 2);
    write_file(dir / "in1.bin", std::string(one.begin(), one.end()));
    write_file(dir / "in2.bin", std::string(two.begin(), two.end()));
    s->transfer().start_receive(dir / "first.bin");
    s->transfer().start_receive(dir / "second.bin");

    auto finished = [&] {
        size_t n = 0;
        for (const auto& e : s->log().monitor()) n += e.body == "XMODEM: 接收完成";
        return n;
    };
    // Carries bytes between the port and `peer` until `count` receives have finished and the
    // peer has ended; everything the session wrote to the port on the way.
    auto serve = [&](PipePeer& peer, size_t count) {
        std::string wire;
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < give_up) {
            wire += relay(pty, peer);
            s->drain_events();
            if (finished() >= count && !peer.running()) break;
        }
        return wire;
    };
    PipePeer first_sender({"sx", "-q", "in1.bin"}, dir.path());
    const std::string wire = serve(first_sender, 1);
    ASSERT_EQ(finished(), 1u) << s->status();
    EXPECT_EQ(first_sender.wait(), 0);
    // The second receive asks with its own C as soon as the first has ended; when that C went
    // the first sender's way, it is the second sender's.
    PipePeer second_sender({"sx", "-q", "in2.bin"}, dir.path());
    if (const size_t c = wire.find('C', 1); c != std::string::npos)
        second_sender.give_input(wire.substr(c));
    serve(second_sender, 2);
    ASSERT_EQ(finished(), 2u) << s->status();
    EXPECT_EQ(second_sender.wait(), 0);

    std::string want_one(one.begin(), one.end()), want_two(two.begin(), two.end());
    want_one.resize(384, '\x1A');
    want_two.resize(256, '\x1A');
    EXPECT_EQ(read_file(dir / "first.bin"), want_one);
    EXPECT_EQ(read_file(dir / "second.bin"), want_two);
    std::vector<std::string> saved;
    for (const auto& e : s->log().monitor())
        if (e.body.starts_with("已保存接收文件")) saved.push_back(e.body);
    EXPECT_EQ(saved, (std::vector<std::string>{
                         "已保存接收文件: " + (dir / "first.bin").string() + " (384 字节)",
                         "已保存接收文件: " + (dir / "second.bin").string() + " (256 字节)"}));
}

// A receive queued behind a Modbus exchange and cancelled at once never runs: nothing goes
// out for it and it ends as cancelled. The cancel does not reach the receive started after
// it, which runs and saves its file.
TEST_F(OpenSession, ACancelledQueuedReceiveNeverRunsAndALaterOneDoes) {
    s->modbus().send_request(); // the device stays silent: the worker waits 500 ms
    s->transfer().start_receive(dir / "a.bin");
    s->transfer().cancel();
    EXPECT_EQ(s->transfer().text(), "已请求取消...");
    s->transfer().start_receive(dir / "b.bin");
    EXPECT_EQ(pty.device_read(8), std::string("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8));
    EXPECT_EQ(pty.device_read(1, 5000ms), "C") << "only the later receive asks for a file";

    std::vector<uint8_t> burst{velmora::xmodem::SOH, 1, 0xFE};
    burst.resize(3 + 128, 'b');
    const uint16_t crc = velmora::xmodem::crc16_xmodem(std::span(burst).subspan(3));
    burst.push_back(static_cast<uint8_t>(crc >> 8));
    burst.push_back(static_cast<uint8_t>(crc & 0xFF));
    burst.push_back(velmora::xmodem::EOT);
    pty.device_write(burst);
    auto log_has = [&](const std::string& body) {
        for (const auto& e : s->log().monitor())
            if (e.body == body) return true;
        return false;
    };
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return log_has("XMODEM: 接收完成");
    })) << s->status();
    std::vector<std::string> xmodem;
    for (const auto& e : s->log().monitor())
        if (e.body.starts_with("XMODEM") || e.body.starts_with("已保存")) xmodem.push_back(e.body);
    EXPECT_EQ(xmodem, (std::vector<std::string>{
                          "XMODEM 接收开始", "XMODEM 接收开始", "XMODEM: 已取消",
                          "已保存接收文件: " + (dir / "b.bin").string() + " (128 字节)",
                          "XMODEM: 接收完成"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bin"));
    EXPECT_EQ(read_file(dir / "b.bin"), std::string(128, 'b'));
    EXPECT_EQ(pty.device_read(2, 1000ms), "\x06\x06") << "nothing else went out";
}

//-----------------------------------------------------------------------------
// The worker's events
//-----------------------------------------------------------------------------

TEST_F(ClosedSession, ProgressKeepsTheSizeWhenTheReportSaysZero) {
    using velmora::serial::ProgressEvent;
    s.apply(ProgressEvent{128, 200});
    EXPECT_EQ(s.transfer().done(), 128u);
    EXPECT_EQ(s.transfer().total(), 200u);
    s.apply(ProgressEvent{256, 0});
    EXPECT_EQ(s.transfer().done(), 256u);
    EXPECT_EQ(s.transfer().total(), 200u);
    Session receiving{1, SessionContext{&clock, {}}}; // a receive: its size stays 0
    receiving.apply(ProgressEvent{384, 0});
    EXPECT_EQ(receiving.transfer().done(), 384u);
    EXPECT_EQ(receiving.transfer().total(), 0u);
}

// Progress is in the file's bytes: a send's padded last block counts only the file's part of
// it, and a receive counts what came, with no total.
TEST_F(ClosedSession, ProgressIsTheFilesBytes) {
    using velmora::serial::ProgressEvent;
    s.apply(velmora::serial::OpenedEvent{clock.now()});
    s.transfer().start_send(std::vector<uint8_t>(300, 7), "a.bin");
    EXPECT_FALSE(s.transfer().receiving());
    const struct { uint64_t reported, shown; } steps[] = {{128, 128}, {256, 256}, {384, 300}};
    for (const auto& step : steps) {
        s.apply(ProgressEvent{step.reported, 300});
        EXPECT_EQ(s.transfer().done(), step.shown) << step.reported;
        EXPECT_EQ(s.transfer().total(), 300u);
    }
    s.transfer().start_receive(dir / "b.bin");
    EXPECT_TRUE(s.transfer().receiving());
    EXPECT_EQ(s.transfer().done(), 0u);
    s.apply(ProgressEvent{1920, 0});
    EXPECT_EQ(s.transfer().done(), 1920u);
    EXPECT_EQ(s.transfer().total(), 0u);
    s.transfer().start_send(std::vector<uint8_t>(10, 7), "c.bin");
    EXPECT_FALSE(s.transfer().receiving()) << "the last transfer started decides";
    EXPECT_EQ(s.transfer().done(), 0u);
}

TEST_F(ClosedSession, FinishedSetsTextStatusAndMark) {
    using velmora::serial::TransferFinishedEvent;
    // Transfers started while the port counts as open (the worker has no port: its answers
    // are never drained).
    s.apply(velmora::serial::OpenedEvent{clock.now()});
    s.transfer().start_send({1, 2, 3}, "a.bin");
    ASSERT_EQ(s.transfer().state(), TransferState::Sending);
    s.log().clear_monitor();
    s.apply(TransferFinishedEvent{true, 3, velmora::xmodem::XmodemError::Timeout});
    EXPECT_EQ(s.transfer().state(), TransferState::Idle);
    EXPECT_EQ(s.transfer().text(), "等待对端超时");
    EXPECT_TRUE(s.transfer().failed());
    EXPECT_EQ(s.status(), "等待对端超时");
    EXPECT_TRUE(s.status_error());

    s.transfer().start_receive(dir / "b.bin");
    ASSERT_EQ(s.transfer().state(), TransferState::Receiving);
    s.apply(TransferFinishedEvent{false, 0, std::nullopt});
    EXPECT_EQ(s.transfer().state(), TransferState::Idle);
    EXPECT_FALSE(s.transfer().failed());
    EXPECT_EQ(s.status(), "接收完成");
    EXPECT_FALSE(s.status_error());
    EXPECT_EQ(
        bodies(s.log().monitor()),
        (std::vector<std::string>{"XMODEM: 等待对端超时", "XMODEM 接收开始", "XMODEM: 接收完成"}));
}

TEST_F(ClosedSession, ReceivedFileIsSavedWhole) {
    const std::vector<uint8_t> bytes = random_bytes(384, 3);
    const std::string content(bytes.begin(), bytes.end());

    s.apply(velmora::serial::ReceivedFileEvent{bytes, std::nullopt});
    EXPECT_EQ(bodies(s.log().monitor()),
              std::vector<std::string>{"收到 384 字节（未选择保存路径）"});
    EXPECT_EQ(s.transfer().text(), "—");

    // An existing longer file is replaced as a whole.
    const auto path = dir / "got.bin";
    write_file(path, std::string(1000, 'z'));
    s.log().clear_monitor();
    s.apply(velmora::serial::ReceivedFileEvent{bytes, path});
    EXPECT_EQ(read_file(path), content);
    const std::string saved = "已保存接收文件: " + path.string() + " (384 字节)";
    EXPECT_EQ(s.transfer().text(), saved);
    EXPECT_EQ(bodies(s.log().monitor()), std::vector<std::string>{saved});
}

TEST_F(ClosedSession, ASaveThatFailsMarksTheStatusAndLogs) {
    struct Case {
        std::filesystem::path path;
        std::errc error;
    } cases[] = {
        {dir / "missing" / "got.bin", std::errc::no_such_file_or_directory},
        {dir.path(), std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        s.set_status("正在接收", false);
        s.log().clear_monitor();
        s.apply(velmora::serial::ReceivedFileEvent{{1, 2, 3}, c.path});
        const std::string want = "保存接收文件失败: " + errno_text(c.error);
        EXPECT_EQ(s.transfer().text(), want);
        EXPECT_TRUE(s.transfer().failed());
        EXPECT_EQ(s.status(), "正在接收") << "the status text stays";
        EXPECT_TRUE(s.status_error());
        EXPECT_EQ(bodies(s.log().monitor()), std::vector<std::string>{want});
    }
}
