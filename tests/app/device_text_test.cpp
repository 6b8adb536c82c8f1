// The device's own text in the program's window, through the real frame function with a real
// pseudo-terminal as the port: GBK text shown and saved as text, an encoding chosen after the
// fact reading the logs again, a quick command with Chinese text reaching the device in
// GB18030, and coloured log lines drawn in their colours and saved without their escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_panels.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

// "温度=25.3℃ 正常" as GBK firmware prints it.
const std::string gbk_line = "\xCE\xC2\xB6\xC8=25.3\xA1\xE6 \xD5\xFD\xB3\xA3";
const std::string text_line = "温度=25.3℃ 正常";

struct DeviceText : ::testing::Test, AppWindow {
    test::PtyPair pty;

    void SetUp() override {
        ports = {pty.port_path()};
        start();
        ASSERT_TRUE(ui.click("调试助手"));
    }
    void open_port() {
        ASSERT_TRUE(ui.click("打开串口"));
        ASSERT_TRUE(test::wait_until([&] {
            ui.run_frames(1);
            return s().is_open();
        }));
    }
    // Frames until a widget shows `text`.
    bool shown_soon(std::string_view text) {
        return test::wait_until([&] {
            ui.run_frames(1);
            return ui.find(text) != nullptr;
        });
    }
    // The combo on the row of the label `label`.
    const WidgetInfo* combo_of(std::string_view label) const {
        const WidgetInfo* l = ui.find(label);
        if (!l) return nullptr;
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::Combo && w.min.y < l->max.y && w.max.y > l->min.y &&
                w.min.x > l->max.x)
                return &w;
        return nullptr;
    }
    // Picks `entry` in "文本编码".
    bool choose_encoding(std::string_view entry) {
        if (!open_section("串口参数")) return false;
        const WidgetInfo* combo = combo_of("文本编码");
        if (!combo) return false;
        ui.click_at(combo->center());
        return ui.click(entry);
    }
    std::vector<std::string> texts_of(WidgetKind kind) const {
        std::vector<std::string> out;
        for (const auto& w : ui.widgets())
            if (w.kind == kind) out.push_back(w.text);
        return out;
    }
    const WidgetInfo* run_of(std::string_view text) const {
        for (const auto& w : ui.widgets())
            if (w.kind == WidgetKind::TextRun && w.text == text) return &w;
        return nullptr;
    }
    std::string save_log(const char* name) {
        const auto file = home.path() / name;
        dialogs.save_answer = file;
        if (!open_section("显示选项") || !ui.click("保存日志...")) return "(no save)";
        return test::read_file(file);
    }
};

TEST_F(DeviceText, GbkTextIsReadAgainWhenChosenAfterTheFactShownAndSavedAsText) {
    ASSERT_TRUE(open_section("串口参数"));
    const WidgetInfo* combo = combo_of("文本编码");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->value, "UTF-8");
    ui.click_at(combo->center());
    EXPECT_EQ(texts_of(WidgetKind::ComboItem),
              (std::vector<std::string>{"UTF-8", "GB18030", "Big5", "UTF-16LE", "UTF-16BE",
                                        "ISO-8859-1"}));
    ui.press_key(testing::Key::Escape);
    open_port();

    // Read as UTF-8 first: no characters, as the device's bytes are GBK.
    pty.device_write(gbk_line + "\r\n");
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return !ui.find_containing("=25.3").empty();
    }));
    EXPECT_EQ(ui.find(text_line), nullptr);

    ASSERT_TRUE(choose_encoding("GB18030"));
    EXPECT_EQ(s().settings.encoding, text::Encoding::Gb18030);
    ui.run_frames(1);
    EXPECT_NE(ui.find(text_line), nullptr) << "the Debug log's line read again";
    EXPECT_EQ(ui.find_containing("\xEF\xBF\xBD").size(), 0u);

    // New text in the new encoding; the Monitor log holds both, and its hex view the bytes.
    pty.device_write(gbk_line.substr(0, 5));
    ASSERT_TRUE(shown_soon("温度=")) << "the unfinished line shows at once";
    EXPECT_NE(ui.find(unfinished_mark), nullptr);
    pty.device_write(gbk_line.substr(5) + "\r\n");
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        return ui.find_all(text_line).size() == 2 && !ui.find(unfinished_mark);
    }));

    ASSERT_TRUE(ui.click("串口监控"));
    ui.run_frames(1);
    EXPECT_FALSE(ui.find_containing(text_line).empty());
    ASSERT_TRUE(open_section("显示选项"));
    ASSERT_TRUE(ui.click("十六进制显示"));
    ASSERT_TRUE(s().settings.hex_mode);
    pty.device_write(gbk_line.substr(0, 4));
    // The bytes as received (in one read or more).
    std::string hex;
    ASSERT_TRUE(test::wait_until([&] {
        ui.run_frames(1);
        hex.clear();
        for (const auto& e : s().log().monitor())
            if (e.form.hex) hex += (hex.empty() ? "" : " ") + e.body;
        return hex == "CE C2 B6 C8";
    })) << hex
        << [&] {
               std::string all;
               for (const auto& e : s().log().monitor())
                   all += "[" + e.body + "]" + (e.form.hex ? "h" : "t");
               return all;
           }();
    EXPECT_NE(ui.find(s().log().monitor().back().body), nullptr);

    const std::string saved = save_log("gbk.txt");
    EXPECT_NE(saved.find("] RX " + text_line + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("] RX " + s().log().monitor().back().body + "\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("\xEF\xBF\xBD"), std::string::npos) << "UTF-8, no lost bytes";
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});

    // The choice is the session's stored `encoding`.
    EXPECT_EQ(state.to_config().sessions[0].encoding, text::Encoding::Gb18030);
}

