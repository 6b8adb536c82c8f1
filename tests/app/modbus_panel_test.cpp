// The Modbus panel driven like a user would: the function combo, the fields and "发送请求",
// through the session's real worker on a socat pseudo-terminal pair against a real libmodbus
// RTU slave. The panel is drawn on its own in a central area of the width the program gives
// it.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/panels.hpp"
#include "app/views.hpp"
#include "harness.hpp"
#include "session/session.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using testing::UiHarness;
using velmora::test::Child;
using velmora::test::SocatPair;
using velmora::test::TempDir;
using velmora::test::wait_until;

constexpr ui::Rgb failed_color{220, 80, 80};
constexpr ui::Rgb ok_color{90, 200, 130};

// The slave (slave id 1) starts with: coil i on when i % 3 == 0; discrete input i on when
// i % 5 is 1 or 2; holding registers 0 and 1 = 10 and 256, register i = 0x1000 + 7 i above;
// input register i = 0xF000 - 257 i; 200 entries per table.
struct ModbusPanel : ::testing::Test {
    TempDir dir;
    SocatPair pair{dir.path()};
    std::unique_ptr<Child> slave;
    session::ManualClock clock;
    std::unique_ptr<session::Session> s;
    UiHarness ui;
    bool serve = true; // run the session's per-frame steps before drawing

    void SetUp() override {
        start_slave();
        std::string port = pair.b();
        s = std::make_unique<session::Session>(
            0, session::SessionContext{&clock, [port] { return std::vector<std::string>{port}; }});
        ui.set_frame([this] {
            clock.advance(30ms); // one frame of the program
            if (serve) s->service();
            panels::Layout layout(ImVec2(280, 60), ImVec2(1040, 720));
            layout.central("modbus_view", [this] { draw_modbus_panel(*s); });
        });
        ui.run_frames(2);
    }

    void start_slave() {
        slave = velmora::test::start_when_ready({VELMORA_MODBUS_SLAVE, pair.a()});
        ASSERT_NE(slave, nullptr) << "the Modbus slave did not start";
    }

    // Runs frames until `pred` holds (or a generous limit passes).
    bool settle(const std::function<bool()>& pred) {
        return wait_until([&] {
            ui.run_frames(1);
            return pred();
        });
    }

    void open_port() {
        s->open_or_close();
        ASSERT_TRUE(settle([&] { return s->is_open(); })) << s->status();
    }

    const ui::WidgetInfo* function_combo() const {
        for (const auto& w : ui.widgets())
            if (w.kind == ui::WidgetKind::Combo) return &w;
        return nullptr;
    }

    void choose_function(std::string_view label) {
        const ui::WidgetInfo* combo = function_combo();
        ASSERT_NE(combo, nullptr);
        ui.click_at(combo->center());
        ASSERT_TRUE(ui.click(label)) << "no entry " << label;
        ASSERT_EQ(function_combo()->value, label);
    }

    // Sets up one request with the panel's controls, clicks "发送请求" and waits for the answer.
    void send_from_panel(std::string_view function, int addr, int qty, int value) {
        choose_function(function);
        ASSERT_TRUE(ui.type_into_id("mb_addr", std::to_string(addr)));
        ASSERT_TRUE(ui.type_into_id("mb_qty", std::to_string(qty)));
        ASSERT_TRUE(ui.type_into_id("mb_write_value", std::to_string(value)));
        const uint64_t answers = s->modbus().answers();
        ASSERT_TRUE(ui.click("发送请求"));
        ASSERT_TRUE(settle([&] { return s->modbus().answers() != answers || s->status_error(); }))
            << "no answer";
        ASSERT_FALSE(s->status_error()) << s->status();
    }

    // The result text shown beside the bold "最近结果:" on its row.
    const ui::WidgetInfo* shown_result(std::string_view text) const {
        const ui::WidgetInfo* head = ui.find("最近结果:");
        const ui::WidgetInfo* result = ui.find(text);
        if (!head || !result) return nullptr;
        EXPECT_TRUE(head->bold);
        EXPECT_LT(std::abs(head->min.y - result->min.y), 1.0f) << "on the row of the heading";
        EXPECT_GT(result->min.x, head->max.x - 0.5f);
        return result;
    }
};

