// The session's own behaviour: sending, automation and the handling of received data.
// Received data is fed straight into the event pump's steps where the rule is about bytes;
// a real worker on a pseudo-terminal carries everything that is about the line.
#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "base/utf8.hpp"
#include "config/json_io.hpp"
#include "plot/numbers.hpp"
#include "session/app_state.hpp"
#include "session/hex_text.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
namespace config = velmora::config;

namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> bodies(const Log& log) {
    std::vector<std::string> out;
    for (const auto& e : log) out.push_back(e.body);
    return out;
}

// A session whose port is a real pseudo-terminal; the test plays the device.
struct OpenSession : ::testing::Test {
    ManualClock clock;
    PtyPair pty;
    std::unique_ptr<Session> s;

    void SetUp() override {
        s = session_on(pty.port_path(), clock);
        ASSERT_TRUE(open_and_wait(*s)) << s->status();
    }
    // What the device has received within a short while.
    std::string device_got(size_t want) { return pty.device_read(want, 3000ms); }
    void settle() {
        // Let the worker pass on whatever it has, then apply it.
        std::this_thread::sleep_for(60ms);
        s->drain_events();
    }
};

} // namespace

//-----------------------------------------------------------------------------
// Sending
//-----------------------------------------------------------------------------

TEST(SessionSend, ClosedPortRefusesEverySend) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.input.send_text = "AT";
    s.sender().send_input();
    EXPECT_EQ(s.status(), "串口未打开");
    EXPECT_TRUE(s.status_error());
    EXPECT_TRUE(s.log().monitor().empty());
    EXPECT_TRUE(s.sender().history().empty());
    EXPECT_EQ(s.input.send_text, "AT");
    EXPECT_EQ(s.tx_bytes(), 0u);

    s.open_or_close();
    EXPECT_EQ(s.status(), "请先选择串口");
    EXPECT_TRUE(s.status_error());
}

TEST_F(OpenSession, CoreSendEncodesLogsAndCounts) {
    struct Case {
        const char* text;
        bool hex;
        config::Newline nl;
        std::string wire; // empty: nothing sent
        std::string logged;
        const char* status; // nullptr: status untouched
    } cases[] = {
        {"01 03 00 00 00 02", true, config::Newline::CRLF, std::string("\x01\x03\0\0\0\x02\r\n", 8),
         "01 03 00 00 00 02 0D 0A", nullptr},
        {"AT", false, config::Newline::CRLF, "AT\r\n", "AT\r\n", nullptr},
        {"A,B-C D", true, config::Newline::None, "\xAB\xCD", "AB CD", nullptr},
        {"+F", true, config::Newline::LF, "\x0F\n", "0F 0A", nullptr},
        {"", false, config::Newline::CR, "\r", "\r", nullptr},
        {"中文", false, config::Newline::None, "中文", "中文", nullptr},
        {"1 2 3", true, config::Newline::CRLF, "", "",
         "十六进制解析错误: 十六进制字符数量应为偶数"},
        {"0x10", true, config::Newline::CRLF, "", "", "十六进制解析错误: 第 1 个字节 \"0x\" 无效"},
        {"", false, config::Newline::None, "", "", nullptr},
    };
    uint64_t counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s->set_status("before", false);
        s->settings.newline = c.nl;
        size_t monitor_before = s->log().monitor().size();
        bool ok = s->sender().core_send(c.text, c.hex);
        EXPECT_EQ(ok, !c.wire.empty());
        if (c.status) {
            EXPECT_EQ(s->status(), c.status);
            EXPECT_TRUE(s->status_error());
        } else {
            EXPECT_EQ(s->status(), "before");
        }
        if (c.wire.empty()) {
            EXPECT_EQ(s->log().monitor().size(), monitor_before);
            continue;
        }
        counted += c.wire.size();
        EXPECT_EQ(s->tx_bytes(), counted);
        EXPECT_EQ(s->log().monitor().back().body, c.logged);
        EXPECT_EQ(s->log().monitor().back().kind, LogKind::TX);
        EXPECT_EQ(s->log().debug().back().body, c.logged);
        EXPECT_EQ(device_got(c.wire.size()), c.wire);
    }
    EXPECT_EQ(device_got(0).size(), 0u) << "nothing else reached the device";
}

TEST_F(OpenSession, HistoryKeepsHundredNewestWithDuplicates) {
    s->settings.newline = config::Newline::None;
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(
            s->sender().send_and_remember(std::string("m").append(std::to_string(i)), false));
    ASSERT_EQ(s->sender().history().size(), 100u);
    EXPECT_EQ(s->sender().history().front(), "m100");
    EXPECT_EQ(s->sender().history().back(), "m1");

    s->sender().send_and_remember("m100", false);
    EXPECT_EQ(s->sender().history()[0], "m100");
    EXPECT_EQ(s->sender().history()[1], "m100");

    // An empty box with CRLF sends the suffix but remembers nothing; bad hex remembers nothing.
    s->settings.newline = config::Newline::CRLF;
    s->input.send_text.clear();
    s->sender().send_input();
    EXPECT_EQ(s->sender().history()[0], "m100");
    EXPECT_EQ(s->log().monitor().back().body, "\r\n");
    s->settings.send_hex = true;
    s->input.send_text = "zz";
    s->sender().send_input();
    EXPECT_EQ(s->sender().history().size(), 100u);
    EXPECT_EQ(s->sender().history()[0], "m100");
}

//-----------------------------------------------------------------------------
// Automation
//-----------------------------------------------------------------------------

TEST_F(OpenSession, TimedSendFollowsItsClock) {
    s->settings.newline = config::Newline::None;
    s->input.send_text = "T";
    s->settings.auto_send = true;
    s->settings.auto_interval_ms = 0; // counts as 10 ms
    clock.advance(9ms);               // the clock started with the session
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 0u);
    clock.advance(1ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 1u);
    clock.advance(9ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 1u);
    clock.advance(1ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 2u);

    s->settings.auto_interval_ms = 11;
    clock.advance(10ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 2u);
    clock.advance(1ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 3u);

    // Off: nothing, and the clock is left alone, so switching on sends in the next frame.
    s->settings.auto_send = false;
    clock.advance(5s);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 3u);
    s->settings.auto_send = true;
    s->automation().timed_send_tick();
    EXPECT_EQ(s->sender().history().size(), 4u);
    EXPECT_EQ(device_got(4), "TTTT");

    // A failing timed send reports each time and stays on.
    s->settings.send_hex = true;
    s->input.send_text = "G";
    clock.advance(20ms);
    s->automation().timed_send_tick();
    EXPECT_TRUE(s->status_error());
    EXPECT_TRUE(s->settings.auto_send);
}

