// The worker thread on real pseudo-terminals, seen from the session's side: only commands
// go in, only events come out.
#include "serial/port.hpp"
#include "serial/worker.hpp"

#include "test_support.hpp"
#include "worker_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;
using test::wait_until;

// What the session would see: every event drained so far, in order.
class WorkerTest : public WorkerEvents {
  protected:
    void SetUp() override { link_ = start_worker(); }

    // Polls until `pred` holds for the events drained so far.
    bool wait_events(const std::function<bool(const std::vector<WorkerEvent>&)>& pred,
                     std::chrono::milliseconds limit = 5000ms) {
        return wait_until(
            [&] {
                drain();
                return pred(events_);
            },
            limit);
    }
    template <class E> bool has_count(size_t n) {
        return wait_events([&](auto&) { return count<E>() >= n; });
    }
    void open(const std::string& name, uint32_t baud = 115200) {
        link_.send(OpenCommand{name, baud, 8, Parity::None, StopBits::One, FlowControl::None});
    }
    void open_and_wait(const std::string& name) {
        size_t before = count<OpenedEvent>();
        open(name);
        ASSERT_TRUE(has_count<OpenedEvent>(before + 1)) << testing::PrintToString(error_texts());
    }
    // Whether the test itself can take the port (it is free).
    static bool port_is_free(const std::string& name) { return Port::open(name, {}, 20ms).ok(); }
};

// The threads of this process, by id.
std::set<int> threads_now() {
    std::set<int> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(e.path().filename().string()));
    return ids;
}

// How often thread `tid` of this process has gone to sleep and been woken since it started.
long wake_ups(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A worker with nothing to do sleeps until something comes: without a port, and with an open
// port that stays quiet, its thread is not woken at all (it used to wake every 120 ms, and
// every 20 ms with a port). While the input lines are watched it reads them every 100 ms: the
// same count sees those wake-ups, and they stop again when the watch ends. Commands are still
// taken at once from the wait.
TEST(WorkerIdle, SleepsUntilSomethingComesAndReadsTheLinesOnlyWhileWatched) {
    PtyPair pty;
    test::start_runtime_threads();
    const std::set<int> before = threads_now();
    WorkerLink link = start_worker();
    std::set<int> started;
    ASSERT_TRUE(wait_until([&] {
        started.clear();
        for (int t : threads_now())
            if (!before.count(t)) started.insert(t);
        return started.size() == 1;
    }));
    const int worker = *started.begin();
    const auto woken_during = [&](std::chrono::milliseconds span) {
        const long a = wake_ups(worker);
        std::this_thread::sleep_for(span);
        return wake_ups(worker) - a;
    };
    std::vector<WorkerEvent> events;
    const auto wait_for_event = [&](auto pred) {
        return wait_until([&] {
            while (auto e = link.try_next_event()) events.push_back(std::move(*e));
            for (const auto& e : events)
                if (pred(e)) return true;
            return false;
        });
    };

    std::this_thread::sleep_for(200ms); // the thread's start settles
    EXPECT_LE(woken_during(1500ms), 1) << "no port: asleep until a command";

    link.send(OpenCommand{pty.port_path()});
    ASSERT_TRUE(wait_for_event(
        [](const WorkerEvent& e) { return std::holds_alternative<OpenedEvent>(e); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(woken_during(1500ms), 1) << "a quiet port: asleep until data or a command";

    link.watch_modem_lines(true);
    EXPECT_GE(woken_during(1500ms), 5) << "watched lines are read every 100 ms";
    link.watch_modem_lines(false);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(woken_during(1500ms), 1) << "no longer watched: asleep again";

    // From that sleep, data and commands are taken at once.
    pty.device_write("ping");
    ASSERT_TRUE(wait_for_event([](const WorkerEvent& e) {
        const auto* d = std::get_if<PortDataEvent>(&e);
        return d && std::string(d->bytes.begin(), d->bytes.end()) == "ping";
    }));
    link.send(WriteCommand{{'o', 'k'}});
    EXPECT_EQ(pty.device_read(2), "ok");
}

TEST_F(WorkerTest, OpensWritesAndForwardsData) {
    PtyPair pty;
    EXPECT_TRUE(link_.started());
    open_and_wait(pty.port_path());
    EXPECT_FALSE(port_is_free(pty.port_path()));

    link_.send(WriteCommand{{'A', 'T', '\r', '\n'}});
    EXPECT_EQ(pty.device_read(4), "AT\r\n");
    pty.device_write("OK\r\n");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 4; }));
    EXPECT_EQ(received(), "OK\r\n");
    EXPECT_TRUE(error_texts().empty());

    link_.send(CloseCommand{});
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    EXPECT_TRUE(port_is_free(pty.port_path()));
}

TEST_F(WorkerTest, BurstArrivesInOrderInBoundedChunks) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    auto data = test::random_bytes(10000, 42);
    pty.device_write(data);
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= data.size(); }));
    std::this_thread::sleep_for(50ms);
    drain();
    EXPECT_EQ(received(), std::string(data.begin(), data.end()));
    size_t chunks = 0;
    for (auto& e : events_) {
        if (auto* d = std::get_if<PortDataEvent>(&e)) {
            ++chunks;
            EXPECT_GE(d->bytes.size(), 1u);
            EXPECT_LE(d->bytes.size(), 4096u);
        }
    }
    EXPECT_GE(chunks, 3u);
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(WorkerTest, SilentDeviceGivesNoEvents) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    std::this_thread::sleep_for(300ms); // about fifteen read time-outs, three modem polls
    drain();
    // The open's own reports only: the lines as the port has them (a pseudo-terminal cannot
    // tell), once; no data, no error.
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<OpenedEvent>(events_[0]));
    EXPECT_TRUE(std::holds_alternative<OutputLinesEvent>(events_[1]));
    EXPECT_TRUE(std::holds_alternative<ModemLinesEvent>(events_[2]));
}

