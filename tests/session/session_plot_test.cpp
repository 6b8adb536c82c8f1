// The session's plot beyond the feed's line rules: the bound on channels and its one message,
// "清空波形", and "导出CSV..." written to a real file off the calling thread.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plot/csv.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace velmora::test;
using namespace std::chrono_literals;
namespace plot = velmora::plot;

namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// What the Monitor log says once when a line holds more numbers than the plot keeps channels.
const std::string limit_text = "波形最多 32 个通道，行内其余数值不绘制";

size_t count_info(const Session& s, std::string_view text) {
    size_t n = 0;
    for (const auto& e : s.log().monitor()) n += e.kind == LogKind::INFO && e.body == text;
    return n;
}

std::string numbers_line(int count) {
    std::string line;
    for (int k = 0; k < count; ++k) line += std::to_string(k) + ",";
    return line + "\n";
}

// Applies the session's per-frame steps until `pred` holds.
bool serve_until(Session& s, const std::function<bool()>& pred) {
    return wait_until([&] {
        s.service();
        return pred();
    });
}

} // namespace

// A device printing lines of thousands of numbers gets 32 channels, one INFO entry saying
// that the rest are not drawn (once, until the plot starts afresh), and the Debug annotation
// still shows every number.
TEST(SessionPlot, ChannelsAreBoundedWithOneMessage) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.settings.dbg_parse = true;
    s.on_received(bytes_of(numbers_line(40)));
    ASSERT_EQ(s.plot().series().channels().size(), plot::SeriesStore::max_channels);
    EXPECT_EQ(count_info(s, limit_text), 1u);
    EXPECT_NE(s.log().debug().back().body.find(", 38, 39]"), std::string::npos)
        << s.log().debug().back().body;

    s.settings.dbg_parse = false;
    // Lines of 10,000 numbers: cut into lines of 4097 bytes, each with hundreds of numbers.
    for (int i = 0; i < 5; ++i) s.on_received(bytes_of(numbers_line(10000)));
    EXPECT_EQ(s.plot().series().channels().size(), plot::SeriesStore::max_channels);
    EXPECT_EQ(count_info(s, limit_text), 1u);
    EXPECT_GT(s.plot().series().channels()[0].size(), 5u);

    s.plot().clear();
    s.on_received(bytes_of("1,2\n"));
    EXPECT_EQ(count_info(s, limit_text), 1u) << "two numbers are within the bound";
    s.on_received(bytes_of(numbers_line(33)));
    EXPECT_EQ(count_info(s, limit_text), 2u) << "said again after a clear";
    s.apply(velmora::serial::OpenedEvent{clock.now()}); // as when the port opens again
    s.on_received(bytes_of(numbers_line(33)));
    EXPECT_EQ(count_info(s, limit_text), 3u) << "and after the port opened again";
}

// The Debug log's annotation and the plot read the same numbers from a line.
TEST(SessionPlot, DebugAnnotationAndPlotShareTheNumbers) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.settings.dbg_parse = true;
    s.on_received(bytes_of("CRC=0x1A2B v=-1.5e3 e=1e-2 1,234.5 2east\n"));
    ASSERT_EQ(s.log().debug().size(), 1u);
    EXPECT_EQ(s.log().debug().back().body,
              "CRC=0x1A2B v=-1.5e3 e=1e-2 1,234.5 2east   => [6699, -1500, 0.01, 1, 234.5, 2]");
    std::vector<double> plotted;
    for (const auto& c : s.plot().series().channels()) plotted.push_back(c.points().back().v);
    EXPECT_EQ(plotted, (std::vector<double>{6699, -1500, 0.01, 1, 234.5, 2}));
}

