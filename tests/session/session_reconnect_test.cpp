// "断线自动重连" on real pseudo-terminals: socat pairs that go away and come back under the
// same link names, as a USB adapter pulled and plugged in again, or a board that resets.
// The session is served the way the frame loop serves it, on the steady clock, and the
// device is played on the pair's other end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "serial/port.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
namespace serial = velmora::serial;

namespace {

// The device's end of a pair: what the session sent, and lines for it.
class Device {
  public:
    explicit Device(const std::string& path) {
        auto p = serial::Port::open(path, serial::PortSettings{}, 20ms);
        if (p) port_.emplace(std::move(p.value()));
    }
    bool ok() const { return port_.has_value(); }
    // Reads until what came holds `part` (kept: later calls see it too), or `limit` passes.
    bool got(const std::string& part, std::chrono::milliseconds limit = 10000ms) {
        return wait_until(
            [&] {
                uint8_t buf[512];
                auto r = port_->read(buf);
                if (r) seen_.append(reinterpret_cast<char*>(buf), r.value());
                return seen_.find(part) != std::string::npos;
            },
            limit);
    }
    void say(const std::string& text) {
        ASSERT_TRUE(
            port_->write_all({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).ok());
    }
    const std::string& seen() const { return seen_; }

  private:
    std::optional<serial::Port> port_;
    std::string seen_;
};

// Serves the session as the frame loop does until `done` holds (or `limit` passes).
bool serve_until(Session& s, const std::function<bool()>& done,
                 std::chrono::milliseconds limit = 10000ms) {
    return wait_until(
        [&] {
            s.service();
            return done();
        },
        limit);
}

// Serves the session for `d`.
void serve_for(Session& s, std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        s.service();
        std::this_thread::sleep_for(10ms);
    }
}

std::vector<std::string> info_bodies(const Log& log) {
    std::vector<std::string> out;
    for (const auto& e : log)
        if (e.kind == LogKind::INFO) out.push_back(e.body);
    return out;
}

bool ends_with(const std::vector<std::string>& all, const std::vector<std::string>& tail) {
    if (tail.size() > all.size()) return false;
    return std::equal(tail.begin(), tail.end(),
                      all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

// The request of the default Modbus poll (slave 1, function 03, address 0, two registers).
const std::string poll_request("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8);

} // namespace

// The port goes away while the timed send, the automatic reply and the Modbus poll run; the
// session says so, waits, and once the same name is back opens it again with no click:
// "已重新连接", and everything carries on as it was, on the same time base.
TEST(Reconnect, APairThatGoesAndComesBackIsReopenedAndEverythingCarriesOn) {
    TempDir dir;
    SocatPair pair(dir.path());
    auto s = session_on(pair.a(), steady_clock());
    ASSERT_TRUE(s->settings.auto_reconnect) << "on for a new session";
    s->settings.newline = velmora::config::Newline::LF;
    s->input.send_text = "PING";
    s->settings.auto_send = true;
    s->settings.auto_interval_ms = 100;
    s->settings.auto_reply = true;
    s->settings.auto_reply_text = "ACK";
    s->settings.mb_interval_ms = 200;
    s->settings.baud = 57600;
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    s->modbus().set_polling(true);
    const TimePoint time_base = s->time_base();
    {
        Device device(pair.b());
        ASSERT_TRUE(device.ok());
        EXPECT_TRUE(serve_until(*s, [&] { return device.got("PING\n", 100ms); }));
    }

    pair.end();
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_waiting(); })) << s->status();
    EXPECT_FALSE(s->is_open());
    EXPECT_EQ(s->status(), "串口已断开，等待设备重新连接…");
    EXPECT_TRUE(s->status_error());
    const auto infos = info_bodies(s->log().monitor());
    ASSERT_GE(infos.size(), 2u);
    EXPECT_EQ(infos[infos.size() - 2].rfind("错误: 连续读取失败，已自动关闭串口: ", 0), 0u)
        << infos[infos.size() - 2];
    EXPECT_EQ(infos.back(), "串口已断开，等待设备重新连接…");
    // A while without the device: still waiting, and every timer still on. A rate chosen
    // meanwhile is for the next open by the user, not for the reconnect.
    s->settings.baud = 9600;
    serve_for(*s, 1200ms);
    EXPECT_TRUE(s->is_waiting());
    EXPECT_TRUE(s->modbus().polling());
    EXPECT_EQ(info_bodies(s->log().monitor()), infos) << "the wait is quiet";

