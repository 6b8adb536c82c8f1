// The message catalogue: messages as the user reads them, arguments in place, and the list
// the font atlas is built from.
#include "texts/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::texts {
namespace {

TEST(Texts, MessagesReadAsTheProgramShowsThem) {
    EXPECT_EQ(language(), Language::Chinese);
    EXPECT_EQ(text(Msg::PortNotOpen), "串口未打开");
    EXPECT_EQ(text(Msg::NoResult), "—");
    const struct {
        std::string got, want;
    } cases[] = {
        {format(Msg1::ReadFailed, "Input/output error"), "读取失败: Input/output error"},
        {format(Msg1::XmodemSent, "200"), "发送完成，共 200 字节"},
        {format(Msg1::ReceivedWithoutPath, "384"), "收到 384 字节（未选择保存路径）"},
        {format(Msg2::CannotOpen, "COM3", "拒绝访问。"), "无法打开 COM3: 拒绝访问。"},
        {format(Msg2::HexBadByte, "2", "zz"), "第 2 个字节 \"zz\" 无效"},
        {format(Msg2::ModbusFailed, "CRC 校验失败", "01 03"), "CRC 校验失败（原始: 01 03）"},
        {format(Msg4::ModbusWriteEcho, "06", "1", "3", "01 06 00 01 00 03 98 0B"),
         "写入成功 func=0x06 addr=1 value/qty=3  (01 06 00 01 00 03 98 0B)"},
        // Empty arguments leave their place empty; nothing else moves.
        {format(Msg2::CannotOpen, "", ""), "无法打开 : "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// What goes into a message is never read as part of its text: a port name or a system
// message with braces in it comes out as it went in, and takes no later argument's place.
TEST(Texts, ArgumentsAreTakenAsTheyAre) {
    EXPECT_EQ(format(Msg2::CannotOpen, "tcp://{}", "{} {}"), "无法打开 tcp://{}: {} {}");
    EXPECT_EQ(format(Msg1::ErrorLog, "读取失败: {}"), "错误: 读取失败: {}");
}

TEST(Texts, EveryTextOfEveryLanguageIsListedForTheFontAtlas) {
    const std::vector<std::string_view> all = all_messages();
    const std::vector<std::string_view> chinese = table_texts(Language::Chinese);
    const size_t messages = static_cast<size_t>(Msg::Count) + static_cast<size_t>(Msg1::Count) +
                            static_cast<size_t>(Msg2::Count) + static_cast<size_t>(Msg4::Count);
    EXPECT_EQ(chinese.size(), messages + static_cast<size_t>(Label::Count))
        << "the Chinese table gives every text";
    EXPECT_EQ(all.size(), chinese.size() + table_texts(Language::English).size());
    for (std::string_view m : all) EXPECT_FALSE(m.empty());
    auto listed = [&](std::string_view m) {
        return std::find(all.begin(), all.end(), m) != all.end();
    };
    EXPECT_TRUE(listed(text(Msg::SimBusy)));
    EXPECT_TRUE(listed("无法打开 {}: {}"));
    EXPECT_TRUE(listed("Cannot open {}: {}"));
    EXPECT_TRUE(listed("写入成功 func=0x{} addr={} value/qty={}  ({})"));
    EXPECT_TRUE(listed("界面语言"));
    EXPECT_TRUE(listed("Language"));
    // Each message once: no two messages of the Chinese table say the same. (Labels may
    // repeat a text: "None" is an entry of two lists.)
    std::vector<std::string_view> sorted(chinese.begin(), chinese.begin() + messages);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// Every text has its English form: a name added to chinese.cpp needs its entry, under the
// same name, in english.cpp.
TEST(Texts, EnglishGivesEveryText) {
    for (std::string_view chinese : untranslated(Language::English))
        ADD_FAILURE() << "no English text for \"" << chinese
                      << "\": add its entry to src/texts/english.cpp";
    // English is English: no text of its table holds a Chinese character, except the names
    // of the languages in the language menu, each written in its own.
    for (std::string_view t : table_texts(Language::English)) {
        if (t == text_in(Language::English, Label::LanguageChinese)) continue;
        for (unsigned char c : t)
            if (c >= 0xE3 && c <= 0xE9) { // lead bytes of U+3000..U+9FFF
                ADD_FAILURE() << "Chinese in the English text \"" << t << "\"";
                break;
            }
    }
}

// A guard that puts the language back whatever a test does.
struct LanguageScope {
    explicit LanguageScope(Language l) { set_language(l); }
    ~LanguageScope() { set_language(Language::Chinese); }
};

TEST(Texts, TheChosenLanguageSpeaksFromTheNextTextOn) {
    {
        LanguageScope english(Language::English);
        EXPECT_EQ(language(), Language::English);
        EXPECT_EQ(text(Msg::PortNotOpen), "Port not open");
        EXPECT_EQ(text(Label::OpenPort), "Open port");
        EXPECT_EQ(format(Msg1::ConfigSaved, "/home/u/c.json"), "Settings saved: /home/u/c.json");
        EXPECT_EQ(format(Msg2::CannotOpen, "COM3", "拒绝访问。"), "Cannot open COM3: 拒绝访问。");
        EXPECT_EQ(format(Msg4::ModbusWriteEcho, "06", "1", "3", "01 06"),
                  "Write OK func=0x06 addr=1 value/qty=3  (01 06)");
        // Each language names itself in its own.
        EXPECT_EQ(text(Label::LanguageChinese), "中文");
        EXPECT_EQ(text_in(Language::Chinese, Label::InterfaceLanguage), "界面语言");
        // What goes into a file keeps its form.
        EXPECT_EQ(format_in(Language::Chinese, Msg1::ChannelName, "2"), "通道 2");
        EXPECT_EQ(format(Msg1::ChannelName, "2"), "Channel 2");
    }
    EXPECT_EQ(text(Msg::PortNotOpen), "串口未打开");
    EXPECT_EQ(text(Label::OpenPort), "打开串口");
    EXPECT_EQ(text(Label::InterfaceLanguage), "界面语言");
    EXPECT_EQ(text(Label::LanguageEnglish), "English");
}

} // namespace
} // namespace velmora::texts