TEST_F(WorkerTest, OpenFailuresAreReportedOnce) {
    test::TempDir dir;
    std::string missing = (dir / "ttyGone").string();
    PtyPair pty;
    auto holder = Port::open(pty.port_path(), {}, 20ms); // another program holds it
    ASSERT_TRUE(holder);

    open(missing);
    open(pty.port_path());
    link_.send(CloseCommand{}); // a marker: everything before it has been handled
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    EXPECT_EQ(count<OpenedEvent>(), 0u);
    EXPECT_EQ(error_texts(), (std::vector<std::string>{
                                 "无法打开 " + missing + ": No such file or directory",
                                 "无法打开 " + pty.port_path() + ": Device or resource busy"}));
    // The events carry the failure as values; the sentence is made from them.
    EXPECT_EQ(*last<ErrorEvent>(),
              (ErrorEvent{WorkerError::OpenFailed, "Device or resource busy", pty.port_path()}));
}

TEST_F(WorkerTest, OpenWhileHeldReplacesThePortWithoutClosedEvent) {
    PtyPair first, second;
    open_and_wait(first.port_path());
    open_and_wait(second.port_path());
    EXPECT_EQ(count<ClosedEvent>(), 0u);
    EXPECT_TRUE(port_is_free(first.port_path()));
    EXPECT_FALSE(port_is_free(second.port_path()));

    // The new port is the one read and written.
    first.device_write("old");
    second.device_write("new");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 3; }));
    link_.send(WriteCommand{{'x'}});
    EXPECT_EQ(second.device_read(1), "x");
    std::this_thread::sleep_for(50ms);
    drain();
    EXPECT_EQ(received(), "new");

    // The same port again, while held: reopened anew.
    open_and_wait(second.port_path());
    EXPECT_EQ(count<ClosedEvent>(), 0u);
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(WorkerTest, CloseAndWriteWithoutPort) {
    link_.send(WriteCommand{{1, 2, 3}}); // dropped without a word
    link_.send(CloseCommand{});
    link_.send(CloseCommand{});
    ASSERT_TRUE(has_count<ClosedEvent>(2));
    std::this_thread::sleep_for(50ms);
    drain();
    EXPECT_EQ(events_.size(), 2u);
}

