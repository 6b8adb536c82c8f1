// The session's Modbus master against a real libmodbus RTU slave on a pseudo-terminal pair,
// through the real worker. Poll timing runs on the session's manual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The slave's tables (tests/modbus/slave_mapping.hpp): holding registers 0 and 1 hold 10 and
// 256, coil i is on when i % 3 == 0; tables have 200 entries.
struct ModbusSession : ::testing::Test {
    TempDir dir;
    std::unique_ptr<SocatPair> pair;
    std::unique_ptr<Child> slave;
    ManualClock clock;
    std::unique_ptr<Session> s;

    void start_slave() {
        slave = start_when_ready({VELMORA_MODBUS_SLAVE, pair->a()});
        ASSERT_NE(slave, nullptr) << "the Modbus slave did not start";
    }

    void open_session(bool with_slave = true) {
        pair = std::make_unique<SocatPair>(dir.path());
        if (with_slave) start_slave();
        s = session_on(pair->b(), clock);
        ASSERT_TRUE(open_and_wait(*s)) << s->status();
    }

    // Sends one manual request and waits for its outcome.
    void request(uint8_t func_idx, uint16_t addr, uint16_t qty, uint16_t value = 1) {
        s->settings.mb_func_idx = func_idx;
        s->settings.mb_addr = addr;
        s->settings.mb_qty = qty;
        s->input.mb_write_value = value;
        const uint64_t answers = s->modbus().answers();
        s->modbus().send_request();
        ASSERT_TRUE(wait_until([&] {
            s->drain_events();
            return s->modbus().answers() != answers || s->status_error();
        }));
    }
};

} // namespace

TEST_F(ModbusSession, ManualRequestsShowWhatTheSlaveHolds) {
    open_session();
    struct Case {
        uint8_t func_idx;
        uint16_t addr, qty, value;
        const char* result;
    } cases[] = {
        {2, 0, 2, 0, "寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)"},
        {0, 0, 10, 0, "位 [1001001001000000]  (01 01 02 49 02 0F AD)"},
        {4, 3, 1, 7, "写入成功 func=0x05 addr=3 value/qty=65280  (01 05 00 03 FF 00 7C 3A)"},
        {5, 1, 1, 3, "写入成功 func=0x06 addr=1 value/qty=3  (01 06 00 01 00 03 98 0B)"},
        {2, 1, 1, 0, "寄存器 [3]  (01 03 02 00 03 F8 45)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        request(c.func_idx, c.addr, c.qty, c.value);
        EXPECT_EQ(s->modbus().last_result(), c.result);
        EXPECT_FALSE(s->modbus().last_result_failed());
    }
    // The manual send is logged in the Monitor log only, and counted.
    EXPECT_EQ(s->log().monitor().back().body, "Modbus 读保持寄存器(03) » 01 03 00 01 00 01 D5 CA");
    EXPECT_EQ(s->log().monitor().back().kind, LogKind::TX);
    EXPECT_TRUE(s->log().debug().empty());
    EXPECT_EQ(s->tx_bytes(), 8u * 5);
    EXPECT_EQ(s->rx_bytes(), 0u) << "answers never count as received data";

    // An address outside the tables: the exception, in the error colour.
    request(2, 500, 1);
    EXPECT_EQ(s->modbus().last_result(), "异常响应 功能码0x83 错误码2（原始: 01 83 02 C0 F1）");
    EXPECT_TRUE(s->modbus().last_result_failed());
}

TEST_F(ModbusSession, SilentAndLateSlaves) {
    open_session(false);
    int dev = ::open(pair->a().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(dev, 0);
    // Nobody answers.
    request(2, 0, 2);
    EXPECT_EQ(s->status(), "Modbus 无响应");
    EXPECT_TRUE(s->status_error());
    EXPECT_EQ(s->log().monitor().back().body, "错误: Modbus 无响应");

    // An answer 600 ms late: no response, then the bytes arrive as ordinary data.
    s->set_status("", false);
    std::thread late([&] {
        std::this_thread::sleep_for(600ms);
        const uint8_t answer[] = {0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x00, 0xDB, 0xA1};
        ASSERT_EQ(::write(dev, answer, sizeof answer), 9);
    });
    const uint64_t answers = s->modbus().answers();
    s->modbus().send_request();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->rx_bytes() >= 9;
    }));
    late.join();
    EXPECT_EQ(s->modbus().answers(), answers) << "no answer: " << s->modbus().last_result();
    bool saw_no_response = false;
    for (const auto& e : s->log().monitor()) saw_no_response |= e.body == "错误: Modbus 无响应";
    EXPECT_TRUE(saw_no_response);

    // A late answer to an earlier, different request does not match the pending one.
    s->settings.mb_slave = 2;
    s->settings.mb_func_idx = 3;
    s->modbus().send_request(); // nobody answers this either...
    std::this_thread::sleep_for(50ms);
    const uint8_t earlier[] = {0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x00, 0xDB, 0xA1};
    ASSERT_EQ(::write(dev, earlier, sizeof earlier), 9); // ...but an old answer turns up
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->modbus().answers() != answers;
    }));
    EXPECT_EQ(s->modbus().last_result(), "响应与请求不匹配（原始: 01 03 04 00 0A 01 00 DB A1）");
    EXPECT_TRUE(s->modbus().last_result_failed());
    ::close(dev);
}