TEST_F(OpenSession, BatchSendsLinesAtTheInterval) {
    s->settings.newline = config::Newline::None;
    s->settings.batch_interval_ms = 500;
    s->input.batch_text = "AT\r\n\r\n AT+RST\r\n   \r\n";
    s->automation().start_batch();
    ASSERT_TRUE(s->automation().batch_running());
    EXPECT_EQ(s->automation().batch_lines(), (std::vector<std::string>{"AT", " AT+RST"}));
    EXPECT_EQ(s->automation().batch_progress(), (std::pair<size_t, size_t>{0, 2}));
    s->automation().batch_tick(); // first line due at once
    EXPECT_EQ(s->automation().batch_progress(), (std::pair<size_t, size_t>{1, 2}));
    clock.advance(499ms);
    s->automation().batch_tick();
    EXPECT_EQ(s->automation().batch_progress().first, 1u);
    clock.advance(1ms);
    s->automation().batch_tick();
    EXPECT_EQ(s->automation().batch_progress(), (std::pair<size_t, size_t>{2, 2}));
    EXPECT_TRUE(s->automation().batch_running());
    s->automation().batch_tick(); // finishes on the next tick without waiting
    EXPECT_FALSE(s->automation().batch_running());
    EXPECT_EQ(device_got(9), "AT AT+RST");
    EXPECT_TRUE(s->sender().history().empty()) << "batch lines stay out of the history";

    // Stop keeps the progress; a new start begins at the first line.
    s->input.batch_text = "a\nb\nc";
    s->automation().start_batch();
    s->automation().batch_tick();
    s->automation().stop_batch();
    EXPECT_EQ(s->automation().batch_progress(), (std::pair<size_t, size_t>{1, 3}));
    clock.advance(1s);
    s->automation().batch_tick();
    EXPECT_EQ(s->automation().batch_progress().first, 1u);
    s->automation().start_batch();
    EXPECT_EQ(s->automation().batch_progress(), (std::pair<size_t, size_t>{0, 3}));

    s->input.batch_text = " \r\n\t\n";
    s->automation().start_batch();
    EXPECT_EQ(s->status(), "批量内容为空");
    EXPECT_TRUE(s->automation().batch_lines().empty());
    EXPECT_FALSE(s->automation().batch_running());
}

TEST_F(OpenSession, BatchPausesWhileClosedAndResumes) {
    s->settings.newline = config::Newline::None;
    s->settings.batch_interval_ms = 5; // counts as 10
    s->input.batch_text = "1\n2\n3\n4\n5";
    s->automation().start_batch();
    s->automation().batch_tick();
    clock.advance(10ms);
    s->automation().batch_tick();
    EXPECT_EQ(device_got(2), "12");

    s->open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    clock.advance(1s);
    s->automation().batch_tick();
    EXPECT_TRUE(s->automation().batch_running());
    EXPECT_EQ(s->automation().batch_progress().first, 2u);

    ASSERT_TRUE(open_and_wait(*s));
    s->automation().batch_tick();
    EXPECT_EQ(s->automation().batch_progress().first, 3u);
    EXPECT_EQ(device_got(1), "3");
}

// Frames come late by a varying amount, yet a timer keeps the rate the user set: the next
// send is due one interval after the last one was due, not after the frame that sent it. With
// frames at most one interval apart, every due time up to the last frame has had its send.
TEST_F(OpenSession, TimersKeepTheirRateWhateverTheFramesLateness) {
    using ms = std::chrono::milliseconds;
    s->settings.newline = config::Newline::None;
    s->input.send_text.assign(1, 'T');
    s->settings.auto_interval_ms = 100;
    s->settings.batch_interval_ms = 100;
    s->input.batch_text.clear();
    for (int i = 0; i < 400; ++i) s->input.batch_text += "B\n";

    enum class Timer { Timed, Batch };
    struct Case {
        Timer timer;
        std::vector<ms> gaps; // frame gaps, repeated for 10 s
    } cases[] = {
        {Timer::Timed, {33ms}},      {Timer::Timed, {30ms, 45ms, 31ms, 38ms, 52ms}},
        {Timer::Timed, {99ms, 7ms}}, {Timer::Timed, {100ms}},
        {Timer::Batch, {33ms}},      {Timer::Batch, {30ms, 45ms, 31ms, 38ms, 52ms}},
        {Timer::Batch, {100ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.timer == Timer::Timed ? "timed" : "batch") << " "
                                        << c.gaps.front().count() << " ms frames");
        if (c.timer == Timer::Timed) {
            // Left off since the last case, the timer is behind: its first send goes out at
            // once, and the sends counted are those of the schedule that starts with it.
            clock.advance(1s);
            s->settings.auto_send = true;
            s->automation().timed_send_tick();
            ASSERT_EQ(device_got(1), "T");
        }
        const uint64_t before = s->tx_bytes();
        if (c.timer == Timer::Batch) {
            s->automation().start_batch();
            s->automation().batch_tick(); // the first line goes out at once
        }
        ms elapsed{0};
        for (size_t i = 0; elapsed + c.gaps[i % c.gaps.size()] <= 10s; ++i) {
            clock.advance(c.gaps[i % c.gaps.size()]);
            elapsed += c.gaps[i % c.gaps.size()];
            s->automation().timed_send_tick();
            s->automation().batch_tick();
        }
        s->settings.auto_send = false;
        s->automation().stop_batch();
        // Due at 100, 200, ... ms; the batch's first line is due at its start too.
        const uint64_t due = static_cast<uint64_t>(elapsed / 100ms) + (c.timer == Timer::Batch);
        const uint64_t sent = s->tx_bytes() - before;
        EXPECT_EQ(sent, due) << "over " << elapsed.count() << " ms";
        EXPECT_EQ(device_got(sent).size(), sent);
    }
}