    pair.start();
    const auto back = std::chrono::steady_clock::now();
    Device device(pair.b());
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_open(); })) << s->status();
    std::printf("reopened %lld ms after the name was back\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - back)
                                           .count()));
    EXPECT_FALSE(s->is_waiting());
    EXPECT_EQ(s->status(), "已重新连接");
    EXPECT_FALSE(s->status_error());
    EXPECT_TRUE(ends_with(info_bodies(s->log().monitor()),
                          {"串口已断开，等待设备重新连接…", "已重新连接"}));
    EXPECT_EQ(s->time_base(), time_base) << "the opening goes on";

    // The timed send, the poll and the automatic reply, with no click.
    EXPECT_TRUE(serve_until(*s, [&] { return device.got("PING\n", 50ms); }));
    EXPECT_TRUE(serve_until(*s, [&] { return device.got(poll_request, 50ms); }));
    // A poll collects whatever the device sends as its answer: the reply is tried without it.
    s->modbus().set_polling(false);
    serve_for(*s, 700ms);
    device.say("hello\n");
    EXPECT_TRUE(serve_until(*s, [&] { return device.got("ACK\n", 50ms); }))
        << s->status() << " rx " << s->rx_bytes() << " debug " << s->log().debug().size();
    // The line read after the reconnect is stamped on the lost opening's time base by the
    // worker's receive stage too: later than the moment the name came back.
    const auto hello = std::find_if(s->log().debug().begin(), s->log().debug().end(),
                                    [](const LogEntry& e) { return e.body == "hello"; });
    ASSERT_NE(hello, s->log().debug().end());
    EXPECT_GE(hello->time, format_timestamp(ms_between(time_base, back)));
    // Reopened with the settings of the lost opening (the terminal's own view of them).
    const int fd = ::open(pair.a().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct termios t {};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B57600));
    ::close(fd);
}

