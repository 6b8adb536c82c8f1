// The automation sections of the Debug side panel (quick commands, batch send, auto reply,
// send history), drawn in a side panel of their own and driven as a user would. Sends go
// through a real worker to a device played on a pseudo-terminal; batch timing steps the
// session's manual clock.
#include <gtest/gtest.h>

#include "app/panels.hpp"
#include "app/views.hpp"
#include "harness.hpp"
#include "session/automation_text.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::Key;
using testing::UiHarness;

//-----------------------------------------------------------------------------
// The rules behind "添加" and the history buttons
//-----------------------------------------------------------------------------

TEST(AutomationText, AddBuildsTheCommandFromTheFields) {
    struct Case {
        const char* name;
        const char* content;
        bool hex;
        std::optional<config::QuickCmd> want;
    } cases[] = {
        {"名字", "   ", false, std::nullopt},
        {"", "", false, std::nullopt},
        {"", "\t\u3000\r\n", true, std::nullopt}, // Unicode white space only
        {"", "ABCDEFGHIJ", false, config::QuickCmd{"ABCDEFGH", "ABCDEFGHIJ", false}},
        {"温度计", "READ TEMP", false, config::QuickCmd{"温度计", "READ TEMP", false}},
        {"", "一二三四五六七八九十", false,
         config::QuickCmd{"一二三四五六七八", "一二三四五六七八九十", false}},
        {"  ", "AT", false, config::QuickCmd{"AT", "AT", false}}, // blank name: from content
        {" 复位 ", " AT+RST ", false, config::QuickCmd{" 复位 ", " AT+RST ", false}},
        {"", "01 03 00 00", true, config::QuickCmd{"01 03 00", "01 03 00 00", true}},
        {"", "12345678", false, config::QuickCmd{"12345678", "12345678", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.content);
        EXPECT_EQ(session::quick_from_fields(c.name, c.content, c.hex), c.want);
    }
}

TEST(AutomationText, CutsCountCharactersNotBytes) {
    struct Case {
        std::string_view text;
        size_t count;
        std::string_view want;
    } cases[] = {
        {"", 8, ""},
        {"AT", 8, "AT"},
        {"中文字符测试一二三", 8, "中文字符测试一二"},
        {"a中b文", 3, "a中b"},
        {"\xFF\xFE"
         "abc",
         3,
         "\xFF\xFE"
         "a"}, // a stray byte counts as one character
        {"é€😀x", 3, "é€😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(session::first_chars(c.text, c.count), c.want) << c.text;

    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(session::history_button_text(0, forty), "0. 0123456789abcdefghijklmnopqr");
    EXPECT_EQ(session::history_button_text(19, "AT"), "19. AT");
    EXPECT_EQ(session::history_button_text(3, ""), "3. ");
    EXPECT_EQ(session::history_button_text(
                  1, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
              "1. 一二三四五六七八九十一二三四五六七八九十一二三四五六七八");
}

//-----------------------------------------------------------------------------
// The sections in a side panel
//-----------------------------------------------------------------------------

// The four sections one under another in a left panel, as the Debug side panel shows them,
// for a session whose port is a real pseudo-terminal (the test plays the device). Frames only
// draw: the test runs the batch tick itself, as the frame loop would, so each step shows.
struct Sections : ::testing::Test {
    session::ManualClock clock;
    test::PtyPair pty;
    std::unique_ptr<session::Session> s;
    std::unique_ptr<UiHarness> ui; // after the session: it is dropped first

    void SetUp() override {
        s = test::session_on(pty.port_path(), clock);
        ASSERT_TRUE(test::open_and_wait(*s)) << s->status();
        ui = std::make_unique<UiHarness>(ImVec2(1040.0f, 1400.0f));
        ui->set_frame([this] {
            panels::Layout layout;
            layout.left("automation", 340, 96, [&] {
                draw_quick_commands(*s);
                ui::separator();
                draw_batch_send(*s);
                ui::separator();
                draw_auto_reply(*s);
                ui::separator();
                draw_send_history(*s);
            });
            layout.central("rest", [] {});
        });
        ui->run_frames(2);
    }

    // What the device receives within a short while (0: whatever arrives in that time).
    std::string device_got(size_t want, std::chrono::milliseconds limit = 3000ms) {
        return pty.device_read(want, limit);
    }
    void add(std::string_view name, std::string_view content) {
        if (name.empty()) { // select all and delete: typing nothing would leave it as it is
            ASSERT_TRUE(ui->click_id("new_cmd_name"));
            ui->press_key(Key::A, true);
            ui->press_key(Key::Backspace);
        } else {
            ASSERT_TRUE(ui->type_into_id("new_cmd_name", name));
        }
        ASSERT_TRUE(ui->type_into_id("new_cmd_data", content));
        ASSERT_TRUE(ui->click("添加"));
    }
    std::vector<std::string> buttons_with_id(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& w : ui->widgets())
            if (w.kind == ui::WidgetKind::Button && w.id_label.starts_with(prefix))
                out.push_back(w.text);
        return out;
    }
    void expect_all_glyphs() {
        ui->run_frames(1); // new characters reach the atlas a frame after they are drawn
        EXPECT_EQ(ui->missing_glyphs(), std::vector<std::string>{});
    }
};

TEST_F(Sections, QuickCommandFieldsAndAdd) {
    const ui::WidgetInfo* name = ui->find_id("new_cmd_name");
    const ui::WidgetInfo* content = ui->find_id("new_cmd_data");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(name->hint, "名称(可空)");
    EXPECT_EQ(content->hint, "内容/HEX, 如 AT 或 01 03 ..");
    EXPECT_FLOAT_EQ(name->max.x - name->min.x, 270.0f);
    EXPECT_FLOAT_EQ(content->max.x - content->min.x, 270.0f);
    EXPECT_FLOAT_EQ(name->max.y - name->min.y, 20.0f);
    EXPECT_FLOAT_EQ(content->max.y - content->min.y, 20.0f);
    EXPECT_LT(name->min.y, content->min.y);
    ASSERT_NE(ui->find("HEX"), nullptr);
    EXPECT_EQ(ui->find("HEX")->kind, ui::WidgetKind::Checkbox);
    EXPECT_FLOAT_EQ(ui->find("HEX")->min.y, ui->find("添加")->min.y) << "one row";
    EXPECT_TRUE(ui->shows("点击发送，右键删除："));

    // Blank content: nothing is added and both fields keep what was typed.
    add("名字", "   ");
    EXPECT_TRUE(s->settings.quick.empty());
    EXPECT_EQ(s->input.new_cmd_name, "名字");
    EXPECT_EQ(s->input.new_cmd_data, "   ");

    add("", "ABCDEFGHIJ");
    add("温度计", "READ TEMP");
    add("", "一二三四五六七八九十");
    std::vector<config::QuickCmd> want = {
        {"ABCDEFGH", "ABCDEFGHIJ", false},
        {"温度计", "READ TEMP", false},
        {"一二三四五六七八", "一二三四五六七八九十", false},
    };
    EXPECT_EQ(s->settings.quick, want);
    EXPECT_EQ(s->input.new_cmd_name, "");
    EXPECT_EQ(s->input.new_cmd_data, "");

    // The HEX mark goes into the command and stays set for the next one.
    ASSERT_TRUE(ui->click("HEX"));
    add("读寄存器", "01 03 00 00 00 02");
    EXPECT_TRUE(s->input.new_cmd_hex);
    ASSERT_EQ(s->settings.quick.size(), 4u);
    EXPECT_EQ(s->settings.quick[3], (config::QuickCmd{"读寄存器", "01 03 00 00 00 02", true}));

    EXPECT_EQ(buttons_with_id("##quick"),
              (std::vector<std::string>{"ABCDEFGH", "温度计", "一二三四五六七八", "读寄存器 [H]"}));
    // One under another, not wrapped into rows.
    const auto first = ui->find("ABCDEFGH"), last = ui->find("读寄存器 [H]");
    EXPECT_FLOAT_EQ(first->min.x, last->min.x);
    EXPECT_GT(last->min.y, ui->find("一二三四五六七八")->max.y - 1);
    EXPECT_EQ(device_got(0, 200ms), "") << "adding sends nothing";
    expect_all_glyphs();
}

TEST_F(Sections, RightClickRemovesAndClickSendsTheCommand) {
    s->settings.quick = {{"一", "ONE", false}, {"二", "TWO", false}, {"三", "THREE", false}};
    ui->run_frames(1);
    ASSERT_TRUE(ui->right_click("二"));
    EXPECT_EQ(s->settings.quick,
              (std::vector<config::QuickCmd>{{"一", "ONE", false}, {"三", "THREE", false}}));
    EXPECT_EQ(buttons_with_id("##quick"), (std::vector<std::string>{"一", "三"}));
    EXPECT_EQ(device_got(0, 300ms), "");
    EXPECT_EQ(s->tx_bytes(), 0u);
    EXPECT_TRUE(s->sender().history().empty());

    // A hex command: its four bytes plus the line ending reach the device.
    s->settings.quick.push_back({"读", "01 03 00 02", true});
    ui->run_frames(1);
    ASSERT_TRUE(ui->click("读 [H]"));
    EXPECT_EQ(device_got(6), std::string("\x01\x03\x00\x02\r\n", 6));
    EXPECT_EQ(s->settings.quick.size(), 3u) << "a click does not remove";
    EXPECT_EQ(s->sender().history(), std::vector<std::string>{"01 03 00 02"});

    // The position clicked is the one sent, also after a removal moved the list up.
    ASSERT_TRUE(ui->click("三"));
    EXPECT_EQ(device_got(7), "THREE\r\n");
    EXPECT_EQ(device_got(0, 200ms), "");

    // A label holding "##" is shown as typed and still sends its own command.
    s->settings.quick = {{"#RST##", "RESET", false}, {"#RST", "OTHER", false}};
    ui->run_frames(1);
    EXPECT_EQ(buttons_with_id("##quick"), (std::vector<std::string>{"#RST##", "#RST"}));
    ASSERT_TRUE(ui->click("#RST##"));
    EXPECT_EQ(device_got(7), "RESET\r\n");
    expect_all_glyphs();
}

TEST_F(Sections, HistoryShowsTheNewestTwentyAndRestoresAWholeEntry) {
    EXPECT_TRUE(ui->shows("（暂无）"));
    EXPECT_TRUE(buttons_with_id("##history").empty());
    expect_all_glyphs();

    for (int i = 0; i < 25; ++i) {
        s->input.send_text = "cmd" + std::to_string(i);
        s->sender().send_input();
    }
    ASSERT_EQ(s->sender().history().size(), 25u);
    ui->run_frames(1);
    EXPECT_FALSE(ui->shows("（暂无）"));
    std::vector<std::string> want;
    for (int i = 0; i < 20; ++i)
        want.push_back(std::to_string(i) + ". cmd" + std::to_string(24 - i));
    EXPECT_EQ(buttons_with_id("##history"), want);
    EXPECT_GT(ui->find("19. cmd5")->min.y, ui->find("0. cmd24")->min.y);
    EXPECT_FLOAT_EQ(ui->find("19. cmd5")->min.x, ui->find("0. cmd24")->min.x);

    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    s->input.send_text = forty;
    s->sender().send_input();
    s->input.send_text = "短句";
    s->sender().send_input();
    device_got(s->tx_bytes(), 3000ms); // what the sends wrote
    const uint64_t sent = s->tx_bytes();
    ui->run_frames(1);
    ASSERT_NE(ui->find("1. 0123456789abcdefghijklmnopqr"), nullptr);
    ASSERT_TRUE(ui->click("1. 0123456789abcdefghijklmnopqr"));
    EXPECT_EQ(s->input.send_text, forty);
    EXPECT_EQ(s->tx_bytes(), sent) << "a history click sends nothing";
    EXPECT_EQ(s->sender().history().size(), 27u);
    EXPECT_EQ(s->sender().history()[1], forty);
    EXPECT_EQ(device_got(0, 200ms), "");
    expect_all_glyphs();
}

TEST_F(Sections, BatchCountsUpAndStopsWhereItIs) {
    const ui::WidgetInfo* text = ui->find_id("batch_text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->hint, "AT\r\nAT+RST\r\n..");
    EXPECT_FLOAT_EQ(text->max.x - text->min.x, 270.0f);
    EXPECT_FLOAT_EQ(text->max.y - text->min.y, 90.0f);
    EXPECT_TRUE(ui->shows("每行一条指令，按间隔依次发送："));
    EXPECT_TRUE(ui->shows("0/0"));
    const ui::WidgetInfo* interval = ui->find_id("batch_interval_ms");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->kind, ui::WidgetKind::Drag);
    EXPECT_EQ(interval->value, "500");
    // One row: the interval, the button, the progress.
    EXPECT_FLOAT_EQ(interval->min.y, ui->find("开始批量")->min.y);
    EXPECT_LT(interval->max.x, ui->find("开始批量")->min.x);
    EXPECT_LT(ui->find("开始批量")->max.x, ui->find("0/0")->min.x);
    ASSERT_TRUE(ui->type_into_id("batch_interval_ms", "5"));
    EXPECT_EQ(s->settings.batch_interval_ms, 10u);
    ASSERT_TRUE(ui->type_into_id("batch_interval_ms", "70000"));
    EXPECT_EQ(s->settings.batch_interval_ms, 60000u);
    ASSERT_TRUE(ui->type_into_id("batch_interval_ms", "200"));
    EXPECT_EQ(s->settings.batch_interval_ms, 200u);

    ASSERT_TRUE(ui->type_into_id("batch_text", "AT"));
    ui->press_key(Key::Enter);
    ui->type("AT+RST");
    ui->press_key(Key::Enter);
    ui->type("ATI");
    EXPECT_EQ(s->input.batch_text, "AT\nAT+RST\nATI");

    auto tick = [&] {
        s->automation().batch_tick();
        ui->run_frames(1);
    };
    ASSERT_TRUE(ui->click("开始批量"));
    EXPECT_TRUE(ui->shows("0/3"));
    EXPECT_TRUE(ui->shows("停止"));
    EXPECT_FALSE(ui->shows("开始批量"));
    tick();
    EXPECT_TRUE(ui->shows("1/3"));
    EXPECT_EQ(device_got(4), "AT\r\n");
    clock.advance(100ms);
    tick();
    EXPECT_TRUE(ui->shows("1/3")) << "not due yet";
    clock.advance(100ms);
    tick();
    EXPECT_TRUE(ui->shows("2/3"));
    EXPECT_EQ(device_got(8), "AT+RST\r\n");

    // "停止" keeps the count where it is and nothing more goes out.
    ASSERT_TRUE(ui->click("停止"));
    EXPECT_FALSE(s->automation().batch_running());
    EXPECT_TRUE(ui->shows("开始批量"));
    clock.advance(1000ms);
    tick();
    EXPECT_TRUE(ui->shows("2/3"));
    EXPECT_EQ(device_got(0, 300ms), "");

    // A new start begins at the first line and runs to 3/3.
    ASSERT_TRUE(ui->click("开始批量"));
    EXPECT_TRUE(ui->shows("0/3"));
    for (int i = 0; i < 3; ++i) {
        tick();
        clock.advance(200ms);
    }
    EXPECT_TRUE(ui->shows("3/3"));
    EXPECT_EQ(device_got(17), "AT\r\nAT+RST\r\nATI\r\n");
    EXPECT_TRUE(ui->shows("停止")) << "finishing is noticed at the next tick";
    tick();
    EXPECT_TRUE(ui->shows("开始批量"));
    EXPECT_TRUE(ui->shows("3/3"));
    EXPECT_TRUE(s->sender().history().empty()) << "batch lines stay out of the history";
    expect_all_glyphs();
}

TEST_F(Sections, AutoReplyControlsEditTheSettings) {
    const ui::WidgetInfo* reply = ui->find_id("auto_reply_text");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->hint, "回复内容/HEX");
    EXPECT_FLOAT_EQ(reply->max.x - reply->min.x, 270.0f);
    EXPECT_FLOAT_EQ(reply->max.y - reply->min.y, 20.0f);
    EXPECT_LT(ui->find("收到一行即回复")->min.y, reply->min.y);
    EXPECT_LT(reply->min.y, ui->find("回复为 HEX")->min.y);

    ASSERT_TRUE(ui->click("收到一行即回复"));
    ASSERT_TRUE(ui->type_into_id("auto_reply_text", "4F 4B"));
    ASSERT_TRUE(ui->click("回复为 HEX"));
    EXPECT_TRUE(s->settings.auto_reply);
    EXPECT_EQ(s->settings.auto_reply_text, "4F 4B");
    EXPECT_TRUE(s->settings.auto_reply_hex);

    // The settings take effect: a received line is answered.
    pty.device_write(std::string("PING\n"));
    EXPECT_TRUE(test::wait_until([&] {
        s->drain_events();
        return s->tx_bytes() > 0;
    }));
    EXPECT_EQ(device_got(4), "OK\r\n");
    expect_all_glyphs();
}

} // namespace
} // namespace velmora::app