TEST(SessionPlot, ClearEmptiesTheChartAndFollowsAgain) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    s.on_received(bytes_of("1,2\n5,6\n3"));
    s.plot().view().toggle(1);
    s.plot().view().pause(s.plot().series().channels(), {0, 1});
    s.plot().clear();
    EXPECT_TRUE(s.plot().series().empty());
    EXPECT_TRUE(s.plot().series().channels().empty());
    EXPECT_FALSE(s.plot().view().paused());
    EXPECT_TRUE(s.plot().view().hidden(1)) << "the user's hidden channels stay hidden";
    // The unfinished line was not yet a point: it is kept and completed.
    s.on_received(bytes_of("4\n"));
    ASSERT_EQ(s.plot().series().channels().size(), 1u);
    EXPECT_EQ(s.plot().series().channels()[0].points().back().v, 34);
    EXPECT_EQ(s.log().debug().size(), 3u) << "the logs are not the chart's";
}

// The file holds what the chart holds (the frozen points while paused), written while the
// session goes on; the status line says where it went, or why it failed.
TEST(SessionPlot, ExportWritesTheChartsPointsToAFile) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    TempDir dir;
    for (int i = 0; i < 30; ++i) {
        s.on_received(bytes_of("T=" + std::to_string(20 + i) + ".5,H=" + std::to_string(i % 3) +
                               (i % 5 == 0 ? ",P=1013.25\r\n" : "\r\n")));
        clock.advance(100ms);
    }
    const auto file = dir / "波形 1.csv";
    s.plot().export_csv(file);
    EXPECT_FALSE(s.status_error());
    EXPECT_EQ(s.status().rfind("正在导出CSV: ", 0), 0u) << s.status();
    ASSERT_TRUE(serve_until(s, [&] { return !s.plot().exporting(); }));
    EXPECT_FALSE(s.status_error()) << s.status();
    const std::u8string name = file.u8string();
    EXPECT_EQ(s.status(), "已导出CSV: " + std::string(name.begin(), name.end()) + "（30 行）");
    const std::string text = read_file(file);
    EXPECT_EQ(text, plot::csv_text(s.plot().series().channels()));
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "time_s,通道 1,通道 2,通道 3\n0,20.5,0,1013.25\n");

    // Paused: the frozen points, not those that came since.
    s.plot().view().pause(s.plot().series().channels(), {0, 3});
    const auto frozen = plot::csv_text(s.plot().view().frozen());
    s.on_received(bytes_of("99,99\n"));
    s.plot().export_csv(file);
    ASSERT_TRUE(serve_until(s, [&] { return !s.plot().exporting(); }));
    EXPECT_EQ(read_file(file), frozen);

    s.plot().export_csv(dir / "no such folder" / "x.csv");
    ASSERT_TRUE(serve_until(s, [&] { return !s.plot().exporting(); }));
    EXPECT_TRUE(s.status_error());
    EXPECT_EQ(s.status().rfind("导出CSV失败: ", 0), 0u) << s.status();
    EXPECT_GT(s.status().size(), std::string("导出CSV失败: ").size()) << "with the system's reason";
}

#ifndef _WIN32
// A file that takes its time (a FIFO nobody reads yet): export_plot() returns at once, the
// session goes on receiving, and a second export waits for the first to end.
TEST(SessionPlot, ExportNeverHoldsUpTheSession) {
    ManualClock clock;
    Session s(0, SessionContext{&clock, {}});
    TempDir dir;
    for (int i = 0; i < 1000; ++i)
        s.on_received(bytes_of(std::to_string(i) + "," + std::to_string(-i) + "\n"));
    const auto fifo = dir / "slow.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.plot().export_csv(fifo);
    EXPECT_TRUE(s.plot().exporting());
    s.on_received(bytes_of("5,5\n"));
    s.service();
    EXPECT_EQ(s.plot().series().channels()[0].size(), 1001u);
    EXPECT_TRUE(s.plot().exporting());
    s.plot().export_csv(dir / "other.csv");
    EXPECT_TRUE(s.status_error());
    EXPECT_EQ(s.status(), "正在导出CSV，请稍候");
    EXPECT_FALSE(std::filesystem::exists(dir / "other.csv"));

    // The reader comes: everything that was held at the click arrives.
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(serve_until(s, [&] { return !s.plot().exporting(); }));
    reader.join();
    EXPECT_FALSE(s.status_error()) << s.status();
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1001) << "the header and 1000 rows";
    EXPECT_TRUE(got.ends_with("\n0,999,-999\n")) << got.substr(got.size() - 40);
}
#endif