TEST_F(ModbusPanel, EveryFunctionFromThePanelShowsWhatTheSlaveHolds) {
    open_port();
    struct Case {
        const char* function;
        int addr, qty, value;
        const char* result;
    } cases[] = {
        {"读线圈 (01)", 0, 10, 0, "位 [1001001001000000]  (01 01 02 49 02 0F AD)"},
        {"读离散输入 (02)", 0, 8, 0, "位 [01100011]  (01 02 01 C6 21 DA)"},
        {"读保持寄存器 (03)", 0, 2, 0, "寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)"},
        {"读输入寄存器 (04)", 2, 3, 0,
         "寄存器 [60926, 60669, 60412]  (01 04 06 ED FE EC FD EB FC B5 EB)"},
        {"写单个线圈 (05)", 4, 1, 1,
         "写入成功 func=0x05 addr=4 value/qty=65280  (01 05 00 04 FF 00 CD FB)"},
        {"写单个寄存器 (06)", 5, 1, 1234,
         "写入成功 func=0x06 addr=5 value/qty=1234  (01 06 00 05 04 D2 1B 56)"},
        {"写多个寄存器 (16)", 10, 3, 7,
         "写入成功 func=0x10 addr=10 value/qty=3  (01 10 00 0A 00 03 A0 0A)"},
        // The writes reached the slave: every register of the range got the value.
        {"读线圈 (01)", 4, 1, 0, "位 [10000000]  (01 01 01 01 90 48)"},
        {"读保持寄存器 (03)", 5, 1, 0, "寄存器 [1234]  (01 03 02 04 D2 3A D9)"},
        {"读保持寄存器 (03)", 10, 4, 0,
         "寄存器 [7, 7, 7, 4187]  (01 03 08 00 07 00 07 00 07 10 5B AB 2D)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        send_from_panel(c.function, c.addr, c.qty, c.value);
        EXPECT_EQ(s->modbus().last_result(), c.result);
        const ui::WidgetInfo* result = shown_result(c.result);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->color, ok_color);
    }

    // An address outside the slave's tables: the exception response, in red.
    const char* exception = "异常响应 功能码0x83 错误码2（原始: 01 83 02 C0 F1）";
    send_from_panel("读保持寄存器 (03)", 500, 1, 0);
    const ui::WidgetInfo* result = shown_result(exception);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->color, failed_color);
    EXPECT_TRUE(ui.missing_glyphs().empty());
}

TEST_F(ModbusPanel, ClosedPortShowsOnlyTheRequestToOpenIt) {
    auto only_the_request = [&] {
        ASSERT_EQ(ui.widgets().size(), 1u);
        EXPECT_EQ(ui.widgets()[0].kind, ui::WidgetKind::Label);
        EXPECT_EQ(ui.widgets()[0].text, "请先在上方打开串口。");
    };
    only_the_request();

    open_port();
    // Top to bottom, left to right.
    std::vector<std::string> labels;
    for (const auto& w : ui.widgets())
        if (w.kind == ui::WidgetKind::Label || w.kind == ui::WidgetKind::Button ||
            w.kind == ui::WidgetKind::Checkbox)
            labels.push_back(w.text);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "从站地址:", "功能码:", "起始地址:", "数量:", "写值:", "发送请求",
                          "自动轮询", "最近结果:", "—",
                          "提示：读类功能码（01/02/03/04）可开启自动轮询；写类（05/06/16）用"
                          "“发送请求”单次下发。"}));
    EXPECT_EQ(function_combo()->text, "") << "the combo has no label of its own";
    EXPECT_EQ(function_combo()->value, "读保持寄存器 (03)");
    EXPECT_LT(ui.find("从站地址:")->max.y, ui.find("起始地址:")->min.y + 1.0f);
    EXPECT_LT(ui.find("起始地址:")->max.y, ui.find("发送请求")->min.y + 1.0f);
    EXPECT_LT(ui.find("发送请求")->max.y, ui.find("最近结果:")->min.y);
    const ui::WidgetInfo* hint = ui.find(labels.back());
    ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    ASSERT_TRUE(hint->color.has_value());
    EXPECT_NEAR(hint->color->r, dim.x * 255.0f, 1.0f) << "dimmed";
    EXPECT_GE(hint->min.y - ui.find("最近结果:")->max.y, 8.0f) << "the gap above the hint";
    EXPECT_LE(hint->max.x, 1040.0f) << "the hint stays inside the view";
    EXPECT_TRUE(ui.missing_glyphs().empty());

    s->open_or_close();
    ASSERT_TRUE(settle([&] { return !s->is_open(); }));
    only_the_request();
}

