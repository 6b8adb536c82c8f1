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

TEST(Texts, EveryMessageIsListedForTheFontAtlas) {
    const std::vector<std::string_view> all = all_messages();
    const size_t count = static_cast<size_t>(Msg::Count) + static_cast<size_t>(Msg1::Count) +
                         static_cast<size_t>(Msg2::Count) + static_cast<size_t>(Msg4::Count);
    EXPECT_EQ(all.size(), count) << "one table";
    for (std::string_view m : all) EXPECT_FALSE(m.empty());
    auto listed = [&](std::string_view m) {
        return std::find(all.begin(), all.end(), m) != all.end();
    };
    EXPECT_TRUE(listed(text(Msg::SimBusy)));
    EXPECT_TRUE(listed("无法打开 {}: {}"));
    EXPECT_TRUE(listed("写入成功 func=0x{} addr={} value/qty={}  ({})"));
    // Each text once: no two messages of a table say the same.
    std::vector<std::string_view> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

} // namespace
} // namespace velmora::texts