TEST_F(ModbusSession, PollingFollowsTheIntervalAndStops) {
    open_session();
    s->settings.mb_func_idx = 2;
    s->settings.mb_interval_ms = 100;
    s->modbus().set_polling(true);
    size_t log_before = s->log().monitor().size();
    uint64_t tx_before = s->tx_bytes();
    // One simulated second of frames 25 ms apart: ten polls.
    int answered = 0;
    for (int frame = 0; frame < 40; ++frame) {
        const uint64_t answers = s->modbus().answers();
        clock.advance(25ms);
        s->service();
        if (wait_until(
                [&] {
                    s->drain_events();
                    return s->modbus().answers() != answers;
                },
                200ms))
            ++answered;
    }
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(s->log().monitor().size(), log_before) << "polls are not logged";
    // Every request written counts: ten polls of eight bytes each.
    EXPECT_EQ(s->tx_bytes(), tx_before + 10u * 8u) << "polls are counted as sent";

    // An interval of 10 from an edited file polls every 50 ms at most.
    s->settings.mb_interval_ms = 10;
    clock.advance(1s);
    const uint64_t answers = s->modbus().answers();
    s->modbus().poll_tick();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->modbus().answers() != answers;
    }));
    clock.advance(49ms);
    s->modbus().poll_tick();
    EXPECT_FALSE(wait_until(
        [&] {
            s->drain_events();
            return s->modbus().answers() != answers + 1;
        },
        300ms));

    // A write function switches polling off.
    s->settings.mb_func_idx = 5;
    s->modbus().poll_tick();
    EXPECT_FALSE(s->modbus().polling());

    // Closing the port switches it off too.
    s->settings.mb_func_idx = 2;
    s->modbus().set_polling(true);
    s->open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return !s->is_open();
    }));
    EXPECT_FALSE(s->modbus().polling());
}

TEST(ModbusSessionClosed, ManualSendNeedsAnOpenPort) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.modbus().send_request();
    EXPECT_EQ(s.status(), "串口未打开");
    EXPECT_TRUE(s.status_error());
    EXPECT_TRUE(s.log().monitor().empty());
}

// The device hangs up while the master waits for the answer: the read failure is reported
// with the port's text, and since nothing had arrived, no response is reported as well.
TEST(ModbusSessionHangUp, ReadFailureBeforeAnyByteReportsBoth) {
    PtyPair pty;
    ManualClock clock;
    std::string port = pty.port_path();
    Session s(0, SessionContext{&clock, [port] { return std::vector<std::string>{port}; }});
    s.open_or_close();
    ASSERT_TRUE(wait_until([&] {
        s.drain_events();
        return s.is_open();
    })) << s.status();
    pty.release_slave();

    s.modbus().send_request();
    ASSERT_EQ(pty.device_read(8).size(), 8u) << "the request reached the device";
    std::this_thread::sleep_for(50ms); // the worker is waiting for the answer by now
    pty.close_device();

    const std::string failed = "错误: Modbus 读取失败: ";
    auto find = [&](const std::string& body, size_t from) {
        for (size_t i = from; i < s.log().monitor().size(); ++i)
            if (s.log().monitor()[i].body.rfind(body, 0) == 0) return i;
        return s.log().monitor().size();
    };
    ASSERT_TRUE(wait_until([&] {
        s.drain_events();
        return find("错误: Modbus 无响应", 0) < s.log().monitor().size();
    }));
    size_t read_error = find(failed, 0);
    ASSERT_LT(read_error, s.log().monitor().size());
    EXPECT_GT(s.log().monitor()[read_error].body.size(), failed.size())
        << "carries the port's text";
    EXPECT_EQ(find("错误: Modbus 无响应", 0), read_error + 1) << "right after the read failure";
    EXPECT_EQ(s.modbus().last_result(), "—") << "no response reached the result line";
}

// A slave slower than the interval: however many ticks fall due, the next request waits
// until the last one has been answered or has timed out, and none is left to go out once
// polling stops.
TEST(ModbusPolling, OnePollAtATimeWhateverTheInterval) {
    ManualClock clock;
    PtyPair pty;
    auto s = session_on(pty.port_path(), clock);
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    const std::string request("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8);
    s->settings.mb_func_idx = 2;
    s->settings.mb_interval_ms = 50;
    s->modbus().set_polling(true);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(60ms);
            s->service();
        }
    };

    // Silent: twenty due ticks send one request, and nothing follows it while it times out
    // (an exchange waits 500 ms at most).
    frames(20);
    EXPECT_EQ(pty.device_read(8), request);
    EXPECT_EQ(pty.device_read(0, 700ms), "");
    ASSERT_TRUE(wait_until([&] {
        frames(1);
        return s->status() == "Modbus 无响应";
    }));
    EXPECT_EQ(pty.device_read(8), request) << "the next poll, after the time-out";

    // That one is answered: the result shows, and the next poll goes out after it.
    const uint64_t answers = s->modbus().answers();
    pty.device_write(std::string("\x01\x03\x04\x00\x0A\x01\x00\xDB\xA1", 9));
    ASSERT_TRUE(wait_until([&] {
        frames(1);
        return s->modbus().answers() != answers;
    }));
    EXPECT_FALSE(s->modbus().last_result_failed()) << s->modbus().last_result();
    frames(1);
    EXPECT_EQ(pty.device_read(8), request);

    // Stopped while one is in its exchange: nothing follows it.
    s->modbus().set_polling(false);
    frames(20);
    ASSERT_TRUE(wait_until([&] { return !s->link().poll_in_flight(); }));
    EXPECT_EQ(pty.device_read(0, 700ms), "");
}
