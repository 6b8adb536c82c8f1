// The XMODEM panel, drawn in a side panel of its own and driven as a user would: file dialogs
// that answer as scripted, a real worker on a pseudo-terminal, and lrzsz's rx or sx on the
// device side, whose bytes the test carries one step per frame so every progress step shows.
// The worker's transfer clock is one the test can move on, for the engine's long deadlines.
#include <gtest/gtest.h>

#include <thread>

#include "app/panels.hpp"
#include "app/views.hpp"
#include "harness.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::UiHarness;

// Answers the panel's dialogs with what the test put in, and notes how it was asked.
struct ScriptedDialogs : FileDialogs {
    std::optional<std::filesystem::path> open_answer, save_answer;
    int open_calls = 0, save_calls = 0;
    std::string suggested;
    size_t filter_count = 0;

    std::optional<std::filesystem::path> open_file() override {
        ++open_calls;
        return open_answer;
    }
    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   std::span<const FileFilter> filters) override {
        ++save_calls;
        suggested = suggested_name;
        filter_count = filters.size();
        return save_answer;
    }
};

std::vector<std::string> bodies(const session::Log& log) {
    std::vector<std::string> out;
    for (const auto& e : log) out.push_back(e.body);
    return out;
}

bool holds(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

struct XmodemPanel : ::testing::Test {
    session::ManualClock clock;
    test::TempDir dir;
    test::PtyPair pty;
    ScriptedDialogs dialogs;
    std::shared_ptr<std::atomic<int64_t>> skip = std::make_shared<std::atomic<int64_t>>(0);
    std::unique_ptr<session::Session> s;
    std::unique_ptr<UiHarness> ui; // after the session: it is dropped first

    void SetUp() override {
        ASSERT_TRUE(test::have_program("rx") && test::have_program("sx")) << "lrzsz is missing";
        session::SessionContext ctx{&clock,
                                    [this] { return std::vector<std::string>{pty.port_path()}; }};
        auto moved = skip;
        serial::WorkerOptions options{[moved] {
                                          return std::chrono::steady_clock::now() +
                                                 std::chrono::seconds(moved->load());
                                      },
                                      {}};
        s = std::make_unique<session::Session>(0, ctx, std::move(options));
        ui = std::make_unique<UiHarness>();
        // The frame loop's event pump, then the panel.
        ui->set_frame([this] {
            s->drain_events();
            panels::Layout layout;
            layout.left("xmodem", 360, 96, [&] { draw_xmodem_panel(*s, dialogs); });
            layout.central("rest", [] {});
        });
        ui->run_frames(2);
    }

    void open_port() {
        s->open_or_close();
        ASSERT_TRUE(test::wait_until([&] {
            ui->run_frames(1);
            return s->is_open();
        })) << s->status();
    }
    const ui::WidgetInfo* bar() const {
        for (const auto& w : ui->widgets())
            if (w.kind == ui::WidgetKind::ProgressBar) return &w;
        return nullptr;
    }
    std::string overlay() const { return bar() ? bar()->text : "(no bar)"; }

    // Frames with the peer's bytes carried one step per frame, until the transfer has ended
    // and the peer is gone. Returns every progress text shown, each once in a row.
    std::vector<std::string> run_transfer(test::PipePeer& peer, bool hold_handshake) {
        std::vector<std::string> shown{overlay()};
        // A sender's handshake must reach the worker's transfer, not its read loop, which
        // hands the port over within one read.
        const auto hold_until = std::chrono::steady_clock::now() + (hold_handshake ? 200ms : 0ms);
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < give_up) {
            test::relay(pty, peer, std::chrono::steady_clock::now() >= hold_until);
            ui->run_frames(1);
            if (overlay() != shown.back()) shown.push_back(overlay());
            if (s->transfer().state() == session::TransferState::Idle && !peer.running()) break;
        }
        return shown;
    }
    void expect_all_glyphs() {
        ui->run_frames(1); // new characters reach the atlas a frame after they are drawn
        EXPECT_EQ(ui->missing_glyphs(), std::vector<std::string>{});
    }
};

