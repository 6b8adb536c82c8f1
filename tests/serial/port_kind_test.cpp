// Port kinds by name: which kind a name reaches, what a kind's checks refuse before it opens,
// and an open that hangs (as a network connect can) cut short by a close or by the end of the
// session. The kinds here are the tests' own; they stand for the network kinds to come.
// Portable: it runs under Wine too.
#include "serial/port.hpp"
#include "serial/port_kind.hpp"
#include "serial/worker.hpp"

#include "test_support.hpp"
#include "worker_events.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace velmora::serial {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

// A kind that takes every name with its prefix and records what reached its open, which
// refuses with "reached <name>": the tests see what Port::open let through.
class RecordingKind : public PortKind {
  public:
    RecordingKind(std::string id, std::string prefix, bool line_settings = true)
        : id_(std::move(id)), prefix_(std::move(prefix)), line_settings_(line_settings) {}

    std::string_view id() const override { return id_; }
    bool takes(std::string_view name) const override { return name.starts_with(prefix_); }
    bool line_settings_apply() const override { return line_settings_; }
    // A name with nothing after the prefix is malformed.
    Result<> check_name(std::string_view name) const override {
        if (name.size() == prefix_.size())
            return PortError{PortErrorKind::Other, "missing address after " + prefix_};
        return {};
    }
    Result<std::unique_ptr<PortBackend>> open(const std::string& name, const PortSettings& settings,
                                              std::chrono::milliseconds,
                                              const CancelToken&) const override {
        std::lock_guard lock(mutex_);
        opened_.push_back(name);
        last_data_bits_ = settings.data_bits;
        return PortError{PortErrorKind::Other, "reached " + name};
    }

    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    uint8_t last_data_bits() const {
        std::lock_guard lock(mutex_);
        return last_data_bits_;
    }

  private:
    std::string id_, prefix_;
    bool line_settings_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> opened_;
    mutable uint8_t last_data_bits_ = 0;
};

// Registers a kind for one test and takes it out again at its end.
class Registered {
  public:
    explicit Registered(std::shared_ptr<const PortKind> kind) : id_(kind->id()) {
        register_port_kind(std::move(kind));
    }
    ~Registered() { unregister_port_kind(id_); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

  private:
    std::string id_;
};

const PortSettings nine_data_bits{115200, 9, Parity::None, StopBits::One, FlowControl::None};

TEST(PortKinds, ANameReachesTheLatestKindThatTakesItAndOtherwiseTheSystem) {
    EXPECT_EQ(port_kind_for("/dev/ttyUSB0"), system_port_kind());
    EXPECT_EQ(port_kind_for("COM3"), system_port_kind());

    auto net = std::make_shared<RecordingKind>("net", "net://");
    Registered registered(net);
    EXPECT_EQ(port_kind_for("net://host:1"), net);
    EXPECT_EQ(port_kind_for("NET://host:1"), system_port_kind()) << "the kind decides";
    auto opened = Port::open("net://host:1", {}, 20ms);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, "reached net://host:1");

    // A narrower kind registered later is asked first; one with the same id replaces the old.
    auto narrow = std::make_shared<RecordingKind>("narrow", "net://special");
    Registered also(narrow);
    EXPECT_EQ(port_kind_for("net://special:2"), narrow);
    EXPECT_EQ(port_kind_for("net://other:2"), net);
    auto replacement = std::make_shared<RecordingKind>("net", "net://");
    register_port_kind(replacement);
    EXPECT_EQ(port_kind_for("net://other:2"), replacement);

    unregister_port_kind("net");
    unregister_port_kind("narrow");
    unregister_port_kind("not registered"); // harmless
    EXPECT_EQ(port_kind_for("net://special:2"), system_port_kind());
    EXPECT_EQ(net->opened(), std::vector<std::string>{"net://host:1"});
}

// What Port::open refuses before the kind's open is called, and what it lets through.
TEST(PortKinds, TheKindsChecksComeBeforeItsOpen) {
    auto with_lines = std::make_shared<RecordingKind>("lines", "lines:");
    auto without_lines = std::make_shared<RecordingKind>("plain", "plain:", false);
    Registered a(with_lines), b(without_lines);

    const struct {
        std::string name;
        PortSettings settings;
        std::string error;
    } cases[] = {
        {"lines:", {}, "missing address after lines:"},
        {"plain:", nine_data_bits, "missing address after plain:"},
        {"lines:x", nine_data_bits, "数据位无效: 9"},
        {"lines:x", {0, 8, Parity::None, StopBits::One, FlowControl::None}, "波特率无效: 0"},
        {"lines:x", {}, "reached lines:x"},
        // The line settings mean nothing to this kind: they are not checked.
        {"plain:x", nine_data_bits, "reached plain:x"},
    };
    for (const auto& c : cases) {
        auto opened = Port::open(c.name, c.settings, 20ms);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().kind, PortErrorKind::Other) << c.name;
        EXPECT_EQ(opened.error().text, c.error) << c.name;
    }
    EXPECT_EQ(with_lines->opened(), std::vector<std::string>{"lines:x"});
    EXPECT_EQ(without_lines->opened(), std::vector<std::string>{"plain:x"});
    EXPECT_EQ(without_lines->last_data_bits(), 9) << "passed on as they were";
}