// "关闭串口", choosing another port and switching the choice off each end the wait: the port
// is closed as usual, and stays closed when the device comes back.
TEST(Reconnect, TheWaitEndsByCloseByAnotherPortOrBySwitchingItOff) {
    struct Case {
        const char* name;
        std::function<void(Session&)> act;
    } cases[] = {
        {"关闭串口", [](Session& s) { s.open_or_close(); }},
        {"another port", [](Session& s) { s.settings.port = "/dev/ttyVELMORA-other"; }},
        {"switched off", [](Session& s) { s.settings.auto_reconnect = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SocatPair pair(dir.path());
        auto s = session_on(pair.a(), steady_clock());
        ASSERT_TRUE(open_and_wait(*s)) << s->status();
        pair.end();
        ASSERT_TRUE(serve_until(*s, [&] { return s->is_waiting(); })) << s->status();

        c.act(*s);
        ASSERT_TRUE(serve_until(*s, [&] { return !s->is_waiting(); })) << s->status();
        EXPECT_FALSE(s->is_open());
        EXPECT_EQ(s->status(), "串口已关闭");
        EXPECT_EQ(s->log().monitor().back().body, "串口已关闭");

        pair.start();
        serve_for(*s, 1500ms);
        EXPECT_FALSE(s->is_open());
        EXPECT_FALSE(s->is_waiting());
    }
}

// Without "断线自动重连" a lost port is given up as it always was: the error, then
// "串口已关闭", and nothing happens when it comes back.
TEST(Reconnect, SwitchedOffTheLostPortIsClosed) {
    TempDir dir;
    SocatPair pair(dir.path());
    auto s = session_on(pair.a(), steady_clock());
    s->settings.auto_reconnect = false;
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    pair.end();
    ASSERT_TRUE(serve_until(*s, [&] { return !s->is_open(); })) << s->status();
    EXPECT_FALSE(s->is_waiting());
    EXPECT_EQ(s->status(), "串口已关闭");
    const auto infos = info_bodies(s->log().monitor());
    ASSERT_GE(infos.size(), 2u);
    EXPECT_EQ(infos[infos.size() - 2].rfind("错误: 连续读取失败，已自动关闭串口: ", 0), 0u);
    EXPECT_EQ(infos.back(), "串口已关闭");
    pair.start();
    serve_for(*s, 1500ms);
    EXPECT_FALSE(s->is_open());
}

// A device that is back but held by another program is tried again quietly: the status says
// why (the system's reason), the log is left alone, and the port opens once it is free.
TEST(Reconnect, ADeviceBackButBusyIsRetriedQuietlyWithTheReason) {
    TempDir dir, elsewhere;
    SocatPair pair(dir.path());
    auto s = session_on(pair.a(), steady_clock());
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    pair.end();
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_waiting(); })) << s->status();

    // The device comes back under the same name already held by another program: its
    // terminal is taken first, then the name is made to point at it.
    SocatPair other(elsewhere.path());
    std::optional<serial::Port> holder;
    {
        auto held = serial::Port::open(other.a(), serial::PortSettings{}, 20ms);
        ASSERT_TRUE(held) << held.error().text;
        holder.emplace(std::move(held.value()));
    }
    std::filesystem::create_symlink(std::filesystem::read_symlink(other.a()), pair.a());
    const std::string why =
        "等待设备重新连接…（无法打开 " + pair.a() + ": Device or resource busy）";
    ASSERT_TRUE(serve_until(*s, [&] { return s->status() == why; })) << s->status();
    EXPECT_TRUE(s->status_error());
    const size_t logged = s->log().monitor().size();
    serve_for(*s, 1500ms);
    EXPECT_EQ(s->log().monitor().size(), logged) << s->log().monitor().back().body;
    EXPECT_EQ(s->status(), why);
    EXPECT_TRUE(s->is_waiting());

    holder.reset();
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_open(); })) << s->status();
    EXPECT_EQ(s->status(), "已重新连接");
    Device device(other.b());
    ASSERT_TRUE(device.ok());
    s->settings.newline = velmora::config::Newline::LF;
    ASSERT_TRUE(s->sender().core_send("back", false));
    EXPECT_TRUE(serve_until(*s, [&] { return device.got("back\n", 50ms); }));
    std::filesystem::remove(pair.a());
}

// A recording goes on through the loss and the reconnect, and ends with the user's close:
// the file holds the whole story, the closing last.
TEST(Reconnect, ARecordingGoesOnThroughAReconnectAndEndsWithTheClose) {
    TempDir dir;
    SocatPair pair(dir.path());
    auto s = session_on(pair.a(), steady_clock());
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    const auto path = dir / "through.log";
    ASSERT_TRUE(s->start_recording(path, RecordMode::Entries)) << s->status();
    {
        Device device(pair.b());
        ASSERT_TRUE(device.ok());
        device.say("before\n");
        ASSERT_TRUE(serve_until(*s, [&] { return s->rx_bytes() >= 7; }));
    }
    pair.end();
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_waiting(); })) << s->status();
    EXPECT_TRUE(s->recording().active()) << "a lost port does not end it";
    pair.start();
    Device device(pair.b());
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(serve_until(*s, [&] { return s->is_open(); })) << s->status();
    EXPECT_TRUE(s->recording().active());
    device.say("after\n");
    ASSERT_TRUE(serve_until(*s, [&] { return s->rx_bytes() >= 13; }));
    s->open_or_close();
    ASSERT_TRUE(serve_until(*s, [&] { return !s->is_open(); })) << s->status();
    EXPECT_FALSE(s->recording().active()) << "the user's close ends it";
    EXPECT_EQ(s->status().rfind("记录已结束: " + path.string(), 0), 0u) << s->status();

    // In order (received text may come in more than one chunk: only the words are looked for).
    const std::string file = read_file(path);
    size_t at = 0;
    for (const std::string part :
         {"] INFO 开始记录: ", "before", "] INFO 串口已断开，等待设备重新连接…\n",
          "] INFO 已重新连接\n", "after", "] INFO 串口已关闭\n"}) {
        const size_t found = file.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << file;
        at = found + part.size();
    }
    EXPECT_EQ(at, file.size()) << "the closing is the last entry";
}