// A timer left more than one interval behind (a stall of the frames, a dialog) sends once and
// goes on one interval later: it does not catch up with a burst.
TEST_F(OpenSession, ATimerFarBehindSendsOnceAndGoesOn) {
    s->settings.newline = config::Newline::None;
    s->input.send_text.assign(1, 'T');
    s->settings.auto_interval_ms = 100;
    s->settings.batch_interval_ms = 100;
    s->input.batch_text = "1\n2\n3\n4\n5\n6\n7\n8\n9";
    s->settings.auto_send = true;
    s->automation().start_batch();
    s->automation().batch_tick(); // the first line, at once
    clock.advance(100ms);
    s->automation().timed_send_tick();
    s->automation().batch_tick();
    ASSERT_EQ(device_got(3).size(), 3u);

    struct Case {
        std::chrono::milliseconds stall;
    } cases[] = {{150ms}, {201ms}, {5s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stall.count());
        const uint64_t before = s->tx_bytes();
        clock.advance(c.stall);
        s->automation().timed_send_tick();
        s->automation().batch_tick();
        EXPECT_EQ(s->tx_bytes() - before, 2u) << "one send of each timer, no burst";
        // At most one interval late the schedule holds (the next send due 50 ms on); further
        // behind, it starts again from the frame after the stall.
        const bool kept = c.stall - 100ms <= 100ms;
        clock.advance(kept ? 50ms : 99ms);
        s->automation().timed_send_tick();
        s->automation().batch_tick();
        EXPECT_EQ(s->tx_bytes() - before, kept ? 4u : 2u);
        clock.advance(kept ? 100ms : 1ms);
        s->automation().timed_send_tick();
        s->automation().batch_tick();
        EXPECT_EQ(s->tx_bytes() - before, kept ? 6u : 4u);
        device_got(s->tx_bytes() - before);
    }
}

// A loop that sleeps until next_deadline() and then serves the session misses no timer: at
// the deadline the due timer fires, just before it nothing does, and with no timer running
// (or the port closed) there is no deadline at all.
TEST_F(OpenSession, NextDeadlineIsTheEarliestTimerAndTheTimersFireThere) {
    EXPECT_EQ(s->next_deadline(), std::nullopt) << "no timer runs";
    s->settings.newline = config::Newline::None;
    s->input.send_text = "T";
    s->settings.auto_send = true;
    s->settings.auto_interval_ms = 250;
    // The timed send's schedule started with the session: the clock has not moved since.
    EXPECT_EQ(*s->next_deadline() - clock.now(), 250ms);
    s->input.batch_text = "a\nb\nc";
    s->settings.batch_interval_ms = 100;
    s->automation().start_batch();
    s->automation().batch_tick(); // the first line goes out at once
    std::string sent = "a";
    // Batch lines at 100 and 200 ms, after the last one its end at once; timed sends at 250,
    // 500 and 750 ms.
    using ms = std::chrono::milliseconds;
    const std::vector<std::pair<ms, std::string>> expected = {
        {100ms, "b"}, {200ms, "c"}, {200ms, ""}, {250ms, "T"}, {500ms, "T"}, {750ms, "T"}};
    const TimePoint start = clock.now();
    for (const auto& [at, what] : expected) {
        SCOPED_TRACE(at.count());
        const std::optional<TimePoint> due = s->next_deadline();
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(*due - start, at);
        const uint64_t before = s->tx_bytes();
        if (*due > clock.now()) {
            clock.advance(*due - clock.now() - 1ms);
            s->service();
            EXPECT_EQ(s->tx_bytes(), before) << "nothing is due a millisecond early";
            clock.advance(1ms);
        }
        s->service();
        EXPECT_EQ(s->tx_bytes(), before + what.size());
        sent += what;
    }
    EXPECT_FALSE(s->automation().batch_running());
    EXPECT_EQ(device_got(sent.size()), sent);
    EXPECT_EQ(*s->next_deadline() - start, 1000ms) << "only the timed send is left";

    // Modbus polling counts from its last poll; a closed port runs no timer.
    s->settings.auto_send = false;
    s->modbus().set_polling(true);
    s->settings.mb_interval_ms = 500;
    s->modbus().poll_tick(); // due long since: a poll goes out now, the next counts from it
    EXPECT_EQ(*s->next_deadline() - clock.now(), 500ms);
    s->open_or_close();
    ASSERT_TRUE(velmora::test::wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    EXPECT_EQ(s->next_deadline(), std::nullopt);
}

TEST(SessionBatch, StartNeedsAnOpenPort) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    // The lines of an earlier batch, started and stopped while the port was open (the
    // worker has no port: its answers to the opened session are never drained).
    s.apply(velmora::serial::OpenedEvent{clock.now()});
    s.input.batch_text = "old";
    s.automation().start_batch();
    s.automation().stop_batch();
    s.apply(velmora::serial::ClosedEvent{});
    s.input.batch_text = "AT";
    s.automation().start_batch();
    EXPECT_EQ(s.status(), "串口未打开");
    EXPECT_EQ(s.automation().batch_lines(), std::vector<std::string>{"old"});
    EXPECT_FALSE(s.automation().batch_running());
}

TEST_F(OpenSession, QuickCommandsSendWithTheirOwnHexFlag) {
    s->settings.newline = config::Newline::CRLF;
    s->settings.quick = {{"读", "01 03", true}, {"at", "AT", false}};
    s->automation().send_quick(0);
    s->automation().send_quick(1);
    s->automation().send_quick(2); // outside: nothing
    EXPECT_EQ(device_got(8), std::string("\x01\x03\r\nAT\r\n"));
    EXPECT_EQ(s->sender().history(), (std::vector<std::string>{"AT", "01 03"}));
}