// An open that waits until it is cancelled (or a minute passes, which no test waits for):
// it counts the opens that began and the ones that saw the cancel.
class HangingKind final : public PortKind {
  public:
    std::string_view id() const override { return "hang"; }
    bool takes(std::string_view name) const override { return name.starts_with("hang://"); }
    bool line_settings_apply() const override { return false; }
    Result<std::unique_ptr<PortBackend>> open(const std::string&, const PortSettings&,
                                              std::chrono::milliseconds,
                                              const CancelToken& cancel) const override {
        began.fetch_add(1);
        if (cancel.wait_for(60s)) {
            if (cancel.wake()) saw_cancel.fetch_add(1);
            return PortError{PortErrorKind::Cancelled, {}};
        }
        return PortError{PortErrorKind::Other, "never cancelled"};
    }
    mutable std::atomic<int> began{0};
    mutable std::atomic<int> saw_cancel{0};
};

TEST(PortKinds, AHangingOpenEndsAsCancelledWhenItsTokenIsCancelled) {
    auto kind = std::make_shared<HangingKind>();
    Registered registered(kind);
    std::atomic<bool> go_on{true};
    ReadWake wake;
    std::thread canceller([&] {
        EXPECT_TRUE(wait_until([&] { return kind->began.load() == 1; }));
        go_on.store(false);
        wake.notify();
    });
    auto opened = Port::open("hang://host:1", {}, 20ms, CancelToken(go_on, wake));
    canceller.join();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, PortErrorKind::Cancelled);
    EXPECT_EQ(kind->saw_cancel.load(), 1);

    // A token cancelled before the open: the kind is not asked at all.
    auto late = Port::open("hang://host:1", {}, 20ms, CancelToken(go_on, wake));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, PortErrorKind::Cancelled);
    EXPECT_EQ(kind->began.load(), 1);
}

class HangingOpenTest : public WorkerEvents {
  protected:
    void SetUp() override { link_ = start_worker(); }
    void open_hanging() {
        link_.send(OpenCommand{"hang://host:1"});
        ASSERT_TRUE(wait_until([&] { return kind_->began.load() == 1; }));
    }
    std::shared_ptr<HangingKind> kind_ = std::make_shared<HangingKind>();
    Registered registered_{kind_};
};

// "关闭串口" while the open hangs: the open gives up, the close is reported as any close,
// with no error and no opening; the worker then takes its next open at once.
TEST_F(HangingOpenTest, ACloseRequestCutsTheOpenShort) {
    open_hanging();
    link_.request_close();
    ASSERT_TRUE(wait_until(
        [&] {
            drain();
            return count<ClosedEvent>() == 1;
        },
        10s));
    EXPECT_EQ(kind_->saw_cancel.load(), 1);
    EXPECT_EQ(count<OpenedEvent>(), 0u);
    EXPECT_EQ(errors(), "");

    // The close was dealt with: the next open is not cancelled by it.
    link_.send(OpenCommand{"hang://host:2"});
    ASSERT_TRUE(wait_until([&] { return kind_->began.load() == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(kind_->saw_cancel.load(), 1);
    link_.request_close();
    ASSERT_TRUE(wait_until(
        [&] {
            drain();
            return count<ClosedEvent>() == 2;
        },
        10s));
    EXPECT_EQ(kind_->saw_cancel.load(), 2);
}

// Closing the window or the tab while the open hangs: the worker ends without waiting it out.
TEST_F(HangingOpenTest, DroppingTheSessionCutsTheOpenShort) {
    open_hanging();
    link_.stop();
    EXPECT_FALSE(link_.started());
    EXPECT_EQ(kind_->saw_cancel.load(), 1);
    drain();
    EXPECT_EQ(count<OpenedEvent>(), 0u);
    EXPECT_EQ(errors(), "");
}

} // namespace
} // namespace velmora::serial