TEST_F(DeviceText, QuickCommandsAndTheSendBoxGoOutInTheSessionsEncoding) {
    s().settings.quick = {{"读温度", "读温度", false}};
    ASSERT_TRUE(choose_encoding("GB18030"));
    open_port();
    ASSERT_TRUE(open_section("快捷指令"));
    ASSERT_TRUE(ui.click("读温度"));
    EXPECT_EQ(pty.device_read(8), "\xB6\xC1\xCE\xC2\xB6\xC8\r\n");
    EXPECT_NE(ui.find("读温度\r\n"), nullptr) << "the TX entry shows the text as typed";

    // A character Big5 has no code for: nothing goes out, the box keeps the text.
    ASSERT_TRUE(choose_encoding("Big5"));
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "温度"));
    ASSERT_TRUE(ui.click("发送"));
    EXPECT_EQ(status_label()->text, "状态: 无法用 Big5 编码的字符: “温”");
    EXPECT_EQ(s().input.send_text, "温度");
    EXPECT_EQ(pty.device_read(1, std::chrono::milliseconds(300)), "");
    ASSERT_TRUE(ui.type_into_id("dbg_send_text", "溫度"));
    ASSERT_TRUE(ui.click("发送"));
    EXPECT_EQ(pty.device_read(6), "\xB7\xC5\xAB\xD7\r\n");
}

TEST_F(DeviceText, ColouredLinesAreDrawnInTheirColoursAndSavedWithoutEscapes) {
    open_port();
    pty.device_write("\x1B[0;32mI (123) main: ready\x1B[0m\r\n"
                     "\x1B[1;31mE (124) main: failed\x1B[0m\x1B[K\r\n"
                     "plain\x07 bell\r\n");
    ASSERT_TRUE(shown_soon("plain\\x07 bell"));
    const WidgetInfo* info = run_of("I (123) main: ready");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->color);
    EXPECT_GT(info->color->g, 120);
    EXPECT_LT(info->color->r, info->color->g);
    const WidgetInfo* error = run_of("E (124) main: failed");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(error->color);
    EXPECT_GT(error->color->r, 150);
    EXPECT_LT(error->color->g, error->color->r);
    EXPECT_TRUE(error->bold);
    // The bell's mark is drawn dimmed, apart from the text around it.
    const WidgetInfo* bell = run_of("\\x07");
    ASSERT_NE(bell, nullptr);
    ASSERT_TRUE(bell->color);
    EXPECT_EQ(ui.find_containing("\x1B").size(), 0u) << "no escape reaches the screen";

    ASSERT_TRUE(ui.click("串口监控"));
    const std::string saved = save_log("ansi.txt");
    EXPECT_NE(saved.find("I (123) main: ready\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("E (124) main: failed\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find('\x1B'), std::string::npos) << saved;

    // Off: every escape shows as its mark, and the logs already there follow.
    ASSERT_TRUE(ui.click("ANSI颜色"));
    EXPECT_FALSE(s().settings.ansi);
    ui.run_frames(1);
    EXPECT_FALSE(ui.find_containing("\\x1B[0;32mI (123) main: ready\\x1B[0m").empty());
    EXPECT_EQ(run_of("I (123) main: ready"), nullptr);
    EXPECT_EQ(ui.missing_glyphs(), std::vector<std::string>{});
}

} // namespace
} // namespace velmora::app