// A pseudo-terminal whose device side closes behaves like an unplugged adapter: every read
// fails at once.
TEST_F(WorkerTest, UnpluggedDeviceIsGivenUpAfterTenFailures) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    pty.device_write("last words");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 10; }));
    pty.close_device();
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    std::this_thread::sleep_for(100ms);
    link_.send(WriteCommand{{'x'}}); // no port any more: dropped silently
    std::this_thread::sleep_for(100ms);
    drain();

    // Nine single failures, each with the system's reason, then the automatic close.
    auto errors = error_texts();
    ASSERT_EQ(errors.size(), 10u) << testing::PrintToString(errors);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(errors[i].rfind("读取失败: ", 0), 0u) << errors[i];
        EXPECT_GT(errors[i].size(), std::string("读取失败: ").size()) << errors[i];
    }
    EXPECT_EQ(errors[9].rfind("连续读取失败，已自动关闭串口: ", 0), 0u) << errors[9];
    EXPECT_GT(errors[9].size(), std::string("连续读取失败，已自动关闭串口: ").size());
    ASSERT_FALSE(events_.empty());
    EXPECT_TRUE(std::holds_alternative<ClosedEvent>(events_.back()));
    EXPECT_EQ(count<ClosedEvent>(), 1u);
    EXPECT_EQ(received(), "last words");
}

// A write that waits for a device which stops reading fails when the device goes away;
// the port is still held, so the reads then fail on their own.
TEST_F(WorkerTest, WriteFailureIsReported) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    link_.send(WriteCommand{std::vector<uint8_t>(1 << 20, 'w')}); // more than the terminal buffers
    std::this_thread::sleep_for(200ms);
    pty.close_device();
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    auto errors = error_texts();
    ASSERT_EQ(errors.size(), 11u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "发送失败: Input/output error");
    EXPECT_EQ(errors[1].rfind("读取失败: ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[10].rfind("连续读取失败，已自动关闭串口: ", 0), 0u) << errors[10];
}

TEST_F(WorkerTest, FailureCountRestartsAfterAutomaticClose) {
    for (int round = 0; round < 2; ++round) {
        PtyPair pty;
        open_and_wait(pty.port_path());
        pty.close_device();
        ASSERT_TRUE(has_count<ClosedEvent>(round + 1));
    }
    // Each unplug takes its own ten failures.
    EXPECT_EQ(error_texts().size(), 20u);
}

TEST_F(WorkerTest, DropWhileStreamingFreesThePort) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    std::atomic<bool> feeding{true};
    std::thread device([&] {
        std::vector<uint8_t> chunk(1024, 'z');
        while (feeding.load()) {
            struct pollfd p {
                pty.device_fd(), POLLOUT, 0
            };
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLOUT))
                (void)::write(pty.device_fd(), chunk.data(), chunk.size());
        }
    });
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() > 10000; }));

    auto start = std::chrono::steady_clock::now();
    link_.stop();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(link_.started());
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(port_is_free(pty.port_path()));
    feeding = false;
    device.join();

    // After the end, commands go nowhere and nothing comes back; stopping again is harmless.
    drain();
    size_t seen = events_.size();
    open(pty.port_path());
    link_.stop();
    std::this_thread::sleep_for(50ms);
    drain();
    EXPECT_EQ(events_.size(), seen);
    EXPECT_TRUE(port_is_free(pty.port_path()));
}

// A device that never reads: the write fills the line's buffer and stalls. Dropping the
// session must still end the worker (and free the port) instead of waiting for the line.
TEST_F(WorkerTest, DropWhileAWriteCannotDrainReturns) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    link_.send(WriteCommand{std::vector<uint8_t>(4 << 20, 'w')});
    // The device reads a little, so the write has surely started, then stops reading.
    ASSERT_FALSE(pty.device_read(1000, 3000ms).empty());
    std::this_thread::sleep_for(100ms);
    auto start = std::chrono::steady_clock::now();
    link_.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(link_.started());
    EXPECT_TRUE(port_is_free(pty.port_path()));
}

TEST_F(WorkerTest, DropIdleWorkerEndsWithinACommandWait) {
    std::this_thread::sleep_for(30ms); // let it enter its command wait
    auto start = std::chrono::steady_clock::now();
    link_.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    drain();
    // The close command of the stop may be taken in the wait; ending itself says nothing.
    EXPECT_LE(events_.size(), 1u);
    EXPECT_EQ(events_.size(), count<ClosedEvent>());
}

