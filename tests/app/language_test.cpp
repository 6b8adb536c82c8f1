// The interface's language: every text the window shows comes from the catalogue's table of
// the language chosen, "界面语言" switches it at once, and the choice is saved.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/port_kinds.hpp"
#include "config/json_io.hpp"
#include "session_support.hpp"
#include "texts/texts.hpp"
#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;
using ui::WidgetInfo;
using ui::WidgetKind;

// Whether `text` is a text of `language`'s table: one of its texts, or one of its formatted
// texts with data in place of each "{}".
class TableTexts {
  public:
    explicit TableTexts(texts::Language language) {
        for (std::string_view t : texts::table_texts(language)) {
            exact_.insert(std::string(t));
            if (t.find("{}") == std::string_view::npos) continue;
            std::string pattern;
            for (char c : t) {
                if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
                    pattern += '\\';
                pattern += c;
            }
            patterns_.emplace_back(std::regex_replace(pattern, std::regex(R"(\\\{\\\})"), "(.*)"));
        }
    }
    bool has(const std::string& text) const {
        if (exact_.count(text)) return true;
        for (const std::regex& p : patterns_)
            if (std::regex_match(text, p)) return true;
        return false;
    }

  private:
    std::set<std::string> exact_;
    std::vector<std::regex> patterns_;
};

bool has_letters(std::string_view text) {
    for (unsigned char c : text)
        if (std::isalpha(c) || c >= 0xE3) return true; // Latin, or CJK and the full-width forms
    return false;
}

bool has_chinese(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0xE3 && c <= 0xE9) return true; // lead bytes of U+3000 to U+9FFF
    return false;
}

// Every text the last frame showed or had ready to show: labels, buttons, field contents,
// combo entries, hints and tooltips.
void collect(const testing::UiHarness& ui, std::set<std::string>& seen) {
    for (const std::string& t : ui.texts()) seen.insert(t);
    for (const WidgetInfo& w : ui.widgets()) {
        if (!w.hint.empty()) seen.insert(w.hint);
        if (!w.tooltip.empty()) seen.insert(w.tooltip);
        if (w.kind == WidgetKind::Combo && !w.value.empty()) seen.insert(w.value);
    }
}