// Every way text goes out uses the session's encoding; hex text is the bytes it denotes. The
// TX entries show the text as typed (hex: the bytes sent). A character the encoding has no
// form for sends nothing, says which one, and leaves what was typed where it was.
TEST_F(OpenSession, TextGoesOutInTheSessionsEncodingByEveryPath) {
    s->settings.newline = config::Newline::CRLF;
    s->settings.encoding = velmora::text::Encoding::Gb18030;
    const std::string gbk = "\xCE\xC2\xB6\xC8\r\n"; // "温度" and CR LF
    struct Case {
        const char* path;
        std::function<void()> send;
    } cases[] = {
        {"send box",
         [&] {
             s->input.send_text = "温度";
             s->sender().send_input();
         }},
        {"quick command",
         [&] {
             s->settings.quick = {{"温", "温度", false}};
             s->automation().send_quick(0);
         }},
        {"batch line",
         [&] {
             s->input.batch_text = "温度\n";
             s->automation().start_batch();
             s->automation().batch_tick();
         }},
        {"auto reply",
         [&] {
             s->settings.auto_reply = true;
             s->settings.auto_reply_text = "温度";
             const size_t before = s->log().monitor().size();
             pty.device_write(std::string("Q\n"));
             ASSERT_TRUE(wait_until([&] {
                 s->drain_events();
                 return s->log().monitor().size() >= before + 2; // RX, then the reply
             }));
             s->settings.auto_reply = false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.send();
        EXPECT_EQ(device_got(gbk.size()), gbk);
        const LogEntry& tx = s->log().monitor().back();
        EXPECT_EQ(tx.kind, LogKind::TX);
        EXPECT_EQ(tx.body, "温度\r\n");
        EXPECT_EQ(std::string(tx.bytes.begin(), tx.bytes.end()), gbk);
        EXPECT_EQ(s->log().debug().back().body, "温度\r\n");
    }

    // UTF-16 writes the line end in its units, after text and after hex alike (the device
    // reads its line ends in them); hex stays the bytes typed.
    s->settings.encoding = velmora::text::Encoding::Utf16Be;
    EXPECT_TRUE(s->sender().core_send("温", false));
    EXPECT_EQ(device_got(6), std::string("\x6E\x29\x00\r\x00\n", 6));
    EXPECT_TRUE(s->sender().core_send("CE C2", true));
    EXPECT_EQ(device_got(6), std::string("\xCE\xC2\x00\r\x00\n", 6));
    EXPECT_EQ(s->log().monitor().back().body, "CE C2 00 0D 00 0A");

    struct Refusal {
        velmora::text::Encoding encoding;
        const char* typed;
        const char* status;
    } refusals[] = {
        {velmora::text::Encoding::Big5, "温度", "无法用 Big5 编码的字符: “温”"},
        {velmora::text::Encoding::Latin1, "25℃", "无法用 ISO-8859-1 编码的字符: “℃”"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.typed);
        s->settings.encoding = r.encoding;
        const size_t monitor_before = s->log().monitor().size();
        const uint64_t tx_before = s->tx_bytes();
        s->input.send_text = r.typed;
        s->sender().send_input();
        EXPECT_EQ(s->status(), r.status);
        EXPECT_TRUE(s->status_error());
        EXPECT_EQ(s->input.send_text, r.typed) << "what was typed stays";
        EXPECT_EQ(s->log().monitor().size(), monitor_before);
        EXPECT_EQ(s->tx_bytes(), tx_before);
        s->settings.quick = {{"q", r.typed, false}};
        s->set_status("before", false);
        s->automation().send_quick(0);
        EXPECT_EQ(s->status(), r.status);
        EXPECT_EQ(s->settings.quick[0].data, r.typed);
    }
    EXPECT_EQ(pty.device_read(1, 300ms), "") << "nothing went out";
}

//-----------------------------------------------------------------------------
// Received data
//-----------------------------------------------------------------------------

// A CR LF line end is one line end: one Debug entry and one reply per line, also when the CR
// ends one read and the LF begins the next.
TEST_F(OpenSession, ReceivedLinesAreLoggedAndAnswered) {
    s->settings.auto_reply = true;
    s->settings.auto_reply_text = "R";
    s->settings.newline = config::Newline::None;
    size_t monitor_before = s->log().monitor().size();
    pty.device_write(std::string("OK\r\n"));
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->log().debug().size() >= 2;
    }));
    EXPECT_EQ(s->rx_bytes(), 4u);
    ASSERT_EQ(s->log().monitor().size(), monitor_before + 2); // RX + one TX reply
    EXPECT_EQ(s->log().monitor()[monitor_before].body, "OK\r\n");
    EXPECT_EQ(bodies(s->log().debug()), (std::vector<std::string>{"OK", "R"}));
    EXPECT_EQ(device_got(1), "R");

    pty.device_write(std::string("A\r"));
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->log().debug().size() >= 4;
    }));
    pty.device_write(std::string("\nB\r\n"));
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->log().debug().size() >= 6;
    }));
    settle();
    EXPECT_EQ(bodies(s->log().debug()), (std::vector<std::string>{"OK", "R", "A", "R", "B", "R"}));
    EXPECT_EQ(device_got(2), "RR");
}

TEST(SessionReceive, LinesAreCutAsTheyArrive) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.settings.dbg_parse = true;
    s.on_received(bytes_of("tem"));
    s.on_received(bytes_of("p=25\n"));
    EXPECT_EQ(bodies(s.log().monitor()), (std::vector<std::string>{"tem", "p=25\n"}));
    EXPECT_EQ(bodies(s.log().debug()), (std::vector<std::string>{"temp=25   => [25]"}));

    // A Chinese character split across two reads comes out whole in both logs: in the Monitor
    // log with the read that completes it.
    s.on_received(bytes_of("\xE4\xB8"));
    s.on_received(bytes_of("\xAD\n"));
    EXPECT_EQ(s.log().monitor()[2].body, "");
    EXPECT_EQ(s.log().monitor()[3].body, "中\n");
    EXPECT_EQ(s.log().debug().back().body, "中");

    // 5000 bytes without an end: one 4097-byte line, the rest waits.
    s.settings.dbg_parse = false;
    s.on_received(bytes_of(std::string(5000, 'x')));
    EXPECT_EQ(s.log().debug().back().body, std::string(4097, 'x'));
    s.on_received(bytes_of("\n"));
    EXPECT_EQ(s.log().debug().back().body, std::string(903, 'x'));
}