TEST_F(WorkerTest, MovedLinkKeepsItsWorker) {
    PtyPair pty;
    WorkerLink moved = std::move(link_);
    moved.send(
        OpenCommand{pty.port_path(), 9600, 7, Parity::Even, StopBits::Two, FlowControl::Software});
    ASSERT_TRUE(wait_until([&] {
        auto e = moved.try_next_event();
        return e && std::holds_alternative<OpenedEvent>(*e);
    }));
    // Assigning over a live link ends its worker first and frees its port.
    moved = start_worker();
    EXPECT_TRUE(port_is_free(pty.port_path()));
    EXPECT_TRUE(moved.started());
}

// A flood the session does not keep up with: the worker stops reading once the data waiting
// for the session passes its bound, so the device's writes block in the kernel instead of
// the program's memory growing; once the session takes the events, every byte arrives in
// order.
TEST_F(WorkerTest, FloodWaitsInTheKernelWhileTheSessionIsBehind) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    const auto data = test::random_bytes(3 * event_backlog_limit, 7);
    std::atomic<bool> written{false};
    std::thread device([&] {
        pty.device_write(data);
        written.store(true);
    });
    // At most one read past the bound, whatever the worker is given time for.
    const size_t most = event_backlog_limit + 4096 + event_overhead;
    ASSERT_TRUE(wait_until([&] { return link_.backlog() >= event_backlog_limit; }));
    EXPECT_FALSE(wait_until([&] { return link_.backlog() > most; }, 300ms)) << link_.backlog();
    EXPECT_FALSE(written.load()) << "the device's writes should wait while the session is behind";

    std::string got;
    size_t peak = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            peak = std::max(peak, link_.backlog());
            while (auto e = link_.try_next_event())
                if (auto* d = std::get_if<PortDataEvent>(&*e))
                    got.append(d->bytes.begin(), d->bytes.end());
            return got.size() >= data.size();
        },
        30000ms));
    device.join();
    EXPECT_LE(peak, most);
    EXPECT_EQ(link_.backlog(), 0u);
    EXPECT_TRUE(got == std::string(data.begin(), data.end())) << "lost or reordered bytes";
}

// A device that never reads: a close asked for behind stalled writes does not wait for them.
// What was not handed to the port is reported once, just before the closed event, with the
// part the session counted as sent (all of it: a polled request is counted too); what the
// port took is what the device finds.
TEST_F(WorkerTest, CloseRequestDiscardsQueuedAndStalledWrites) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    const size_t chunk = 256 * 1024;
    for (int i = 0; i < 3; ++i) link_.send(WriteCommand{std::vector<uint8_t>(chunk, 'w')});
    link_.send(ModbusRequestCommand{{1, 3, 0, 0, 0, 2, 0xC4, 0x0B}, true});
    EXPECT_TRUE(link_.poll_in_flight());
    EXPECT_EQ(link_.queued_write_bytes(), 3 * chunk);
    // The first write has surely started and stalled: the device has seen its first bytes.
    const size_t first = pty.device_read(1, 3000ms).size();
    ASSERT_GT(first, 0u);
    link_.request_close();
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    EXPECT_TRUE(error_texts().empty()) << testing::PrintToString(error_texts());
    ASSERT_GE(events_.size(), 3u);
    auto* discarded = std::get_if<WritesDiscardedEvent>(&events_[events_.size() - 2]);
    ASSERT_NE(discarded, nullptr) << "the discarded bytes come just before the closed event";
    EXPECT_GT(discarded->bytes, 8u + 2 * chunk);
    EXPECT_EQ(discarded->counted, discarded->bytes) << "the polled request is counted too";
    EXPECT_EQ(link_.queued_write_bytes(), 0u);
    EXPECT_FALSE(link_.poll_in_flight()) << "a discarded poll has ended";
    // Everything the port took reaches the device: what it read above and the rest now.
    const size_t taken = 3 * chunk + 8 - discarded->counted;
    EXPECT_EQ(first + pty.device_read(taken - first, 3000ms).size(), taken);

    // The next opening writes again.
    open_and_wait(pty.port_path());
    link_.send(WriteCommand{{'o', 'k'}});
    EXPECT_EQ(pty.device_read(2), "ok");
}