// A tour of every panel, view, section and popup in `language`, with a port open and data in
// every list: each text that reaches the screen is a text of that language's table, or data
// the tour itself put there (port names, what the device sent, what was typed), or has no
// words at all (numbers, signs). In English nothing Chinese shows.
void tour(config::UiLanguage language) {
    register_port_kinds(); // as the program does at start-up: network names are ports
    const bool in_english = language == config::UiLanguage::English;
    test::PtyPair pty;
    const std::vector<std::string> data = {
        pty.port_path(),
        "/dev/ttyVELMORA0",
        "hello",
        "AT",
        "PING",
        "reply",
        "dev",
        "temp",
        "GB18030",
        "UTF-8",
        "serial_log.txt",
        "received.bin",
        "/dev/serial/by-id/usb-VELMORA-port0",
        "tcp://127.0.0.1:9",
    };
    AppWindow w;
    w.ports = {pty.port_path(), "/dev/ttyVELMORA0"};
    w.aliases = {"/dev/serial/by-id/usb-VELMORA-port0"};
    config::AppConfig cfg;
    cfg.language = language;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = pty.port_path();
    cfg.sessions[0].quick = {{"dev", "AT", false}};
    cfg.sessions[0].auto_reply_text = "reply";
    w.start(cfg);
    std::set<std::string> seen;
    auto look = [&] {
        w.ui.run_frames(2);
        collect(w.ui, seen);
    };
    auto hover_each = [&](std::initializer_list<texts::Label> labels) {
        for (texts::Label l : labels)
            if (w.ui.hover(texts::text(l))) collect(w.ui, seen);
    };

    // Closed port: the toolbar, the bar's tooltip, every combo of the toolbar open.
    look();
    hover_each({texts::Label::SessionTabs, texts::Label::OpenPort});
    ASSERT_TRUE(w.ui.click_id("port_cb"));
    collect(w.ui, seen);
    w.ui.press_key(testing::Key::Escape);
    ASSERT_TRUE(w.ui.click_id("baud_cb"));
    collect(w.ui, seen);
    w.ui.press_key(testing::Key::Escape);
    ASSERT_TRUE(w.ui.click_id("language"));
    collect(w.ui, seen);
    w.ui.press_key(testing::Key::Escape);
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::SaveConfig)));
    look();

    // Monitor mode, port open, data in the log and the plot, every section and view.
    ASSERT_TRUE(test::open_and_wait(w.s())) << w.s().status();
    for (int i = 0; i < 5; ++i) w.feed("temp=" + std::to_string(20 + i) + ",PING 7\n");
    for (texts::Label section :
         {texts::Label::XmodemTransfer, texts::Label::DisplayOptions, texts::Label::SerialParams})
        ASSERT_TRUE(w.open_section(texts::text(section)));
    look();
    for (const char* combo : {"nl_cb"}) {
        ASSERT_TRUE(w.ui.click_id(combo));
        collect(w.ui, seen);
        w.ui.press_key(testing::Key::Escape);
    }
    w.s().input.send_text = "hello";
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::Send)));
    look();
    for (texts::Label view :
         {texts::Label::ViewPlot, texts::Label::ViewModbus, texts::Label::ViewLog}) {
        ASSERT_TRUE(w.ui.click(texts::text(view)));
        look();
        if (view == texts::Label::ViewPlot) {
            ASSERT_TRUE(w.ui.click(texts::text(texts::Label::PausePlot)));
            look();
        }
        if (view == texts::Label::ViewModbus) {
            ASSERT_TRUE(w.ui.click(texts::text(texts::Label::SendRequest)));
            look();
        }
    }
    // The terminal view, its controls and their tooltips.
    ASSERT_TRUE(w.ui.click(texts::text(texts::Msg::TermView)));
    look();
    if (w.ui.hover(texts::text(texts::Msg::TermCopySize))) collect(w.ui, seen);
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::ViewLog)));
    look();
    w.s().set_view(config::MonitorView::Plot);
    look();
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::ClearPlot)));
    look();

    // Debug mode: every section, a quick command, the history, the batch and the reply.
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::DebugMode)));
    for (texts::Label section :
         {texts::Label::SendHistory, texts::Label::AutoReply, texts::Label::BatchSend,
          texts::Label::QuickCommands, texts::Label::DebugDisplay})
        ASSERT_TRUE(w.open_section(texts::text(section)));
    look();
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::ParseNumbers)));
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::StartBatch)));
    look();
    ASSERT_TRUE(w.ui.click("dev"));
    look();
    for (int i = 0; i < 3; ++i) w.feed("temp=" + std::to_string(30 + i) + "\n");
    look();
    // A line without its end yet, the escape switch's tooltip, and a pause that skips bytes.
    w.feed("hello, no end yet");
    look();
    hover_each({texts::Label::AnsiColours, texts::Label::UnfinishedMark});
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::PauseReceive)));
    w.feed("temp=40\n");
    look();
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::PauseReceive)));
    look();
    // Closed again: the panels that say the port must be open.
    w.s().open_or_close();
    ASSERT_TRUE(test::wait_until([&] {
        w.s().drain_events();
        return !w.s().is_open();
    }));
    look();
    ASSERT_TRUE(w.ui.click(texts::text(texts::Label::MonitorMode)));
    look();
    w.s().set_view(config::MonitorView::Modbus);
    look();
    hover_each({texts::Label::Send, texts::Label::OpenPort});
    // A network port typed in: the combo's group of recent network names, and the line
    // settings that do not apply to it, with their tooltip.
    w.s().input.port_entry = "tcp://127.0.0.1:9";
    ASSERT_TRUE(w.s().choose_typed_port()) << w.s().status();
    look();
    ASSERT_TRUE(w.ui.click_id("port_cb"));
    collect(w.ui, seen);
    w.ui.press_key(testing::Key::Escape);
    hover_each({texts::Label::DataBits, texts::Label::Dtr, texts::Label::Cts});

    // The tour went everywhere: a text of each panel was seen.
    for (texts::Label l : {texts::Label::Refresh,          texts::Label::SendBreak,
                           texts::Label::SaveLog,          texts::Label::SendFile,
                           texts::Label::ExportCsv,        texts::Label::SendRequest,
                           texts::Label::OpenPortAbove,    texts::Label::AddQuick,
                           texts::Label::StartBatch,       texts::Label::ReplyToLines,
                           texts::Label::ClearDebugLog,    texts::Label::LanguageChinese,
                           texts::Label::PortEntryHint,    texts::Label::TimeAxis,
                           texts::Label::NetworkGroup,     texts::Label::NetLinesTooltip,
                           texts::Label::PortEntryTooltip, texts::Label::TextEncoding,
                           texts::Label::AnsiTooltip,      texts::Label::UnfinishedMark,
                           texts::Label::UnfinishedTooltip})
        EXPECT_TRUE(seen.count(std::string(texts::text(l)))) << texts::text(l);
    EXPECT_TRUE(seen.count(std::string(texts::text(texts::Msg::SimulatedDevice))));
    EXPECT_TRUE(seen.count(std::string(texts::text(texts::Msg::TermClear))));
    EXPECT_TRUE(seen.count(texts::format(texts::Msg1::PausedSkipping, "8")));

    const TableTexts table(in_english ? texts::Language::English : texts::Language::Chinese);
    // The log's rows start with their time stamp and kind: "[12:00:00.000] RX ".
    std::string tags;
    for (texts::Label tag : {texts::Label::RxTag, texts::Label::TxTag, texts::Label::InfoTag,
                             texts::Label::DebugRxTag, texts::Label::DebugTxTag})
        tags += (tags.empty() ? "" : "|") + std::string(texts::text(tag));
    const std::regex row_prefix(R"(\[[0-9:.]+\] ()" + tags + ") ?");
    auto is_data = [&](const std::string& t) {
        for (const std::string& d : data)
            if (t == d || (t.find(d) != std::string::npos &&
                           !has_letters(std::regex_replace(t, std::regex(d), ""))))
                return true;
        return false;
    };
    for (const std::string& t : seen) {
        EXPECT_FALSE(in_english && has_chinese(t) &&
                     t != texts::text(texts::Label::LanguageChinese))
            << "Chinese in English mode: \"" << t << "\"";
        const bool known = table.has(t) || !has_letters(t) || is_data(t) ||
                           std::regex_match(t, row_prefix) ||
                           // the log's rows: what the device sent, and what the session wrote
                           t.rfind("temp=", 0) == 0 || t.rfind("hello", 0) == 0;
        EXPECT_TRUE(known) << "a text outside the table: \"" << t << "\"";
    }
    texts::set_language(texts::Language::Chinese);
}

