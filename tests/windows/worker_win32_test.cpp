// The serial worker on a real COM port, seen from the session's side: commands in, events
// out. The echo device sends every written byte back, so a write comes back as port data.
#include "base/system_text.hpp"
#include "serial/port.hpp"
#include "serial/port_list.hpp"
#include "serial/worker.hpp"

#include "com_ports.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::echo_port;
using test::wait_until;

class WorkerWin32 : public testing::Test {
  protected:
    void SetUp() override { link_ = start_worker(); }

    // Drains into events_ until `pred` holds for everything drained so far.
    bool wait_events(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
        return wait_until(
            [&] {
                while (auto e = link_.try_next_event()) events_.push_back(std::move(*e));
                return pred();
            },
            limit);
    }
    template <class E> size_t count() const {
        return std::count_if(events_.begin(), events_.end(),
                             [](auto& e) { return std::holds_alternative<E>(e); });
    }
    std::vector<std::string> error_texts() const {
        std::vector<std::string> out;
        for (auto& e : events_)
            if (auto* err = std::get_if<ErrorEvent>(&e)) out.push_back(err->text());
        return out;
    }
    std::vector<uint8_t> received() const {
        std::vector<uint8_t> out;
        for (auto& e : events_)
            if (auto* d = std::get_if<PortDataEvent>(&e))
                out.insert(out.end(), d->bytes.begin(), d->bytes.end());
        return out;
    }
    void open(const std::string& name) {
        link_.send(OpenCommand{name, 115200, 8, Parity::None, StopBits::One, FlowControl::None});
    }

    WorkerLink link_;
    std::vector<WorkerEvent> events_;
};

TEST_F(WorkerWin32, OpensEchoesInBoundedChunksAndCloses) {
    auto name = echo_port();
    if (name.empty()) return;
    open(name);
    ASSERT_TRUE(wait_events([&] { return count<OpenedEvent>() == 1 || !error_texts().empty(); }));
    ASSERT_EQ(count<OpenedEvent>(), 1u) << "error: " << error_texts().front();

    auto sent = test::random_bytes(10000, 11);
    link_.send(WriteCommand{std::vector<uint8_t>(sent.begin(), sent.begin() + 4000)});
    link_.send(WriteCommand{std::vector<uint8_t>(sent.begin() + 4000, sent.end())});
    ASSERT_TRUE(wait_events([&] { return received().size() >= sent.size(); }, 10000ms))
        << received().size() << " of " << sent.size() << " bytes came back";
    EXPECT_EQ(received(), sent);
    for (auto& e : events_)
        if (auto* d = std::get_if<PortDataEvent>(&e)) {
            EXPECT_GE(d->bytes.size(), 1u);
            EXPECT_LE(d->bytes.size(), 4096u);
        }

    link_.send(CloseCommand{});
    ASSERT_TRUE(wait_events([&] { return count<ClosedEvent>() == 1; }));
    EXPECT_TRUE(error_texts().empty()) << error_texts().front();

    // Closed means released: the port opens again outside the worker.
    auto again = Port::open(name, {}, 20ms);
    EXPECT_TRUE(again) << again.error().text;
}

TEST_F(WorkerWin32, FailedOpenNamesThePortAndTheReason) {
    open("COM97");
    ASSERT_TRUE(wait_events([&] { return !error_texts().empty(); }));
    const std::string prefix = "无法打开 COM97: ";
    std::string text = error_texts().front();
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << "no reason given";
    EXPECT_EQ(count<OpenedEvent>(), 0u);
}

