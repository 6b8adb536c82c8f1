// The program's own language: every message as the user reads it.
#include "texts/table.hpp"

namespace velmora::texts::detail {

namespace {

constexpr Entry<Msg> msg[] = {
    {Msg::Ready, "就绪"},
    {Msg::PortNotOpen, "串口未打开"},
    {Msg::PortOpened, "串口已打开"},
    {Msg::PortClosed, "串口已关闭"},
    {Msg::NoPortChosen, "请先选择串口"},
    {Msg::BatchEmpty, "批量内容为空"},
    {Msg::AutoSendDropped, "发送队列已满，自动发送的数据已丢弃"},
    {Msg::NoResult, "—"},
    {Msg::XmodemReceiveStarted, "XMODEM 接收开始"},
    {Msg::XmodemCancelRequested, "已请求取消..."},
    {Msg::XmodemReceived, "接收完成"},
    {Msg::HexOddDigits, "十六进制字符数量应为偶数"},
    {Msg::HexSplitCharacter, "包含非法字符"},
    {Msg::ModbusSendFailed, "Modbus 请求发送失败"},
    {Msg::ModbusNoResponse, "Modbus 无响应"},
    {Msg::XmodemCancelled, "已取消"},
    {Msg::XmodemTimeout, "等待对端超时"},
    {Msg::XmodemRetriesExceeded, "重传次数超限"},
    {Msg::ModbusFrameTooShort, "帧过短"},
    {Msg::ModbusCrcMismatch, "CRC 校验失败"},
    {Msg::ModbusResponseMismatch, "响应与请求不匹配"},
    {Msg::DeviceGone, "设备已断开"},
    {Msg::Stopped, "已停止"},
    {Msg::DriverStuck, "串口驱动未能结束上一次操作"},
    {Msg::ReadTimedOut, "读取超时"},
    {Msg::SimBusy, "设备忙: 模拟设备已被打开"},
    {Msg::SimDeviceClosed, "设备已关闭"},
    {Msg::SimPeerSilent, "对端无响应"},
    {Msg::SessionClosed, "会话已关闭"},
};

constexpr Entry<Msg1> msg1[] = {
    {Msg1::SessionTitle, "串口 {}"},
    {Msg1::StatusLine, "状态: {}"},
    {Msg1::ErrorLog, "错误: {}"},
    {Msg1::HexParseError, "十六进制解析错误: {}"},
    {Msg1::WritesDiscarded, "已丢弃未发送的数据，共 {} 字节"},
    {Msg1::ConfigSaved, "配置已保存: {}"},
    {Msg1::ConfigSaveFailed, "配置保存失败: {}"},
    {Msg1::LogSaved, "日志已保存: {}"},
    {Msg1::LogSaveFailed, "日志保存失败: {}"},
    {Msg1::ReadFileFailed, "读取文件失败: {}"},
    {Msg1::XmodemSending, "正在发送 {} ..."},
    {Msg1::XmodemReceiving, "正在接收 -> {}"},
    {Msg1::XmodemLog, "XMODEM: {}"},
    {Msg1::XmodemSent, "发送完成，共 {} 字节"},
    {Msg1::ReceivedWithoutPath, "收到 {} 字节（未选择保存路径）"},
    {Msg1::SaveReceivedFailed, "保存接收文件失败: {}"},
    {Msg1::XmodemPortError, "串口错误: {}"},
    {Msg1::SetDtrFailed, "设置DTR失败: {}"},
    {Msg1::SetRtsFailed, "设置RTS失败: {}"},
    {Msg1::BreakFailed, "发送Break失败: {}"},
    {Msg1::SendFailed, "发送失败: {}"},
    {Msg1::ModbusReadFailed, "Modbus 读取失败: {}"},
    {Msg1::CloneFailed, "克隆串口失败: {}"},
    {Msg1::ReadFailed, "读取失败: {}"},
    {Msg1::ReadFailedClosed, "连续读取失败，已自动关闭串口: {}"},
    {Msg1::BadDataBits, "数据位无效: {}"},
    {Msg1::BadBaud, "波特率无效: {}"},
};

constexpr Entry<Msg2> msg2[] = {
    {Msg2::CannotOpen, "无法打开 {}: {}"},
    {Msg2::XmodemSendStarted, "XMODEM 发送开始: {} ({} 字节)"},
    {Msg2::SavedReceived, "已保存接收文件: {} ({} 字节)"},
    {Msg2::HexBadByte, "第 {} 个字节 \"{}\" 无效"},
    {Msg2::ModbusRequestLog, "Modbus {} » {}"},
    {Msg2::ModbusException, "异常响应 功能码0x{} 错误码{}"},
    {Msg2::ModbusBits, "位 [{}]  ({})"},
    {Msg2::ModbusRegisters, "寄存器 [{}]  ({})"},
    {Msg2::ModbusFailed, "{}（原始: {}）"},
    {Msg2::Unencodable, "无法用 {} 编码的字符: “{}”"},
};

constexpr Entry<Msg4> msg4[] = {
    {Msg4::ModbusWriteEcho, "写入成功 func=0x{} addr={} value/qty={}  ({})"},
};

constexpr Table table{place(msg, 0), place(msg1, 1), place(msg2, 2), place(msg4, 4)};

} // namespace

const Table& chinese() {
    return table;
}

} // namespace velmora::texts::detail