TEST_F(XmodemPanel, ClosedPortShowsOnlyTheHint) {
    dialogs.open_answer = dir / "a.bin";
    EXPECT_EQ(ui->texts(), std::vector<std::string>{"请先打开串口。"});
    EXPECT_FALSE(ui->click("发送文件..."));
    EXPECT_EQ(dialogs.open_calls, 0);
    expect_all_glyphs();
}

TEST_F(XmodemPanel, SendsAFileToRx) {
    open_port();
    const std::vector<uint8_t> data = test::random_bytes(200, 11);
    test::write_file(dir / "file200.bin", std::string(data.begin(), data.end()));
    dialogs.open_answer = dir / "file200.bin";
    test::PipePeer rx({"rx", "-q", "-c", "out.bin"}, dir.path());

    EXPECT_TRUE(ui->shows("—"));
    EXPECT_EQ(overlay(), "0 / 0");
    EXPECT_FALSE(ui->shows("取消传输"));
    ASSERT_TRUE(ui->click("发送文件..."));
    EXPECT_EQ(dialogs.open_calls, 1);
    EXPECT_TRUE(ui->shows("正在发送 file200.bin ..."));
    EXPECT_TRUE(ui->shows("取消传输"));
    EXPECT_FLOAT_EQ(ui->find("发送文件...")->min.y, ui->find("接收文件...")->min.y) << "one row";
    EXPECT_TRUE(holds(bodies(s->log().monitor()), "XMODEM 发送开始: file200.bin (200 字节)"));

    // The file's bytes: the last block goes out padded to 256, of which 200 are the file's.
    EXPECT_EQ(run_transfer(rx, true),
              (std::vector<std::string>{"0 / 200", "128 / 200", "200 / 200"}));
    EXPECT_FLOAT_EQ(std::stof(bar()->value), 1.0f);
    EXPECT_TRUE(ui->shows("发送完成，共 200 字节"));
    EXPECT_EQ(s->status(), "发送完成，共 200 字节");
    EXPECT_FALSE(s->status_error());
    EXPECT_FALSE(ui->shows("取消传输"));
    EXPECT_TRUE(holds(bodies(s->log().monitor()), "XMODEM: 发送完成，共 200 字节"));
    EXPECT_EQ(rx.wait(), 0);
    std::string want(data.begin(), data.end());
    want.resize(256, '\x1A');
    EXPECT_EQ(test::read_file(dir / "out.bin"), want);
    expect_all_glyphs();
}

TEST_F(XmodemPanel, ReceivesAFileFromSxAndSavesIt) {
    open_port();
    const std::vector<uint8_t> data = test::random_bytes(300, 12);
    test::write_file(dir / "in.bin", std::string(data.begin(), data.end()));
    const auto path = dir / "got.bin";
    dialogs.save_answer = path;
    test::PipePeer sx({"sx", "-q", "in.bin"}, dir.path());

    ASSERT_TRUE(ui->click("接收文件..."));
    EXPECT_EQ(dialogs.suggested, "received.bin");
    EXPECT_EQ(dialogs.filter_count, 0u);
    EXPECT_TRUE(ui->shows("正在接收 -> " + path.string()));
    EXPECT_TRUE(ui->shows("取消传输"));

    // A receive does not know the size: the bytes so far, without a total that would read as
    // finished, counting up block by block.
    const auto shown = run_transfer(sx, false);
    EXPECT_EQ(shown.front(), "已接收 0 字节");
    EXPECT_EQ(shown.back(), "已接收 384 字节");
    for (const std::string& text : shown) EXPECT_EQ(text.find(" / "), std::string::npos) << text;
    EXPECT_GE(shown.size(), 2u);
    EXPECT_FLOAT_EQ(std::stof(bar()->value), 0.0f) << "a receive does not know its size";
    EXPECT_TRUE(ui->shows("接收完成"));
    EXPECT_FALSE(ui->shows("取消传输"));
    EXPECT_EQ(sx.wait(), 0);
    std::string want(data.begin(), data.end());
    want.resize(384, '\x1A');
    EXPECT_EQ(test::read_file(path), want);
    const auto log = bodies(s->log().monitor());
    EXPECT_TRUE(holds(log, "已保存接收文件: " + path.string() + " (384 字节)"));
    EXPECT_TRUE(holds(log, "XMODEM: 接收完成"));
    expect_all_glyphs();
}