// Both hex views show the bytes as received, never the decoded text encoded again.
TEST(SessionReceive, HexViewsAndPause) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.settings.hex_mode = true;
    s.settings.dbg_hex = true;
    s.on_received(bytes_of("A\xFF\n"));
    EXPECT_EQ(s.log().monitor().back().body, "41 FF 0A");
    EXPECT_EQ(s.log().debug().back().body, "41 FF");
    s.settings.encoding = velmora::text::Encoding::Gb18030;
    s.on_received(bytes_of("\xCE\xC2\xB6\xC8\r\n"));
    EXPECT_EQ(s.log().monitor().back().body, "CE C2 B6 C8 0D 0A");
    EXPECT_EQ(s.log().debug().back().body, "CE C2 B6 C8");
    s.settings.encoding = velmora::text::Encoding::Utf8;

    s.settings.dbg_parse = true;
    s.on_received(bytes_of("v=1.5\n"));
    EXPECT_EQ(s.log().debug().back().body, "76 3D 31 2E 35   => [1.5]");

    // Paused: counted and plotted, but not logged; switched off, one INFO entry says how
    // much was left out.
    s.log().set_paused(true);
    size_t m = s.log().monitor().size(), d = s.log().debug().size();
    uint64_t rx = s.rx_bytes();
    s.on_received(bytes_of("25.5,60\n"));
    s.on_received(bytes_of("7\n"));
    EXPECT_EQ(s.log().monitor().size(), m);
    EXPECT_EQ(s.log().debug().size(), d);
    EXPECT_EQ(s.rx_bytes(), rx + 10);
    EXPECT_EQ(s.log().skipped_bytes(), 10u);
    ASSERT_EQ(s.plot().series().channels().size(), 2u);
    EXPECT_EQ(s.plot().series().channels()[1].points().back().v, 60);
    s.log().set_paused(false);
    ASSERT_EQ(s.log().monitor().size(), m + 1);
    EXPECT_EQ(s.log().monitor().back().kind, LogKind::INFO);
    EXPECT_EQ(s.log().monitor().back().body, "暂停期间略过 10 字节");
    EXPECT_EQ(s.log().skipped_bytes(), 0u);
    EXPECT_EQ(s.log().debug().size(), d) << "INFO entries are the Monitor log's only";
}

TEST(SessionReceive, PlotFeedUsesTimeSinceTimeBase) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    clock.advance(1500ms);
    s.on_received(bytes_of("1,2\r\n3"));
    ASSERT_EQ(s.plot().series().channels().size(), 2u);
    EXPECT_DOUBLE_EQ(s.plot().series().channels()[0].points()[0].t, 1.5);
    s.settings.show_plot = false;
    s.on_received(bytes_of("\n"));
    EXPECT_EQ(s.plot().series().channels()[0].size(), 1u) << "feed off: the unfinished line waits";
    s.settings.show_plot = true;
    s.on_received(bytes_of("4\n"));
    EXPECT_EQ(s.plot().series().channels()[0].points().back().v, 34);
}

// The Debug log and the plot cut lines with buffers of their own: clearing one or resetting
// the other mid-line must not leak into the other.
TEST(SessionReceive, DebugAndPlotBuffersStayIndependent) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.on_received(bytes_of("12"));
    s.clear_debug_log();
    s.on_received(bytes_of("3\n"));
    EXPECT_EQ(bodies(s.log().debug()), std::vector<std::string>{"3"});
    EXPECT_EQ(s.plot().series().channels()[0].points().back().v, 123);

    s.on_received(bytes_of("45"));
    s.apply(velmora::serial::OpenedEvent{clock.now()}); // resets the plot
    s.on_received(bytes_of("6\n7,8\n"));
    EXPECT_EQ(bodies(s.log().debug()), (std::vector<std::string>{"3", "456", "7,8"}));
    ASSERT_EQ(s.plot().series().channels().size(), 2u);
    EXPECT_EQ(s.plot().series().channels()[0].points()[0].v, 6);
    EXPECT_EQ(s.plot().series().channels()[0].points()[1].v, 7);

    // Back in step after a common line end: the next lines reach both.
    s.on_received(bytes_of("9\n"));
    EXPECT_EQ(s.log().debug().back().body, "9");
    EXPECT_EQ(s.plot().series().channels()[0].points().back().v, 9);
}

namespace {

// The line rules taken literally, one byte at a time: the model the session must match. CR LF
// is one line end, a CR on an empty line ends nothing.
struct ReferenceCutter {
    std::string buf;
    bool after_cr = false;
    template <class F> void feed(std::string_view bytes, F&& on_line) {
        for (char c : bytes) {
            if (c == '\n') {
                if (buf.empty() && after_cr) {
                    after_cr = false;
                    continue;
                }
                after_cr = false;
                on_line(buf);
                buf.clear();
            } else if (c == '\r') {
                if (buf.empty()) {
                    after_cr = false;
                    continue;
                }
                after_cr = true;
                on_line(buf);
                buf.clear();
            } else {
                const bool full = buf.size() >= 4096;
                buf += c;
                if (full) {
                    after_cr = false;
                    on_line(buf);
                    buf.clear();
                }
            }
        }
    }
    void clear() {
        buf.clear();
        after_cr = false;
    }
};

// What the Debug log and the plot must show: two cutters of their own, each fed separately.
struct ReferenceReceiver {
    ReferenceCutter debug, plot;
    std::vector<std::pair<LogKind, std::string>> debug_entries;
    std::vector<std::vector<velmora::plot::Point>> channels;