TEST_F(ModbusPanel, FieldsKeepTheirRanges) {
    open_port();
    struct Case {
        const char* id;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"mb_slave", "300", "247"},       {"mb_slave", "0", "0"},
        {"mb_addr", "70000", "65535"},    {"mb_qty", "0", "1"},
        {"mb_qty", "200", "125"},         {"mb_write_value", "65535", "65535"},
        {"mb_interval_ms", "10", "50"},   {"mb_interval_ms", "20000", "10000"},
        {"mb_interval_ms", "750", "750"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " <- " + c.typed);
        ASSERT_TRUE(ui.type_into_id(c.id, c.typed));
        EXPECT_EQ(ui.find_id(c.id)->value, c.shown);
    }
    EXPECT_EQ(s->settings.mb_slave, 0);
    EXPECT_EQ(s->settings.mb_addr, 65535);
    EXPECT_EQ(s->settings.mb_qty, 125);
    EXPECT_EQ(s->settings.mb_interval_ms, 750u);

    // Dragging moves a quarter per point.
    ASSERT_TRUE(ui.type_into_id("mb_addr", "100"));
    ImVec2 c = ui.find_id("mb_addr")->center();
    ui.drag(c, ImVec2(c.x + 40, c.y));
    EXPECT_GT(s->settings.mb_addr, 100);
    EXPECT_LE(s->settings.mb_addr, 110);
}

TEST_F(ModbusPanel, WriteFunctionStopsPollingAndDimsTheGroup) {
    open_port();
    size_t logged = s->log().monitor().size();
    ASSERT_TRUE(ui.click("自动轮询"));
    ASSERT_TRUE(s->modbus().polling());
    const uint64_t answers = s->modbus().answers();
    ASSERT_TRUE(settle([&] { return s->modbus().answers() != answers; })) << "polling answers";
    EXPECT_EQ(s->modbus().last_result(), "寄存器 [10, 256]  (01 03 04 00 0A 01 00 DB A1)");
    EXPECT_EQ(s->log().monitor().size(), logged) << "polls are not logged";

    // Without the per-frame poll tick, only the panel itself can switch polling off.
    serve = false;
    choose_function("写单个寄存器 (06)");
    EXPECT_FALSE(s->modbus().polling());
    EXPECT_EQ(ui.find("自动轮询")->value, "0");
    EXPECT_FALSE(ui.find("自动轮询")->enabled);
    EXPECT_FALSE(ui.find_id("mb_interval_ms")->enabled);
    EXPECT_TRUE(ui.find("发送请求")->enabled);
    ASSERT_TRUE(ui.click("自动轮询"));
    EXPECT_FALSE(s->modbus().polling()) << "the dimmed check box is inert";

    // Back to a read: the group is live again, polling stays off until switched on.
    choose_function("读输入寄存器 (04)");
    EXPECT_TRUE(ui.find("自动轮询")->enabled);
    EXPECT_TRUE(ui.find_id("mb_interval_ms")->enabled);
    EXPECT_FALSE(s->modbus().polling());
    EXPECT_TRUE(ui.missing_glyphs().empty());
}

TEST_F(ModbusPanel, StoredFunctionPastTheListShowsTheLastOne) {
    open_port();
    s->settings.mb_func_idx = 9; // from a hand-edited file
    ui.run_frames(1);
    EXPECT_EQ(function_combo()->value, "写多个寄存器 (16)");
    EXPECT_FALSE(ui.find("自动轮询")->enabled) << "function 16 is a write";
    ui.click_at(function_combo()->center());
    ASSERT_NE(ui.find("写多个寄存器 (16)"), nullptr);
    EXPECT_EQ(s->settings.mb_func_idx, 9u) << "opening the list changes nothing";
    ASSERT_TRUE(ui.click("写多个寄存器 (16)"));
    EXPECT_EQ(s->settings.mb_func_idx, 6u) << "picking the entry is a real change of the position";
}

} // namespace
} // namespace velmora::app