TEST_F(XmodemPanel, ASaveThatFailsIsLoggedAndTheReceiveStillCompletes) {
    open_port();
    test::write_file(dir / "in.bin", std::string(300, 'q'));
    // Tests may run as root, who may write any file: a folder that does not exist stops it.
    const auto path = dir / "missing" / "got.bin";
    dialogs.save_answer = path;
    test::PipePeer sx({"sx", "-q", "in.bin"}, dir.path());

    ASSERT_TRUE(ui->click("接收文件..."));
    run_transfer(sx, false);
    EXPECT_TRUE(ui->shows("接收完成"));
    EXPECT_EQ(s->status(), "接收完成");
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto log = bodies(s->log().monitor());
    const std::string failed =
        "保存接收文件失败: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    auto at = std::find(log.begin(), log.end(), failed);
    ASSERT_NE(at, log.end());
    ASSERT_NE(at + 1, log.end());
    EXPECT_EQ(*(at + 1), "XMODEM: 接收完成");
    expect_all_glyphs();
}

TEST_F(XmodemPanel, CancelWhileThePeerIsSilentWaitsForTheDeadline) {
    open_port();
    dialogs.save_answer = dir / "got.bin";
    ASSERT_TRUE(ui->click("接收文件..."));
    EXPECT_EQ(pty.device_read(1), "C");
    // The receiver looks at the flag once more right after its C: cancel only once it is
    // surely inside its wait for the first block.
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(ui->click("取消传输"));
    EXPECT_TRUE(ui->shows("已请求取消..."));
    // The receiver does not look at the flag while it waits for a silent sender.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        ui->run_frames(1);
        ASSERT_TRUE(ui->shows("已请求取消..."));
        ASSERT_TRUE(ui->shows("取消传输"));
    }

    skip->store(61); // the engine's 60 s have passed
    ASSERT_TRUE(test::wait_until([&] {
        ui->run_frames(1);
        return ui->shows("等待对端超时");
    }));
    EXPECT_EQ(ui->find("等待对端超时")->color, (ui::Rgb{220, 80, 80}));
    EXPECT_EQ(s->status(), "等待对端超时");
    EXPECT_TRUE(s->status_error());
    EXPECT_FALSE(ui->shows("取消传输"));
    EXPECT_FALSE(std::filesystem::exists(dir / "got.bin"));
    expect_all_glyphs();
}

TEST_F(XmodemPanel, CancelledDialogsAndUnreadableFiles) {
    open_port();
    ui->run_frames(1);
    const auto log_before = bodies(s->log().monitor());
    ASSERT_TRUE(ui->click("发送文件..."));
    ASSERT_TRUE(ui->click("接收文件..."));
    EXPECT_EQ(dialogs.open_calls, 1);
    EXPECT_EQ(dialogs.save_calls, 1);
    EXPECT_TRUE(ui->shows("—"));
    EXPECT_EQ(s->transfer().state(), session::TransferState::Idle);
    EXPECT_EQ(bodies(s->log().monitor()), log_before);
    EXPECT_EQ(pty.device_read(0, 200ms), "") << "no receive started";

    dialogs.open_answer = dir / "missing.bin";
    ASSERT_TRUE(ui->click("发送文件..."));
    EXPECT_EQ(s->status(),
              "读取文件失败: " +
                  std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_TRUE(s->status_error());
    EXPECT_TRUE(ui->shows("—"));
    EXPECT_EQ(s->transfer().state(), session::TransferState::Idle);
    expect_all_glyphs();
}

} // namespace
} // namespace velmora::app
