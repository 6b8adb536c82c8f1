// The worker's events carry what happened as values; their text() is what the session shows
// in the status line and the log.
#include "serial/worker.hpp"

#include <gtest/gtest.h>

namespace velmora::serial {
namespace {

TEST(WorkerEventTexts, EveryFailureReadsAsTheUserSeesIt) {
    const std::string reason = "Input/output error";
    const struct {
        ErrorEvent event;
        std::string text;
    } cases[] = {
        {{WorkerError::OpenFailed, "Device or resource busy", "/dev/ttyUSB0"},
         "无法打开 /dev/ttyUSB0: Device or resource busy"},
        {{WorkerError::PortNotOpen, "", ""}, "串口未打开"},
        {{WorkerError::SetDtrFailed, reason, ""}, "设置DTR失败: " + reason},
        {{WorkerError::SetRtsFailed, reason, ""}, "设置RTS失败: " + reason},
        {{WorkerError::BreakFailed, reason, ""}, "发送Break失败: " + reason},
        {{WorkerError::WriteFailed, reason, ""}, "发送失败: " + reason},
        // The port's reason is not shown for a request that did not go out.
        {{WorkerError::ModbusSendFailed, reason, ""}, "Modbus 请求发送失败"},
        {{WorkerError::ModbusReadFailed, reason, ""}, "Modbus 读取失败: " + reason},
        {{WorkerError::ModbusNoResponse, "", ""}, "Modbus 无响应"},
        {{WorkerError::CloneFailed, reason, ""}, "克隆串口失败: " + reason},
        {{WorkerError::ReadFailed, "设备已断开", ""}, "读取失败: 设备已断开"},
        {{WorkerError::ReadFailedClosed, "设备已断开", ""},
         "连续读取失败，已自动关闭串口: 设备已断开"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.text(), c.text);
        EXPECT_EQ(c.event.detail(), "") << c.text << ": the reason is in the text already";
    }
}

// A line-control call the port has no function for reads in the user's words; the system's
// own words are the detail, shown on demand.
TEST(WorkerEventTexts, AnUnsupportedLineControlSaysSoInTheUsersWords) {
    const std::string reason = "Inappropriate ioctl for device";
    const struct {
        WorkerError kind;
        std::string text;
    } cases[] = {
        {WorkerError::SetDtrFailed, "此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）"},
        {WorkerError::SetRtsFailed, "此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）"},
        {WorkerError::BreakFailed, "此端口不支持 Break（伪终端或虚拟串口）"},
    };
    for (const auto& c : cases) {
        ErrorEvent event{c.kind, reason, ""};
        event.unsupported = true;
        EXPECT_EQ(event.text(), c.text);
        EXPECT_EQ(event.detail(), reason) << c.text;
    }
}

TEST(WorkerEventTexts, ATransferEndsWithItsOutcome) {
    using Kind = xmodem::XmodemError::Kind;
    const struct {
        bool sending;
        uint64_t size;
        std::optional<Kind> error;
        std::string text;
    } cases[] = {
        {true, 200, std::nullopt, "发送完成，共 200 字节"},
        {true, 0, std::nullopt, "发送完成，共 0 字节"},
        {false, 0, std::nullopt, "接收完成"},
        {true, 200, Kind::Cancelled, "已取消"},
        {false, 0, Kind::Timeout, "等待对端超时"},
        {true, 5, Kind::RetriesExceeded, "重传次数超限"},
        {false, 0, Kind::Io, "串口错误: 会话已关闭"},
    };
    for (const auto& c : cases) {
        TransferFinishedEvent event{c.sending, c.size, std::nullopt};
        if (c.error)
            event.error = *c.error == Kind::Io ? xmodem::XmodemError::io("会话已关闭")
                                               : xmodem::XmodemError(*c.error);
        EXPECT_EQ(event.success(), !c.error) << c.text;
        EXPECT_EQ(event.text(), c.text);
    }
}

} // namespace
} // namespace velmora::serial
