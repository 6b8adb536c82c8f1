/*
 * Drives the session model without any port: sessions are built from a manual clock and a port
 * list the test sets, so stamps and titles can be compared as exact text. The first tests cover
 * the stamp format and the bounded log. The next ones follow a session through creation, restoring
 * from a stored configuration and back, and logging while paused or in local time. The last ones
 * work one level up, where the application state owns the sessions, keeps the active index within
 * them, and loads and saves them through a configuration store in a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "config/json_io.hpp"
#include "session/app_state.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

using namespace velmora::session;
using namespace std::chrono_literals;
namespace config = velmora::config;
namespace text = velmora::text;

namespace {

// Holds what a session's context points to. The context carries the clock's address and a function
// that captures this fixture, so the fixture is declared before the sessions that use it and
// outlives them. The ports are looked up when the function is called, so a test can change the
// list between two sessions.
struct Fixture {
    ManualClock clock;
    std::vector<std::string> ports;
    SessionContext ctx() {
        return SessionContext{&clock, [this] { return ports; }};
    }
};

} // namespace

TEST(Timestamp, Formats) {
    struct Case {
        uint64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},          {5042, "00:00:05.042"},         {3'725'042, "01:02:05.042"},
        {86'400'000, "24:00:00.000"}, {360'000'000, "100:00:00.000"}, {59'999, "00:00:59.999"},
    };
    // Hours are neither wrapped at a day nor cut to two digits. 3,725,042 ms is 3,600,000 +
    // 120,000 + 5,042, so 01:02:05.042; 86,400,000 ms gives 24 and not 00; 360,000,000 ms needs
    // three digits for its 100 hours.
    for (auto& c : cases) EXPECT_EQ(format_timestamp(c.ms), c.text) << c.ms;
}

TEST(Log, DropsOldestBeyondFiveThousand) {
    Log log;
    // One entry more than the log holds: entry "1" goes out when "5001" comes in, so index 0
    // becomes "2".
    for (int i = 1; i <= 5001; ++i) log.append(LogKind::RX, std::to_string(i), "t", false);
    ASSERT_EQ(log.size(), 5000u);
    EXPECT_EQ(log[0].body, "2");
    EXPECT_EQ(log.back().body, "5001");
    // The running count includes dropped entries, so it goes on growing while the size stays at
    // 5000.
    EXPECT_EQ(log.added(), 5001u);
}

TEST(Session, NewSessionDefaultsAndTitles) {
    Fixture f;
    Session none(2, f.ctx());
    // With no ports there is nothing to choose, so the title is the position counted from one:
    // position 2 reads as 3.
    EXPECT_EQ(none.title(), "串口 3");
    EXPECT_FALSE(none.settings.port);
    EXPECT_EQ(none.status(), "就绪");
    EXPECT_FALSE(none.status_error());
    EXPECT_EQ(none.settings.mode, config::SessionMode::Monitor);
    EXPECT_EQ(none.settings.newline, config::Newline::CRLF);
    EXPECT_EQ(none.modbus().last_result(), "—");
    EXPECT_EQ(none.transfer().text(), "—");
    // Compared as a whole with a default-made configuration, which also shows that no port is
    // stored when none was there to pick.
    EXPECT_EQ(none.to_config(), [] {
        config::SessionConfig c;
        return c;
    }()) << "a new session stores the documented defaults";

    f.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    EXPECT_EQ(Session(0, f.ctx()).title(), "/dev/ttyUSB0");
    EXPECT_EQ(Session(1, f.ctx()).title(), "/dev/ttyUSB1");
    // Position 2 is past the end of a list of two, so the session takes the first port and not the
    // numbered title.
    Session third(2, f.ctx());
    EXPECT_EQ(third.title(), "/dev/ttyUSB0");
    EXPECT_EQ(third.available_ports(), f.ports);

    // The title follows the port chosen; without one (none, or an empty name) it is the
    // position at creation's.
    third.settings.port = "/dev/ttyUSB1";
    EXPECT_EQ(third.title(), "/dev/ttyUSB1");
    third.settings.port = "";
    EXPECT_EQ(third.title(), "串口 3");
    third.settings.port.reset();
    EXPECT_EQ(third.title(), "串口 3");
    none.settings.port = "tcp://127.0.0.1:5000";
    EXPECT_EQ(none.title(), "tcp://127.0.0.1:5000") << "a name no kind has a word for";
}

TEST(Session, RestoreTakesStoredPortEvenWhenNull) {
    Fixture f;
    f.ports = {"COM1", "COM5"};
    config::SessionConfig saved;
    // A new session at position 1 would pick "COM5" from this list. A stored null is a choice of
    // its own and must not be filled in from the ports present.
    saved.port = std::nullopt;
    saved.baud = 250000;
    saved.tab_str = "Log";
    saved.quick = {{"a", "b", true}};
    Session s(1, saved, f.ctx());
    EXPECT_FALSE(s.settings.port);
    EXPECT_EQ(s.title(), "串口 2");
    EXPECT_EQ(s.settings.baud, 250000u);
    EXPECT_EQ(s.view(), config::MonitorView::Log);
    // The stored text "Log" is understood on reading but not written back: the view stays Log
    // while the saved text becomes "Monitor". A whole-configuration comparison therefore needs
    // another tab text, as with "Plot" below.
    EXPECT_EQ(s.to_config().tab_str, "Monitor");

    saved.port = "COM9";
    saved.tab_str = "Plot";
    Session t(0, saved, f.ctx());
    // The stored port is kept although the list does not contain it, so a device that is unplugged
    // at the start does not lose its setting.
    EXPECT_EQ(t.title(), "COM9");
    EXPECT_EQ(t.view(), config::MonitorView::Plot);
    auto back = t.to_config();
    EXPECT_EQ(back, saved);

    saved.tab_str = "Terminal";
    Session u(0, saved, f.ctx());
    EXPECT_EQ(u.view(), config::MonitorView::Terminal);
    EXPECT_EQ(u.to_config().tab_str, "Terminal");
}

// Every saved key comes back from a restored session as it was stored, none at its value for
// a new session (the tab's text is one the session keeps: "Modbus").
TEST(Session, EverySavedKeyComesBackFromARestoredSession) {
    Fixture f;
    f.ports = {"COM1"};
    // Each value below differs from its default, since a key left at its default would compare
    // equal even if restoring skipped it. A key added to the configuration needs a line here to be
    // covered.
    config::SessionConfig saved;
    saved.port = "COM7";
    saved.baud = 9600;
    saved.databits_idx = 9;
    saved.parity_idx = 2;
    saved.stopbits_idx = 1;
    saved.flow_idx = 1;
    saved.mode = config::SessionMode::Debug;
    saved.tab_str = "Modbus";
    saved.hex_mode = true;
    saved.autoscroll = false;
    saved.show_plot = false;
    saved.send_hex = true;
    saved.newline = config::Newline::CR;
    saved.auto_send = true;
    saved.auto_interval_ms = 250;
    saved.dbg_hex = true;
    saved.dbg_show_ts = false;
    saved.dbg_parse = true;
    saved.quick = {{"读", "01 03", true}, {"at", "AT", false}};
    saved.batch_interval_ms = 20;
    saved.auto_reply = true;
    saved.auto_reply_text = "OK";
    saved.auto_reply_hex = true;
    saved.mb_slave = 247;
    saved.mb_func_idx = 5;
    saved.mb_addr = 40000;
    saved.mb_qty = 9;
    saved.mb_interval_ms = 75;
    saved.encoding = text::Encoding::Big5;
    saved.ansi = false;
    saved.local_time = true;
    saved.auto_reconnect = false;
    saved.term_enter = velmora::term::TermEnter::CRLF;
    Session s(0, saved, f.ctx());
    // The port list offers only "COM1", so a port picked afresh instead of restored would show up
    // here as a difference.
    EXPECT_EQ(s.to_config(), saved);
    EXPECT_EQ(s.view(), config::MonitorView::Modbus);
    EXPECT_EQ(s.title(), "COM7");
}

TEST(Session, AppendRulesAndRendering) {
    Fixture f;
    Session s(0, f.ctx());
    s.log().append_monitor(LogKind::INFO, "串口已打开");
    f.clock.advance(1200ms);
    s.log().append_monitor(LogKind::RX, "OK");
    EXPECT_EQ(s.log().render_monitor(), "[00:00:00.000] INFO 串口已打开\n[00:00:01.200] RX OK\n");

    // Pausing holds back received entries only; sent ones still go into both logs. The Monitor log
    // thus ends with three entries: the two from before and "kept".
    s.log().set_paused(true);
    s.log().append_monitor(LogKind::RX, "dropped");
    s.log().append_debug(LogKind::RX, "dropped");
    s.log().append_monitor(LogKind::TX, "kept");
    s.log().append_debug(LogKind::TX, "kept");
    EXPECT_EQ(s.log().monitor().size(), 3u);
    EXPECT_EQ(s.log().monitor().back().body, "kept");
    ASSERT_EQ(s.log().debug().size(), 1u);
    EXPECT_EQ(s.log().debug().back().kind, LogKind::TX);

    s.log().clear_monitor();
    EXPECT_EQ(s.log().render_monitor(), "");
}

// The machine's time zone for the length of a test (a POSIX zone string, which needs no zone
// files), then the one before.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        // The old value is copied into a string before the variable is set, because the pointer
        // from getenv may not survive a change to the environment. An unset variable stays an
        // empty optional, so the destructor can unset it again instead of leaving an empty value.
        if (const char* before = std::getenv("TZ")) before_ = before;
        set(zone);
    }
    ~TimeZone() { set(before_ ? before_->c_str() : nullptr); }

  private:
    // A null zone removes the variable; on Windows an empty value given to _putenv_s does that.
    // The tzset call makes the C library take up the change, which otherwise need not reach its
    // local time conversion.
    static void set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }
    std::optional<std::string> before_;
};

// "显示本地时间": entries made while it is on carry the local time of day, in both logs and in
// what "保存日志..." writes; received data is stamped with the time it was read. The entries
// made before keep their stamps, and switching it off brings back the time since the opening.
TEST(Session, LocalTimeStampsNewEntriesWithTheTimeOfDay) {
    struct Case {
        const char* zone;
        // The common base is a whole number of days, hence midnight UTC, and the rest is the time
        // of day: 45,296,789 ms is 12 h, 34 min and 56.789 s. In a POSIX zone string the sign is
        // reversed: "XYZ-8" is ahead of UTC, so one millisecond before midnight reads
        // 07:59:59.999.
        int64_t utc_ms;   // the calendar when the data is read
        const char* read; // its stamp
        const char* late; // the stamp of an entry made 250 ms later
    } cases[] = {
        {"UTC0", 1'704'067'200'000 + 45'296'789, "12:34:56.789", "12:34:57.039"},
        {"XYZ-8", 1'704'067'200'000 - 1, "07:59:59.999", "08:00:00.249"}, // 8 h east
        {"NPT-5:45", 1'704'067'200'000 + 86'399'999, "05:44:59.999", "05:45:00.249"},
        {"ABC+10", 1'704'067'200'000 - 100, "13:59:59.900", "14:00:00.150"}, // west of UTC
        {"UTC0", 1'704'067'200'000 - 100, "23:59:59.900", "00:00:00.150"},   // past midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.read);
        TimeZone zone(c.zone);
        Fixture f;
        Session s(0, f.ctx());
        f.clock.advance(5042ms);
        s.log().append_monitor(LogKind::INFO, "before");
        s.settings.local_time = true;
        f.clock.set_wall_now(WallTime(std::chrono::milliseconds(c.utc_ms)));
        // Taken before the clock moves on, so that the time of reading and the time of handling
        // differ by 250 ms. The received entry must show the first and the "late" entry the
        // second.
        const TimePoint read_at = f.clock.now();
        f.clock.advance(250ms); // handled a little after it was read
        const std::string line = "OK\n";
        s.on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()}, read_at);
        s.log().append_monitor(LogKind::TX, "late");
        s.settings.local_time = false;
        s.log().append_monitor(LogKind::INFO, "after");

        ASSERT_EQ(s.log().debug().size(), 1u);
        EXPECT_EQ(s.log().debug()[0].time, c.read);
        // The received body keeps its own line feed and rendering adds another, hence the empty
        // line after "OK". The last stamp is 5042 + 250 = 5292 ms: setting the calendar did not
        // disturb the time counted since the opening.
        EXPECT_EQ(s.log().render_monitor(), std::string("[00:00:05.042] INFO before\n[") + c.read +
                                                "] RX OK\n\n[" + c.late +
                                                "] TX late\n[00:00:05.292] INFO after\n");
    }
}

TEST(Session, RemoveQuickIgnoresPositionsOutside) {
    Fixture f;
    Session s(0, f.ctx());
    s.settings.quick = {{"a", "1", false}, {"b", "2", false}, {"c", "3", false}};
    // Position 7 of three changes nothing; removing position 1 then takes out "b" and moves "c"
    // into its place.
    s.automation().remove_quick(7);
    EXPECT_EQ(s.settings.quick.size(), 3u);
    s.automation().remove_quick(1);
    ASSERT_EQ(s.settings.quick.size(), 2u);
    EXPECT_EQ(s.settings.quick[1].label, "c");
}

TEST(AppState, FromConfigClampsActiveAndNeverEmpty) {
    Fixture f;
    config::AppConfig cfg;
    auto empty = AppState::from_config(cfg, f.ctx());
    ASSERT_EQ(empty.sessions.size(), 1u);
    EXPECT_EQ(empty.active, 0u);

    cfg.sessions.resize(3);
    // An index past the end is pulled back to the last session, here from 7 to 2, and the
    // corrected index is what gets saved.
    cfg.active = 7;
    auto three = AppState::from_config(cfg, f.ctx());
    EXPECT_EQ(three.sessions.size(), 3u);
    EXPECT_EQ(three.active, 2u);
    EXPECT_EQ(three.sessions[1]->title(), "串口 2");
    EXPECT_EQ(three.to_config().active, 2u);
}

TEST(AppState, AddAndCloseFollowTheTabRules) {
    Fixture f;
    config::AppConfig cfg;
    auto app = AppState::from_config(cfg, f.ctx());
    app.close_active(); // the last session is never closed
    ASSERT_EQ(app.sessions.size(), 1u);
    app.add_session();
    app.add_session();
    EXPECT_EQ(app.active, 2u);
    std::vector<std::string> titles;
    for (auto& s : app.sessions) titles.push_back(s->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"串口 1", "串口 2", "串口 3"}));

    app.close_active(); // the last of three: the second becomes active
    EXPECT_EQ(app.active, 1u);
    EXPECT_EQ(app.active_session().title(), "串口 2");
    app.add_session(); // position 2 again: a second "串口 3" could stand beside another
    app.active = 0;
    app.close_active(); // the first of three: the former second is now first and active
    EXPECT_EQ(app.active, 0u);
    // The title keeps the position the session was created at, so it still reads 2 although the
    // session is now first.
    EXPECT_EQ(app.active_session().title(), "串口 2");
    EXPECT_EQ(app.sessions.size(), 2u);

    // Titles repeat: closing "串口 2" of three and adding gives a second "串口 3".
    auto again = AppState::from_config(cfg, f.ctx());
    again.add_session();
    again.add_session();
    again.active = 1;
    // Leaves the sessions titled 1 and 3. The next one is added at position 2, which is titled 3
    // again.
    again.close_active();
    again.add_session();
    EXPECT_EQ(again.sessions[1]->title(), "串口 3");
    EXPECT_EQ(again.sessions[2]->title(), "串口 3");
}

TEST(AppState, StartLoadsAndSaveReportsInTheActiveStatus) {
    velmora::test::TempDir dir;
    Fixture f;
    // Stands in for the environment and answers for HOME only, so the store works inside the
    // temporary directory.
    auto env_home = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return dir.path().string();
        return std::nullopt;
    };
    auto path = dir.path() / ".velmora_serial_tool" / "config.json";
    std::filesystem::create_directories(path.parent_path());
    config::AppConfig saved;
    saved.sessions.resize(3);
    saved.sessions[2].port = "COM7";
    saved.active = 7;
    velmora::test::write_file(path, velmora::config::write_config(saved));

    auto app = AppState::start(config::ConfigStore(env_home), f.ctx());
    ASSERT_EQ(app.sessions.size(), 3u);
    EXPECT_EQ(app.active, 2u);
    EXPECT_EQ(app.active_session().title(), "COM7");

    app.save_and_report();
    EXPECT_EQ(app.active_session().status(), "配置已保存: " + path.string());
    EXPECT_FALSE(app.active_session().status_error());
    auto back = velmora::config::read_config(velmora::test::read_file(path));
    ASSERT_TRUE(back.ok());
    // The stored index 7 was corrected to 2 on loading, and saving writes the corrected one;
    // everything else must come back unchanged.
    saved.active = 2;
    EXPECT_EQ(*back.config, saved);

    // No variable has a value here, so no configuration directory can be found. The program still
    // starts with one session, and the failure appears only when saving.
    auto nowhere = AppState::start(
        config::ConfigStore([](std::string_view) { return std::optional<std::string>{}; }),
        f.ctx());
    EXPECT_EQ(nowhere.sessions.size(), 1u);
    nowhere.save_and_report();
    EXPECT_EQ(nowhere.active_session().status(), "配置保存失败: 无法定位配置目录");
    EXPECT_TRUE(nowhere.active_session().status_error());
}

// A file that is there but cannot be read (here one over the 64 MiB read limit, a valid start
// followed by zeros) used to be replaced by the default sessions at the close. The program
// starts with the default, the status line says why, and neither "保存配置" nor the close
// writes over it.
TEST(AppState, AFileThatCannotBeReadIsNamedAtStartAndNeverSavedOver) {
    velmora::test::TempDir dir;
    Fixture f;
    auto env_home = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return dir.path().string();
        return std::nullopt;
    };
    const auto path = dir.path() / ".velmora_serial_tool" / "config.json";
    std::filesystem::create_directories(path.parent_path());
    config::AppConfig saved;
    saved.sessions.resize(3);
    const std::string text = velmora::config::write_config(saved);
    velmora::test::write_file(path, text);
    // One byte over the limit: 64 × 1,048,576 + 1 = 67,108,865 bytes.
    std::filesystem::resize_file(path, (std::uintmax_t(64) << 20) + 1);

    {
        auto app = AppState::start(config::ConfigStore(env_home), f.ctx());
        ASSERT_EQ(app.sessions.size(), 1u);
        EXPECT_EQ(app.active_session().status(),
                  "无法读取配置文件 " + path.string() +
                      ": 文件大于 64 MiB；已使用默认配置，该文件不会被覆盖");
        EXPECT_TRUE(app.active_session().status_error());
        // Makes the state differ from the defaults, so there is something to save, and the refusal
        // must still hold.
        app.add_session();
        app.save_and_report();
        EXPECT_EQ(app.active_session().status(),
                  "配置保存失败: 配置文件无法读取，未覆盖: " + path.string());
        EXPECT_TRUE(app.active_session().status_error());
        // The plain save hands its error to the caller without the prefix that the status line
        // puts before it.
        const auto at_close = app.save(); // what the close does
        EXPECT_FALSE(at_close.ok());
        EXPECT_EQ(at_close.error, "配置文件无法读取，未覆盖: " + path.string());
    }
    EXPECT_EQ(std::filesystem::file_size(path), (std::uintmax_t(64) << 20) + 1);
    std::string start(text.size(), '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
    }
    EXPECT_EQ(start, text);
    // The directory must hold the one file alone: a refused save leaves no temporary file or copy
    // beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}
