// "开始记录...": a session's entries recorded to a real file through the writer thread, on
// real files, a real full device, a file-size limit, a pipe nobody reads (a disk slower than
// the data) and a recording program killed with SIGKILL.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/background_writer.hpp"
#include "base/utf8.hpp"
#include "session/recording.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
namespace base = velmora::base;
namespace serial = velmora::serial;

namespace {

// A session on no port at all: entries are made by handing it data and events directly, as
// the event pump does.
std::unique_ptr<Session> portless_session(const Clock& clock = steady_clock()) {
    return std::make_unique<Session>(
        0, SessionContext{&clock, [] { return std::vector<std::string>{}; }});
}

void feed(Session& s, const std::string& text) {
    s.on_received({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The bodies of the RX entries of a recorded file, in order (single-line bodies).
std::vector<std::string> rx_bodies(const std::string& file) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(file)) {
        const size_t tag = l.find("] RX ");
        if (!l.empty() && l[0] == '[' && tag != std::string::npos) out.push_back(l.substr(tag + 5));
    }
    return out;
}

std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

} // namespace

// Far more entries than the log keeps, some while "暂停接收" is on and with a filter typed:
// every one is in the file, in order, and the file ends with the recording.
TEST(Recording, EveryEntryInOrderBeyondTheLogLimitWhateverThePauseAndTheFilter) {
    TempDir dir;
    auto s = portless_session();
    s->input.filter = "nothing matches this";
    const auto path = dir / "run.log";
    ASSERT_TRUE(s->start_recording(path, RecordMode::Entries)) << s->status();
    EXPECT_EQ(s->status(), "开始记录: " + path.string());
    EXPECT_TRUE(s->recording().active());
    constexpr int total = 12000;
    for (int i = 0; i < total; ++i) {
        s->log().set_paused(i % 1000 >= 900); // a tenth of them while paused
        feed(*s, "line " + std::to_string(i) + "\n");
        if (i % 500 == 0) s->service();
    }
    s->log().set_paused(false);
    EXPECT_EQ(s->log().monitor().size(), velmora::session::Log::max_entries);
    s->stop_recording();
    EXPECT_FALSE(s->recording().active());

    const std::string file = read_file(path);
    const auto lines = lines_of(file);
    ASSERT_FALSE(lines.empty());
    const std::string first = "] INFO 开始记录: " + path.string();
    EXPECT_EQ(lines[0].rfind("[00:00:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - first.size()), first);
    EXPECT_EQ(rx_bodies(file), numbered("line ", total));
    // The message tells the file's size.
    char size[32];
    std::snprintf(size, sizeof size, "%.1f KB",
                  static_cast<double>(std::filesystem::file_size(path)) / 1024.0);
    EXPECT_EQ(s->status(), "记录已结束: " + path.string() + "（" + size + "）");
    EXPECT_FALSE(s->status_error());
    EXPECT_EQ(s->log().monitor().back().body, s->status());
}

// The file holds exactly what "保存日志..." writes for the same entries: received text, hex
// dumps, bodies with line breaks and invalid bytes, sends, the program's messages, with the
// time since the opening and with the local time of day.
TEST(Recording, TheLayoutIsThatOfSaveLogByteForByte) {
    for (bool local_time : {false, true}) {
        SCOPED_TRACE(local_time ? "local time" : "since the opening");
        TempDir dir;
        ManualClock clock;
        auto s = portless_session(clock);
        s->settings.local_time = local_time;
        s->log().clear_monitor();
        const auto path = dir / "same.log";
        ASSERT_TRUE(s->start_recording(path, RecordMode::Entries)) << s->status();
        s->apply(serial::OpenedEvent{clock.now()});
        clock.advance(1234ms);
        feed(*s, "temp=21.5\r\n");
        s->settings.hex_mode = true;
        feed(*s, std::string("\x01\x02\xFF", 3));
        s->settings.hex_mode = false;
        clock.advance(3600s + 7ms);
        feed(*s, "two\nlines \xE4\xB8\xAD \xC3 broken\n");
        s->settings.newline = velmora::config::Newline::LF;
        ASSERT_TRUE(s->sender().core_send("AT", false));
        s->apply(serial::NoticeEvent{"a notice"});
        s->drain_events();
        const std::string saved = s->log().render_monitor();
        s->stop_recording();
        EXPECT_EQ(read_file(path), saved);
    }
}

// Received bytes only ("原始数据"): as they came, nothing else; a pause does not stop them.
TEST(Recording, RawDataIsTheReceivedBytesAsTheyCame) {
    TempDir dir;
    auto s = portless_session();
    const auto path = dir / "raw.bin";
    ASSERT_TRUE(s->start_recording(path, RecordMode::Raw)) << s->status();
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        std::string chunk = std::to_string(i) + std::string("\x00\xFF\r\n", 4);
        expected += chunk;
        s->log().set_paused(i % 2 == 1);
        feed(*s, chunk);
    }
    s->apply(serial::NoticeEvent{"not in a raw recording"});
    s->stop_recording();
    EXPECT_EQ(read_file(path), expected);
}

// Reaches the file while it runs, within the hand-over interval and the writer's turn, with
// no stop: what a reader of the file (tail -f) sees.
TEST(Recording, WhatIsRecordedReachesTheFileWhileItRuns) {
    TempDir dir;
    auto s = portless_session();
    const auto path = dir / "live.log";
    ASSERT_TRUE(s->start_recording(path, RecordMode::Entries)) << s->status();
    feed(*s, "first\n");
    ASSERT_TRUE(s->next_deadline().has_value()) << "the hand-over is a timer of the frame loop";
    EXPECT_LE(*s->next_deadline(), steady_clock().now() + Recording::hand_over_interval);
    EXPECT_TRUE(wait_until([&] {
        s->service();
        return read_file(path).find("] RX first\n") != std::string::npos;
    }));
    EXPECT_FALSE(s->next_deadline().has_value()) << "nothing gathered: no timer";
    EXPECT_NE(s->recording_text().find("记录中: live.log（"), std::string::npos)
        << s->recording_text();
}

// A file that cannot be created: a clear message, nothing runs, the session goes on.
TEST(Recording, AFileThatCannotBeCreatedIsToldAndNothingRuns) {
    TempDir dir;
    auto s = portless_session();
    feed(*s, "kept\n");
    const auto path = dir / "gone" / "x.log";
    EXPECT_FALSE(s->start_recording(path, RecordMode::Entries));
    EXPECT_FALSE(s->recording().active());
    EXPECT_TRUE(s->status_error());
    EXPECT_EQ(s->status().rfind("无法开始记录 " + path.string() + ": ", 0), 0u) << s->status();
    EXPECT_EQ(s->log().monitor().back().body, "错误: " + s->status());
    EXPECT_EQ(s->log().monitor()[0].body, "kept\n");
}

#ifndef _WIN32

// A disk that fills up while recording (the real full device, and a file-size limit reached
// midway): the recording stops with the system's reason in the status and the log, what was
// written stays, and the session goes on recording nothing but logging everything.
TEST(Recording, AFullDiskStopsItWithTheReasonAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        bool limit;
        std::string reason;
    } cases[] = {{"/dev/full", false, "No space left on device"},
                 {"file-size limit", true, "File too large"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto s = portless_session();
        const std::filesystem::path path = c.limit ? dir / "limited.log" : "/dev/full";
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limit) {
            rlimit small = old;
            small.rlim_cur = 64 * 1024;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        ASSERT_TRUE(s->start_recording(path, RecordMode::Entries)) << s->status();
        const std::string line(100, 'x');
        bool stopped = wait_until([&] {
            for (int i = 0; i < 200; ++i) feed(*s, line + "\n");
            s->service();
            return !s->recording().active();
        });
        if (c.limit) ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(s->status_error());
        EXPECT_EQ(s->status(), "记录出错，已停止 " + path.string() + ": " + c.reason);
        EXPECT_EQ(s->log().monitor().back().body, "错误: " + s->status());
        if (c.limit) {
            const std::string written = read_file(path);
            EXPECT_GT(written.size(), 0u);
            EXPECT_LE(written.size(), 64u * 1024);
            EXPECT_NE(written.find("] INFO 开始记录: " + path.string() + "\n"), std::string::npos);
        }
        // The session goes on.
        feed(*s, "after\n");
        EXPECT_EQ(s->log().monitor().back().body, "after\n");
        EXPECT_FALSE(s->next_deadline().has_value());
    }
}

// A disk slower than the data (a pipe nobody reads yet): nothing the session does waits for
// it, the queue stays bounded, what did not fit is counted and told when the recording ends,
// and everything that was queued arrives in order once the disk catches up.
TEST(Recording, ADiskSlowerThanTheDataNeverBlocksAndDropsAreTold) {
    TempDir dir;
    const auto fifo = dir / "slow";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto s = portless_session();
    ASSERT_TRUE(s->start_recording(fifo, RecordMode::Raw)) << s->status();
    // 32 MiB into a 16 MiB queue while nothing is read: every call returns.
    const std::string block(64 * 1024, 'b');
    for (int i = 0; i < 512; ++i) {
        feed(*s, block);
        s->service();
        if (i % 16 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(s->recording().active());
    // The disk catches up.
    uint64_t got = 0;
    std::atomic<bool> reading{true};
    std::thread drain([&] {
        char buf[65536];
        while (reading) {
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0)
                got += static_cast<uint64_t>(n);
            else
                std::this_thread::sleep_for(1ms);
        }
        for (;;) {
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<uint64_t>(n);
        }
    });
    s->stop_recording();
    reading = false;
    drain.join();
    ::close(reader);
    const uint64_t fed = 512ull * block.size();
    EXPECT_LT(got, fed) << "some had to be dropped";
    EXPECT_GE(got, 16ull << 20) << "the whole queue arrived";
    EXPECT_EQ(s->status(), "记录已结束: " + fifo.string() + "（" + std::to_string(fed - got) +
                               " 字节因写入跟不上而未能记录）");
    EXPECT_TRUE(s->status_error());
}

// The device's text through a real port and the worker, which shapes it as it reads: recorded
// as the session shows it (decoded from GB18030, the colours' escape sequences taken out, in
// UTF-8), stamped with the local time of day when that is chosen; "原始数据" records the bytes
// exactly as they came.
TEST(Recording, TheDevicesTextIsRecordedAsShownAndRawDataAsItCame) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    TempDir dir;
    ManualClock clock;
    clock.set_wall_now(WallTime(std::chrono::milliseconds(1'704'067'200'000 + 45'296'789)));
    PtyPair pty;
    auto s = session_on(pty.port_path(), clock);
    s->settings.encoding = velmora::text::Encoding::Gb18030;
    s->settings.local_time = true;
    ASSERT_TRUE(open_and_wait(*s)) << s->status();
    // "温度=25.3" in GBK with its number in red, then a line with a control character.
    const std::string sent =
        "\xCE\xC2\xB6\xC8=\x1B[31m25.3\x1B[0m\r\n" + std::string("\x01ok\x1B[1mbold\n");

    s->log().clear_monitor(); // the opening's entry came before the recording
    const auto entries = dir / "entries.log";
    ASSERT_TRUE(s->start_recording(entries, RecordMode::Entries)) << s->status();
    pty.device_write(sent);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->log().debug().size() >= 2;
    }));
    EXPECT_EQ(s->log().debug()[0].body, "温度=25.3");
    EXPECT_EQ(s->log().debug()[0].time, "12:34:56.789") << "stamped by the worker's stage";
    const std::string shown = s->log().render_monitor();
    s->stop_recording();
    const std::string file = read_file(entries);
    EXPECT_EQ(file, shown);
    EXPECT_TRUE(velmora::base::is_valid_utf8(std::string_view(file)));
    EXPECT_EQ(file.find('\x1B'), std::string::npos) << "no escape sequence in the file";
    EXPECT_NE(file.find("[12:34:56.789] RX 温度=25.3"), std::string::npos) << file;

    const auto raw = dir / "raw.bin";
    ASSERT_TRUE(s->start_recording(raw, RecordMode::Raw)) << s->status();
    const uint64_t before = s->rx_bytes();
    pty.device_write(sent);
    ASSERT_TRUE(wait_until([&] {
        s->drain_events();
        return s->rx_bytes() >= before + sent.size();
    }));
    s->stop_recording();
    EXPECT_EQ(read_file(raw), sent);

    if (old_tz)
        ::setenv("TZ", saved_tz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A recording program killed with SIGKILL: what it had recorded more than a second before
// is in the file, in order.
TEST(Recording, AKilledProgramLosesAtMostTheLastSecond) {
    TempDir dir;
    const auto path = dir / "killed.log";
    const auto progress = dir / "progress";
    const auto handed = [&] {
        const std::string count = std::filesystem::exists(progress) ? read_file(progress) : "";
        return count.size() >= 10 ? std::stoi(count.substr(0, 10)) : 0;
    };
    Child child({VELMORA_RECORDING_CHILD, path.string(), progress.string()});
    ASSERT_TRUE(wait_until([&] { return handed() >= 200 || !child.running(); }, 20000ms));
    ASSERT_TRUE(child.running());
    const int before = handed();
    std::this_thread::sleep_for(1000ms);
    child.kill_now();
    EXPECT_EQ(child.wait(), -1) << "killed, not ended";

    auto got = rx_bodies(read_file(path));
    ASSERT_GE(got.size(), static_cast<size_t>(before));
    got.resize(static_cast<size_t>(before));
    EXPECT_EQ(got, numbered("n ", before));
}

// The name offered for a new recording.
TEST(Recording, TheOfferedNameIsThePortAndTheLocalDateAndTime) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 2024-03-05 06:07:08.9 UTC
    const WallTime at = WallTime(std::chrono::seconds(1709618828)) + 900ms;
    struct Case {
        const char* port;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0_20240305-060708.log"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
         "usb-FTDI_FT232R-if00-port0_20240305-060708.log"},
        {"COM3", "COM3_20240305-060708.log"},
        {"\\\\.\\COM10", "COM10_20240305-060708.log"},
        {"sim:demo", "sim_demo_20240305-060708.log"},
        {"tcp://10.0.0.2:4001", "tcp___10.0.0.2_4001_20240305-060708.log"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g_20240305-060708.log"},
        {"", "serial_20240305-060708.log"},
    };
    for (const Case& c : cases) EXPECT_EQ(recording_file_name(c.port, at), c.name) << c.port;
    if (old_tz)
        ::setenv("TZ", saved_tz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

#endif