TEST(Language, InEnglishNoTextReachesTheScreenButThroughTheTable) {
    tour(config::UiLanguage::English);
}

TEST(Language, InChineseNoTextReachesTheScreenButThroughTheTable) {
    tour(config::UiLanguage::Chinese);
}

// "界面语言" in the session bar: a choice applies in the same frame, is saved as `language`
// and comes back at the next start; Chinese is where a new configuration starts.
TEST(Language, TheChoiceAppliesAtOnceAndIsSavedAsLanguage) {
    AppWindow w;
    w.start();
    ASSERT_EQ(w.state.language, config::UiLanguage::Chinese);
    ASSERT_NE(w.ui.find("打开串口"), nullptr);
    ASSERT_NE(w.ui.find("界面语言"), nullptr);
    EXPECT_EQ(w.ui.find_id("language")->value, "中文");

    ASSERT_TRUE(w.ui.click_id("language"));
    ASSERT_TRUE(w.ui.click("English"));
    EXPECT_EQ(w.state.language, config::UiLanguage::English);
    EXPECT_NE(w.ui.find("Open port"), nullptr);
    EXPECT_NE(w.ui.find("Language"), nullptr);
    EXPECT_EQ(w.ui.find("打开串口"), nullptr);
    EXPECT_EQ(w.ui.find_id("language")->value, "English");
    // The status line written from now on is English too; the session's first one is not
    // rewritten.
    ASSERT_TRUE(w.ui.click("Save"));
    EXPECT_EQ(w.s().status().rfind("Settings saved: ", 0), 0u) << w.s().status();
    EXPECT_FALSE(w.ui.find_containing("Status: Settings saved: ").empty());

    const std::string saved = test::read_file(w.home / "VelmoraSerialTool" / "config.json");
    EXPECT_NE(saved.find("\"active\": 0,\n  \"language\": \"en\"\n}"), std::string::npos) << saved;
    const config::ReadResult read = config::read_config(saved);
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.config->language, config::UiLanguage::English);

    // The next start reads it: English from the first frame.
    {
        AppWindow again;
        again.start(*read.config);
        EXPECT_NE(again.ui.find("Open port"), nullptr);
        EXPECT_EQ(again.ui.find("打开串口"), nullptr);
        ASSERT_TRUE(again.ui.click_id("language"));
        ASSERT_TRUE(again.ui.click("中文"));
        EXPECT_EQ(again.state.language, config::UiLanguage::Chinese);
        EXPECT_NE(again.ui.find("打开串口"), nullptr);
        EXPECT_EQ(again.state.to_config().language, config::UiLanguage::Chinese);
    }
    texts::set_language(texts::Language::Chinese);
}

} // namespace
} // namespace velmora::app