    void received(const Session& s, std::string_view bytes, double t) {
        debug.feed(bytes, [&](const std::string& line) {
            const std::string text = velmora::base::decode_utf8_lossy(line);
            if (!s.log().paused()) {
                std::string body = s.settings.dbg_hex ? hex_dump(line) : text;
                if (s.settings.dbg_parse)
                    body += velmora::plot::format_numbers(velmora::plot::extract_numbers(text));
                debug_entries.emplace_back(LogKind::RX, body);
            }
            if (s.settings.auto_reply && s.is_open())
                debug_entries.emplace_back(LogKind::TX, s.settings.auto_reply_text);
        });
        if (!s.settings.show_plot) return;
        plot.feed(bytes, [&](const std::string& line) {
            const auto numbers =
                velmora::plot::extract_numbers(velmora::base::decode_utf8_lossy(line));
            // A line gives the plot no more channels than it keeps.
            const size_t kept = std::min(numbers.size(), velmora::plot::SeriesStore::max_channels);
            if (channels.size() < kept) channels.resize(kept);
            for (size_t k = 0; k < kept; ++k) channels[k].push_back({t, numbers[k]});
        });
    }
};

// Received data as a device might send it: numbers, separators, both line ends, Chinese text
// and bytes that are not UTF-8, now and then a long run without any line end.
std::string random_chunk(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "0",
        "1",
        "7",
        "25",
        ".",
        "5",
        "-",
        "+",
        ",",
        " ",
        "a",
        "temp=",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "\xE4\xB8\xAD",
        "\xE4",
        "\xB8\xAD",
        "\xFF",
        "1e5",
        "3.25",
    };
    std::string out;
    if (rng() % 25 == 0) {
        out.assign(1 + rng() % 9000, static_cast<char>('0' + rng() % 10));
        if (rng() % 2) out[rng() % out.size()] = static_cast<char>(rng() % 2 ? '\n' : '\r');
        return out;
    }
    const size_t count = 1 + rng() % 30;
    for (size_t i = 0; i < count; ++i) out += pieces[rng() % pieces.size()];
    return out;
}

} // namespace

// The Debug log and the plot share one cut of the received bytes while their buffers agree;
// whatever the interleaving of data, clearing, resets and switches, the outcome must be that
// of two cutters fed on their own.
TEST(SessionReceive, SharedCutMatchesTwoSeparateCutters) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ManualClock clock;
        Session s(0, SessionContext{&clock, {}});
        // Open, so the auto-reply sends; nothing drains the worker's answers.
        s.apply(velmora::serial::OpenedEvent{clock.now()});
        s.settings.newline = config::Newline::None;
        s.settings.auto_reply_text = "R";
        ReferenceReceiver ref;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t op = rng() % 100;
            if (op < 70) {
                const std::string chunk = random_chunk(rng);
                const double t = std::chrono::duration<double>(clock.now() - s.time_base()).count();
                ref.received(s, chunk, t);
                s.on_received(bytes_of(chunk));
                clock.advance(std::chrono::microseconds(rng() % 3000));
            } else if (op < 78) {
                s.settings.show_plot = !s.settings.show_plot;
            } else if (op < 83) {
                s.log().set_paused(!s.log().paused());
            } else if (op < 84) {
                s.clear_debug_log();
                ref.debug.clear();
                ref.debug_entries.clear();
            } else if (op < 86) {
                s.apply(velmora::serial::OpenedEvent{clock.now()}); // resets the plot
                ref.plot.clear();
                ref.channels.clear();
            } else if (op < 91) {
                s.settings.dbg_parse = !s.settings.dbg_parse;
            } else if (op < 95) {
                s.settings.dbg_hex = !s.settings.dbg_hex;
            } else {
                s.settings.auto_reply = !s.settings.auto_reply;
            }

            if (step % 20 != 19) continue;
            // The logs keep their newest 5000 entries, the channels their newest 2000 points.
            const size_t keep = std::min(ref.debug_entries.size(), Log::max_entries);
            ASSERT_EQ(s.log().debug().size(), keep) << "step " << step;
            for (size_t i = 0; i < keep; ++i) {
                const auto& want = ref.debug_entries[ref.debug_entries.size() - keep + i];
                ASSERT_EQ(s.log().debug()[i].kind, want.first) << "step " << step << " entry " << i;
                ASSERT_EQ(s.log().debug()[i].body, want.second)
                    << "step " << step << " entry " << i;
            }
            const auto& channels = s.plot().series().channels();
            ASSERT_EQ(channels.size(), ref.channels.size()) << "step " << step;
            for (size_t k = 0; k < channels.size(); ++k) {
                const auto& want = ref.channels[k];
                const size_t n = std::min(want.size(), velmora::plot::Channel::capacity);
                const auto got = channels[k].points();
                ASSERT_EQ(got.size(), n) << "step " << step << " channel " << k;
                ASSERT_TRUE(
                    std::equal(got.begin(), got.end(), want.end() - static_cast<std::ptrdiff_t>(n)))
                    << "step " << step << " channel " << k;
            }
        }
    }
}

TEST_F(OpenSession, OpenAndCloseEventsUpdateTheSession) {
    EXPECT_EQ(s->status(), "串口已打开");
    EXPECT_EQ(s->log().monitor().back().body, "串口已打开");
    EXPECT_EQ(s->log().monitor().back().time, "00:00:00.000");
    s->on_received(bytes_of("1\n"));
    EXPECT_FALSE(s->plot().series().empty());

    s->modbus().set_polling(true);
    s->open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    EXPECT_EQ(s->status(), "串口已关闭");
    EXPECT_FALSE(s->status_error());
    EXPECT_FALSE(s->modbus().polling());
    EXPECT_FALSE(s->plot().series().empty()) << "closing keeps the plot";

    clock.advance(90s);
    ASSERT_TRUE(open_and_wait(*s));
    EXPECT_TRUE(s->plot().series().empty()) << "opening resets the plot";
    EXPECT_EQ(s->log().monitor().back().time, "00:00:00.000");
}

// The closed event ends what needs an open port: polling stops and a transfer that was going
// counts as ended. (Applied as the pump applies it: the worker has no port and its answers to
// the commands below are never drained.)
TEST(SessionEvents, ClosedEventStopsPollingAndEndsTheTransfer) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.apply(velmora::serial::OpenedEvent{clock.now()});
    ASSERT_TRUE(s.is_open());
    s.modbus().set_polling(true);
    s.transfer().start_receive("unused.bin");
    ASSERT_EQ(s.transfer().state(), TransferState::Receiving);
    s.set_status("别的消息", true);

    s.apply(velmora::serial::ClosedEvent{});
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(s.modbus().polling());
    EXPECT_EQ(s.transfer().state(), TransferState::Idle);
    EXPECT_EQ(s.status(), "串口已关闭");
    EXPECT_FALSE(s.status_error());
    EXPECT_EQ(s.log().monitor().back().body, "串口已关闭");
    EXPECT_EQ(s.log().monitor().back().kind, LogKind::INFO);
}