// Line control through the worker on a pseudo-terminal, which refuses the modem calls: the
// open applies the session's choice and reports the refusal (as a function the port lacks,
// with the system's words as its detail), the lines are reported once as unknown (not again at
// every poll), a set lines command reports its refusal and then the lines as the port tells
// them, the break goes through and says so, and data still flows.
TEST_F(WorkerTest, LineControlOnAPseudoTerminalReportsRefusalsAndUnknownLinesOnce) {
    PtyPair pty;
    const std::string refusal = std::system_category().message(ENOTTY);
    OpenCommand open_cmd{pty.port_path(), 115200,        8,
                         Parity::None,    StopBits::One, FlowControl::None};
    open_cmd.dtr = false;
    link_.send(open_cmd);
    ASSERT_TRUE(has_count<ModemLinesEvent>(1)) << testing::PrintToString(error_texts());
    const std::string unsupported = "此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）";
    EXPECT_EQ(error_texts(), std::vector<std::string>{unsupported});
    // In order: opened, the refusal, the output lines (unknown), the input lines (unknown).
    ASSERT_EQ(events_.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<OpenedEvent>(events_[0]));
    auto* refused = std::get_if<ErrorEvent>(&events_[1]);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->kind, WorkerError::SetDtrFailed);
    EXPECT_TRUE(refused->unsupported);
    EXPECT_EQ(refused->detail(), refusal);
    auto* out = std::get_if<OutputLinesEvent>(&events_[2]);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->lines.dtr || out->lines.rts);
    auto* modem = std::get_if<ModemLinesEvent>(&events_[3]);
    ASSERT_NE(modem, nullptr);
    EXPECT_FALSE(modem->lines.has_value());

    link_.send(SetLinesCommand{std::nullopt, true});
    ASSERT_TRUE(wait_events([&](auto&) { return count<OutputLinesEvent>() == 2; }));
    EXPECT_EQ(error_texts().back(), unsupported);
    ASSERT_EQ(error_texts().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ErrorEvent>(events_[events_.size() - 2]))
        << "the refusal, then the lines as they are";
    link_.send(BreakCommand{250ms});
    link_.send(WriteCommand{{'h', 'i'}});
    EXPECT_EQ(pty.device_read(2), "hi"); // written after the break
    pty.device_write("back");
    ASSERT_TRUE(wait_events([&](auto&) { return received() == "back"; }));
    // Several polls have passed by now (the break alone took two and a half intervals), and
    // the unknown lines did not change: still one report.
    EXPECT_EQ(count<ModemLinesEvent>(), 1u);
    EXPECT_EQ(error_texts().size(), 2u) << "the break is taken";
    ASSERT_EQ(count<BreakSentEvent>(), 1u);
    for (auto& e : events_) {
        if (auto* sent = std::get_if<BreakSentEvent>(&e)) {
            EXPECT_EQ(sent->duration, 250ms);
        }
    }

    // A new open reports the lines afresh; the choice of RTS is not applied with hardware
    // flow control (the driver owns RTS), so no refusal comes for it.
    OpenCommand again{pty.port_path(), 115200,        8,
                      Parity::None,    StopBits::One, FlowControl::Hardware};
    again.rts = false;
    link_.send(again);
    ASSERT_TRUE(has_count<ModemLinesEvent>(2));
    EXPECT_EQ(error_texts().size(), 2u) << testing::PrintToString(error_texts());
}

TEST_F(WorkerTest, LineControlWithoutAPort) {
    link_.send(SetLinesCommand{true, true}); // kept by the session for the next open
    link_.send(BreakCommand{250ms});
    ASSERT_TRUE(has_count<ErrorEvent>(1));
    EXPECT_EQ(error_texts(), std::vector<std::string>{"串口未打开"});
    link_.send(CloseCommand{});
    ASSERT_TRUE(has_count<ClosedEvent>(1));
    EXPECT_EQ(events_.size(), 2u);
}