TEST_F(WorkerWin32, ReopenReplacesThePortAndStopReleasesIt) {
    auto name = echo_port();
    if (name.empty()) return;
    open(name);
    open(name); // the held port is closed first, without a closed event
    ASSERT_TRUE(wait_events([&] { return count<OpenedEvent>() == 2 || !error_texts().empty(); }));
    ASSERT_TRUE(error_texts().empty()) << error_texts().front();
    EXPECT_EQ(count<ClosedEvent>(), 0u);

    link_.send(WriteCommand{{'h', 'i'}});
    ASSERT_TRUE(wait_events([&] { return received().size() >= 2; }));
    EXPECT_EQ(received(), (std::vector<uint8_t>{'h', 'i'}));

    link_.stop();
    auto again = Port::open(name, {}, 20ms);
    EXPECT_TRUE(again) << "still held after stop: " << again.error().text;
}

// When the device goes away, every read fails with the system's reason: nine single
// failures, then the automatic close, as with an unplugged adapter.
TEST_F(WorkerWin32, VanishedDeviceIsGivenUpAfterTenReadFailures) {
    auto name = test::hangup_port();
    if (name.empty()) return;
    open(name);
    ASSERT_TRUE(wait_events([&] { return count<OpenedEvent>() == 1 || !error_texts().empty(); }));
    ASSERT_EQ(count<OpenedEvent>(), 1u) << "error: " << error_texts().front();

    link_.send(WriteCommand{{'b', 'y', 'e', '\n'}}); // the device goes away on this line
    ASSERT_TRUE(wait_events([&] { return count<ClosedEvent>() == 1; }, 10000ms))
        << testing::PrintToString(error_texts());
    auto errors = error_texts();
    ASSERT_EQ(errors.size(), 10u) << testing::PrintToString(errors);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(errors[i].rfind("读取失败: ", 0), 0u) << errors[i];
        EXPECT_GT(errors[i].size(), std::string("读取失败: ").size()) << "no reason given";
    }
    EXPECT_EQ(errors[9].rfind("连续读取失败，已自动关闭串口: ", 0), 0u) << errors[9];
    EXPECT_TRUE(std::holds_alternative<ClosedEvent>(events_.back()));

    // The port is given up: a write now is dropped without a word.
    link_.send(WriteCommand{{'x'}});
    std::this_thread::sleep_for(200ms);
    wait_events([] { return true; });
    EXPECT_EQ(error_texts().size(), 10u);
}

// With reconnect the vanished device is waited for through the port list (the COM name stays
// listed; opening it fails while nothing is behind it) and reopened when it is back under the
// same name, with no close between; a close ends the wait or the reopened port.
TEST_F(WorkerWin32, VanishedDeviceIsWaitedForAndReopenedWhenItsNameOpensAgain) {
    auto name = test::hangup_port();
    if (name.empty()) return;
    EXPECT_TRUE(system_port_present(name));
    EXPECT_TRUE(system_port_present("\\\\.\\" + name)) << "the device namespace form";
    EXPECT_FALSE(system_port_present("COM97"));
    OpenCommand c{name, 115200, 8, Parity::None, StopBits::One, FlowControl::None};
    c.reconnect = true;
    // The device may still be on its way back from an earlier hang-up: opened once it is.
    ASSERT_TRUE(wait_until(
        [&] {
            const size_t failed = error_texts().size();
            link_.send(c);
            wait_events([&] { return count<OpenedEvent>() == 1 || error_texts().size() > failed; });
            return count<OpenedEvent>() == 1;
        },
        20000ms))
        << testing::PrintToString(error_texts());
    events_.clear();

    link_.send(WriteCommand{{'b', 'y', 'e', '\n'}}); // the device goes away on this line
    ASSERT_TRUE(wait_events([&] { return count<PortLostEvent>() == 1; }, 10000ms))
        << testing::PrintToString(error_texts());
    EXPECT_EQ(count<ClosedEvent>(), 0u) << "a lost port is not closed while it is waited for";
    ASSERT_TRUE(wait_events([&] { return count<OpenedEvent>() == 1; }, 20000ms))
        << "not reopened: " << testing::PrintToString(error_texts());
    const auto* reopened =
        std::get_if<OpenedEvent>(&*std::find_if(events_.rbegin(), events_.rend(), [](auto& e) {
            return std::holds_alternative<OpenedEvent>(e);
        }));
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->reconnected);
    EXPECT_EQ(count<ClosedEvent>(), 0u);

    link_.send(CloseCommand{});
    ASSERT_TRUE(wait_events([&] { return count<ClosedEvent>() == 1; }));
}