TEST(SessionEvents, ErrorEventReachesStatusAndLog) {
    ManualClock clock;
    Session s(0, SessionContext{
                     &clock, [] { return std::vector<std::string>{"/nonexistent/ttyVELMORA"}; }});
    s.open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s.drain_events();
        return s.status_error();
    }));
    EXPECT_EQ(s.status().rfind("无法打开 /nonexistent/ttyVELMORA: ", 0), 0u) << s.status();
    EXPECT_EQ(s.log().monitor().back().body, "错误: " + s.status());
    EXPECT_FALSE(s.is_open());
}

// A port name with a NUL in it opened the device named by the text before the NUL (here a real
// pseudo-terminal) and saved the whole name back. Now the open is refused with a clear message
// (the NUL shown as \0), the device stays free, and the name is kept and stored as it was.
TEST(SessionEvents, PortNameWithNulIsRefusedAndKeptAsItWas) {
    ManualClock clock;
    PtyPair pty;
    const std::string name = pty.port_path() + std::string("\0", 1) + "-other";
    Session s(0, SessionContext{&clock, [name] { return std::vector<std::string>{name}; }});
    ASSERT_EQ(s.settings.port, name);
    s.open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s.drain_events();
        return s.status_error();
    }));
    EXPECT_EQ(s.status(),
              "无法打开 " + pty.port_path() + "\\0-other: 串口名称含有空字符 (NUL)，未打开");
    EXPECT_FALSE(s.is_open());
    EXPECT_TRUE(velmora::serial::Port::open(pty.port_path(), {}, 20ms).ok())
        << "the device stays free";
    EXPECT_EQ(s.to_config().port, name);
    EXPECT_EQ(config::read_config(config::write_config(config::AppConfig{{s.to_config()}, 0}))
                  .config->sessions[0]
                  .port,
              name);
}

//-----------------------------------------------------------------------------
// Floods and devices that do not read
//-----------------------------------------------------------------------------

// Each chunk is stamped with the time the worker read it, however late the pump handles it,
// and a spent budget still applies one event per call, the oldest first.
TEST_F(OpenSession, DataIsStampedWhenReadAndPumpedInOrderWithinTheBudget) {
    const size_t before = s->log().monitor().size();
    // Each chunk comes as its own event: the next is written once the last was read, which
    // the waiting data growing tells.
    size_t waiting = 0;
    auto wait_event = [&] {
        return wait_until([&] {
            const size_t now = s->link().backlog();
            if (now <= waiting) return false;
            waiting = now;
            return true;
        });
    };
    pty.device_write(std::string("a\n"));
    ASSERT_TRUE(wait_event());
    clock.advance(1500ms);
    pty.device_write(std::string("b\n"));
    ASSERT_TRUE(wait_event());
    clock.advance(1500ms); // the pump runs three seconds after the first read

    s->drain_events(0ns);
    ASSERT_EQ(s->log().monitor().size(), before + 1);
    EXPECT_EQ(s->log().monitor().back().body, "a\n");
    EXPECT_EQ(s->log().monitor().back().time, "00:00:00.000");
    EXPECT_EQ(s->rx_bytes(), 2u);
    ASSERT_EQ(s->log().debug().size(), 1u);
    EXPECT_EQ(s->log().debug().back().time, "00:00:00.000");

    s->drain_events(0ns);
    ASSERT_EQ(s->log().monitor().size(), before + 2);
    EXPECT_EQ(s->log().monitor().back().body, "b\n");
    EXPECT_EQ(s->log().monitor().back().time, "00:00:01.500");
    EXPECT_EQ(s->log().debug().back().time, "00:00:01.500");
    EXPECT_EQ(s->link().backlog(), 0u);
}

#ifdef __GLIBC__
// A flood of short lines the session does not take: the worker stops reading once what waits
// for the session (the entries made of the bytes, not only the bytes) passes the bound, so the
// heap grows by about the bound, not by the many times the bytes that the entries take. Once
// the session takes the events, every byte arrives.
TEST_F(OpenSession, FloodOfLinesHoldsAboutTheBacklogBoundOfEntryMemory) {
    const size_t limit = velmora::serial::event_backlog_limit;
    std::string lines;
    for (int i = 0; lines.size() < 3 * limit; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "t=%05d,v1=3.14,v2=-2.5\r\n", i % 100000);
        lines += buf;
    }
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = heap();
    if (before == 0) GTEST_SKIP() << "the allocator does not tell its use (a sanitizer's)";
    std::thread device([&] { pty.device_write(lines); });
    ASSERT_TRUE(wait_until([&] { return s->link().backlog() >= limit; }, 20000ms));
    // The worker has stopped: what waits no longer changes.
    size_t last = 0;
    ASSERT_TRUE(wait_until([&] {
        std::this_thread::sleep_for(100ms);
        const size_t now = s->link().backlog();
        return std::exchange(last, now) == now;
    }));
    const size_t grown = heap() - std::min(heap(), before);
    EXPECT_LT(grown, 2 * limit) << "bytes waiting: " << s->link().backlog();

    ASSERT_TRUE(wait_until(
        [&] {
            s->drain_events();
            return s->rx_bytes() >= lines.size();
        },
        60000ms));
    device.join();
    EXPECT_EQ(s->rx_bytes(), lines.size());
    EXPECT_EQ(s->link().backlog(), 0u);
}
#endif

// A device that never reads: "关闭串口" does not wait behind the queued and stalled writes.
// The Monitor log says how much was dropped, and the sent-byte count keeps only what the port
// took, which is what the device finds.
TEST_F(OpenSession, CloseDropsWritesTheDeviceNeverTook) {
    s->settings.newline = config::Newline::None;
    const std::string big(200 * 1024, 'x');
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->sender().core_send(big, false));
    const size_t first = device_got(1).size(); // the first write has started, then stalls
    ASSERT_GT(first, 0u);
    s->open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    EXPECT_EQ(s->status(), "串口已关闭");
    const std::string prefix = "已丢弃未发送的数据，共 ";
    std::optional<uint64_t> dropped;
    for (const auto& e : s->log().monitor()) {
        EXPECT_NE(e.body.rfind("错误", 0), 0u) << e.body;
        if (e.kind == LogKind::INFO && e.body.rfind(prefix, 0) == 0)
            dropped = std::stoull(e.body.substr(prefix.size()));
    }
    ASSERT_TRUE(dropped.has_value()) << "no INFO entry about the dropped bytes";
    EXPECT_EQ(s->log().monitor().back().body, "串口已关闭");
    EXPECT_EQ(s->log().monitor()[s->log().monitor().size() - 2].body,
              prefix + std::to_string(*dropped) + " 字节");
    EXPECT_GT(*dropped, big.size() * 2);
    EXPECT_EQ(s->tx_bytes(), big.size() * 3 - *dropped);
    EXPECT_EQ(first + device_got(s->tx_bytes() - first).size(), s->tx_bytes());

    // Open again, the port writes as before.
    ASSERT_TRUE(open_and_wait(*s));
    ASSERT_TRUE(s->sender().core_send("ok", false));
    EXPECT_EQ(device_got(2), "ok");
}