// A stage that says, in what it returns, what it saw: on which thread, the opening's time, how
// many bytes came before, and the mark the last StageCommand gave it.
struct Seen : ReadPayload {
    std::thread::id thread;
    EventTime opened_at{};
    size_t before = 0;
    std::string mark;
};

class RecordingStage : public ReadStage {
  public:
    void opened(EventTime at) override { opened_at_ = at; }
    std::shared_ptr<ReadPayload> read(std::span<const uint8_t> bytes, EventTime) override {
        auto seen = snapshot();
        total_ += bytes.size();
        return seen;
    }
    std::shared_ptr<Seen> snapshot() const {
        auto seen = std::make_shared<Seen>();
        seen->thread = std::this_thread::get_id();
        seen->opened_at = opened_at_;
        seen->before = total_;
        seen->mark = mark_;
        return seen;
    }
    std::string mark_ = "A";

  private:
    EventTime opened_at_{};
    size_t total_ = 0;
};

std::shared_ptr<ReadPayload> set_mark(ReadStage& stage, std::string mark) {
    auto& recording = static_cast<RecordingStage&>(stage);
    recording.mark_ = std::move(mark);
    return recording.snapshot();
}

// The stage runs on the worker's thread, is told of the opening before the first read, makes
// the payload of every port data event, and changes only at its command's place among the reads.
TEST_F(WorkerTest, ReadStageShapesEveryReadInOrderWithItsCommands) {
    link_.stop();
    WorkerOptions options;
    options.stage = std::make_shared<RecordingStage>();
    link_ = start_worker(options);

    // Without a port the command still runs and is answered.
    link_.send(StageCommand{[](ReadStage& st) { return set_mark(st, "A"); }, 7});
    ASSERT_TRUE(has_count<StageChangedEvent>(1));
    const auto* first = last<StageChangedEvent>();
    EXPECT_EQ(first->token, 7u);
    ASSERT_NE(first->payload, nullptr);
    EXPECT_NE(static_cast<const Seen&>(*first->payload).thread, std::this_thread::get_id());

    PtyPair pty;
    open_and_wait(pty.port_path());
    const EventTime opened_at = last<OpenedEvent>()->at;
    pty.device_write("abc");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 3; }));
    link_.send(StageCommand{[](ReadStage& st) { return set_mark(st, "B"); }, 8});
    ASSERT_TRUE(has_count<StageChangedEvent>(2));
    pty.device_write("defgh");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 8; }));

    size_t total = 0;
    bool changed = false;
    for (const WorkerEvent& e : events_) {
        if (auto* c = std::get_if<StageChangedEvent>(&e); c && c->token == 8) changed = true;
        const auto* d = std::get_if<PortDataEvent>(&e);
        if (!d) continue;
        ASSERT_NE(d->shaped, nullptr);
        const auto& seen = static_cast<const Seen&>(*d->shaped);
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.opened_at, opened_at) << "told before the first read";
        EXPECT_EQ(seen.before, total) << "every read, in order";
        EXPECT_EQ(seen.mark, changed ? "B" : "A") << "the command's place among the reads";
        total += d->bytes.size();
    }
    EXPECT_EQ(total, 8u);
    EXPECT_TRUE(changed);
}

TEST_F(WorkerTest, WithoutAStageEventsCarryTheBytesAlone) {
    PtyPair pty;
    open_and_wait(pty.port_path());
    bool ran = false;
    link_.send(StageCommand{[&](ReadStage&) {
                                ran = true;
                                return std::shared_ptr<ReadPayload>();
                            },
                            3});
    ASSERT_TRUE(has_count<StageChangedEvent>(1));
    EXPECT_EQ(last<StageChangedEvent>()->token, 3u);
    EXPECT_EQ(last<StageChangedEvent>()->payload, nullptr);
    EXPECT_FALSE(ran);
    pty.device_write("x");
    ASSERT_TRUE(wait_events([&](auto&) { return received().size() >= 1; }));
    EXPECT_EQ(last<PortDataEvent>()->shaped, nullptr);
}

} // namespace
} // namespace velmora::serial