// A device that stops reading holds a big write; dropping the session must not wait for it.
TEST_F(WorkerWin32, DropWhileAWriteCannotDrainReturns) {
    auto name = test::stalled_port();
    if (name.empty()) return;
    open(name);
    ASSERT_TRUE(wait_events([&] { return count<OpenedEvent>() == 1 || !error_texts().empty(); }));
    ASSERT_EQ(count<OpenedEvent>(), 1u) << "error: " << error_texts().front();
    link_.send(WriteCommand{std::vector<uint8_t>(16 << 20, 'w')});
    std::this_thread::sleep_for(500ms); // the write has filled what the line buffers
    auto start = std::chrono::steady_clock::now();
    link_.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(link_.started());
    auto again = Port::open(name, {}, 20ms);
    EXPECT_TRUE(again) << "still held after stop: " << again.error().text;
}

// The line control through the worker on a COM port. Under Wine, which refuses the
// modem-control calls on a pseudo-terminal, the refusal of the open's DTR choice comes as an
// error event and the input lines once as unknown; on Windows the lines are set and read.
// The break goes through on both, and the echo still answers after it.
TEST_F(WorkerWin32, LineControlCommandsReportWhatTheDriverDid) {
    OpenCommand cmd{echo_port(), 115200, 8, Parity::None, StopBits::One, FlowControl::None};
    cmd.dtr = false;
    link_.send(cmd);
    ASSERT_TRUE(wait_events([&] { return count<ModemLinesEvent>() == 1; }))
        << testing::PrintToString(error_texts());
    const ModemLinesEvent* modem = nullptr;
    const OutputLinesEvent* out = nullptr;
    for (auto& e : events_) {
        if (auto* m = std::get_if<ModemLinesEvent>(&e)) modem = m;
        if (auto* o = std::get_if<OutputLinesEvent>(&e)) out = o;
    }
    ASSERT_TRUE(modem && out);
    if (test::under_wine()) {
        // Wine has no such lines behind a pseudo-terminal: a function the port lacks.
        EXPECT_EQ(error_texts(),
                  std::vector<std::string>{"此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）"});
        for (auto& e : events_) {
            if (auto* refused = std::get_if<ErrorEvent>(&e)) {
                EXPECT_EQ(refused->detail(), base::system_error_text(ERROR_NOT_SUPPORTED));
            }
        }
        EXPECT_FALSE(modem->lines.has_value());
        EXPECT_EQ(out->lines.dtr, true) << "the refused choice left DTR as the open set it";
    } else {
        EXPECT_EQ(error_texts(), std::vector<std::string>{});
        EXPECT_TRUE(modem->lines.has_value());
        EXPECT_EQ(out->lines.dtr, false);
    }
    const size_t errors = error_texts().size();
    link_.send(BreakCommand{250ms});
    link_.send(WriteCommand{{'o', 'k'}});
    ASSERT_TRUE(wait_events([&] { return received().size() >= 2; }));
    EXPECT_EQ(received(), (std::vector<uint8_t>{'o', 'k'}));
    EXPECT_EQ(error_texts().size(), errors) << "the break is taken";
    EXPECT_EQ(count<BreakSentEvent>(), 1u) << "and said to be sent";
    EXPECT_EQ(count<ModemLinesEvent>(), 1u) << "unchanged lines are not reported again";
    link_.send(CloseCommand{});
    ASSERT_TRUE(wait_events([&] { return count<ClosedEvent>() == 1; }));
}

} // namespace
} // namespace velmora::serial