// A device that never reads and sends that go out without a click: the queue of writes stops
// at its bound, with one status message, and automatic sends resume once it has drained.
TEST_F(OpenSession, AutomaticSendsStopAtTheQueueBoundUntilItDrains) {
    s->settings.newline = config::Newline::None;
    s->input.send_text = std::string(8192, 't');
    s->settings.auto_interval_ms = 10;
    s->settings.auto_send = true;
    const char* full = "发送队列已满，自动发送的数据已丢弃";
    const size_t most = Automation::auto_send_queue_limit + s->input.send_text.size();
    for (int i = 0; i < 40; ++i) {
        clock.advance(10ms);
        s->automation().timed_send_tick();
        EXPECT_LE(s->link().queued_write_bytes(), most);
    }
    EXPECT_EQ(s->status(), full);
    EXPECT_TRUE(s->status_error());
    const uint64_t tx = s->tx_bytes();
    EXPECT_LT(tx, 40u * 8192);

    // Still dropping: the message is not repeated over what came since, and neither the
    // batch nor the auto-reply queues anything.
    s->set_status("别的消息", false);
    s->settings.auto_reply = true;
    s->settings.auto_reply_text = "R";
    s->input.batch_text = "L1\nL2";
    s->settings.batch_interval_ms = 10;
    s->automation().start_batch();
    // (The worker reads nothing while its write is stalled: the line goes straight in.)
    s->on_received(bytes_of("x\n"));
    EXPECT_EQ(s->log().debug().back().body, "x");
    clock.advance(10ms);
    s->automation().timed_send_tick();
    s->automation().batch_tick();
    EXPECT_EQ(s->tx_bytes(), tx);
    EXPECT_EQ(s->status(), "别的消息");
    EXPECT_EQ(s->automation().batch_progress().first, 1u) << "a dropped batch line is skipped";

    // The device reads everything: the queue drains and the next due send goes out.
    ASSERT_TRUE(wait_until(
        [&] {
            pty.device_read(0, 5ms);
            return s->link().queued_write_bytes() == 0;
        },
        30000ms));
    clock.advance(10ms);
    s->automation().timed_send_tick();
    EXPECT_EQ(s->tx_bytes(), tx + 8192);
    EXPECT_EQ(s->status(), "别的消息");
}

//-----------------------------------------------------------------------------
// Hidden sessions keep working
//-----------------------------------------------------------------------------

TEST(AppStateService, HiddenSessionKeepsLoggingAndReplying) {
    ManualClock clock;
    PtyPair hidden_pty;
    AppState app;
    app.sessions.push_back(std::make_unique<Session>(
        0,
        SessionContext{&clock, [&] { return std::vector<std::string>{hidden_pty.port_path()}; }}));
    app.sessions.push_back(std::make_unique<Session>(1, SessionContext{&clock, {}}));
    app.active = 1;
    Session& hidden = *app.sessions[0];
    hidden.settings.auto_reply = true;
    hidden.settings.auto_reply_text = "ack";
    hidden.settings.newline = config::Newline::None;
    hidden.open_or_close();
    ASSERT_TRUE(wait_until([&] {
        for (auto& s : app.sessions) s->service();
        return hidden.is_open();
    }));
    hidden_pty.device_write(std::string("ping\n"));
    ASSERT_TRUE(wait_until([&] {
        for (auto& s : app.sessions) s->service();
        return hidden.log().debug().size() >= 2;
    }));
    EXPECT_EQ(hidden.log().debug()[0].body, "ping");
    EXPECT_EQ(hidden_pty.device_read(3), "ack");
}

//-----------------------------------------------------------------------------
// Many sessions
//-----------------------------------------------------------------------------

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A configuration of 10,000 sessions started 10,004 threads and listed the ports 10,000 times
// before the first frame. Restored sessions share one listing and start no thread; a session's
// worker starts with its port's first open, and "刷新" lists afresh.
TEST(AppStateService, RestoredSessionsShareOneListingAndStartWorkersOnlyWhenOpened) {
    ManualClock clock;
    PtyPair pty;
    int listings = 0, alias_listings = 0;
    SessionContext ctx{&clock,
                       [&] {
                           ++listings;
                           return std::vector<std::string>{pty.port_path()};
                       },
                       [&] {
                           ++alias_listings;
                           return std::vector<std::string>{"/dev/serial/by-id/x"};
                       }};
    config::AppConfig cfg;
    cfg.sessions.resize(2000);
    cfg.sessions[7].port = pty.port_path();
    start_runtime_threads();
    const size_t threads_before = thread_count();
    AppState app = AppState::from_config(cfg, ctx);
    ASSERT_EQ(app.sessions.size(), 2000u);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(alias_listings, 1);
    EXPECT_EQ(app.sessions[1999]->available_ports(), std::vector<std::string>{pty.port_path()});
    EXPECT_EQ(thread_count(), threads_before) << "no session has a worker thread yet";
    for (auto& s : app.sessions) s->service();
    EXPECT_EQ(thread_count(), threads_before);

    app.sessions[3]->refresh_ports();
    EXPECT_EQ(listings, 2) << "a refresh lists again";

    Session& used = *app.sessions[7];
    EXPECT_FALSE(used.link().worker_started());
    used.open_or_close();
    EXPECT_TRUE(used.link().worker_started());
    EXPECT_EQ(thread_count(), threads_before + 1);
    ASSERT_TRUE(wait_until([&] {
        used.service();
        return used.is_open();
    }));
    EXPECT_FALSE(app.sessions[6]->link().worker_started());
}
