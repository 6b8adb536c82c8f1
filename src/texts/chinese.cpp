// The program's own language: every message as the user reads it.
#include "texts/table.hpp"

namespace velmora::texts::detail {

namespace {

// Messages shown as they stand, without a {} to fill. Each row carries its id beside its text, so
// a text can be reworded here without touching the code that names the id. Some rows, such as the
// setting names and the on and off words, are single words rather than sentences, so a full stop
// or other punctuation added to them would show up wherever they are used.
constexpr Entry<Msg> msg[] = {
    {Msg::Ready, "就绪"},
    {Msg::PortNotOpen, "串口未打开"},
    {Msg::PortOpened, "串口已打开"},
    {Msg::PortClosed, "串口已关闭"},
    {Msg::NoPortChosen, "请先选择串口"},
    {Msg::PortLostWaiting, "串口已断开，等待设备重新连接…"},
    {Msg::Reconnected, "已重新连接"},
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
    {Msg::NetNameControlCharacter, "名称含有控制字符"},
    {Msg::NetNameForm, "不是网络端口名称 (应为 协议://主机:端口)"},
    {Msg::NetMissingHostAndPort, "缺少主机和端口"},
    {Msg::NetMissingHost, "缺少主机"},
    {Msg::NetMissingPort, "缺少端口"},
    {Msg::NetMissingLocalPort, "缺少本地端口"},
    {Msg::NetIpv6NeedsBrackets, "IPv6 地址须写在方括号中，如 [::1]:端口"},
    {Msg::NetIpv6Unclosed, "IPv6 地址缺少 \"]\""},
    {Msg::NetNoAddress, "没有地址"},
    {Msg::NetPeerClosed, "连接已被对端关闭"},
    {Msg::NetNoLines, "网络端口没有串口控制线"},
    {Msg::RemoteComPortRefused, "远端拒绝 RFC 2217 串口控制，串口参数未设置"},
    {Msg::RemoteComPortSilent, "远端未回应 RFC 2217 串口控制，串口参数未设置"},
    {Msg::RemoteNoComPort, "远端不支持 RFC 2217 串口控制"},
    {Msg::RemoteNoModemState, "远端未报告输入线状态"},
    {Msg::NoChangeWhileOpen, "此端口打开后不能更改参数"},
    {Msg::SettingBaud, "波特率"},
    {Msg::SettingDataBits, "数据位"},
    {Msg::SettingParity, "校验位"},
    {Msg::SettingStopBits, "停止位"},
    {Msg::SettingFlow, "流控"},
    {Msg::LineOn, "开"},
    {Msg::LineOff, "关"},
};

// Messages with exactly one {}, which a rewording must keep, though it may move to another place
// in the sentence. Some texts repeat facts that the code decides: NetUnknownScheme lists the
// accepted protocols, and the port messages name the range 1-65535. Such a text has to be changed
// together with the rule it describes.
constexpr Entry<Msg1> msg1[] = {
    {Msg1::SessionTitle, "串口 {}"},
    {Msg1::StatusLine, "状态: {}"},
    {Msg1::ErrorLog, "错误: {}"},
    {Msg1::ReopenRefused, "等待设备重新连接…（{}）"},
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
    {Msg1::NetUnknownScheme, "未知的协议: {} (可用: tcp, socket, tcp-server, udp, rfc2217)"},
    {Msg1::NetPortInvalid, "端口无效: {}"},
    {Msg1::NetPortOutOfRange, "端口超出范围 (1-65535): {}"},
    {Msg1::NetLocalPortInvalid, "本地端口无效: {}"},
    {Msg1::NetLocalPortOutOfRange, "本地端口超出范围 (1-65535): {}"},
    {Msg1::NetHostInvalid, "主机名无效: {}"},
    {Msg1::NetIpv6Invalid, "IPv6 地址无效: {}"},
    {Msg1::NetJunkAfterHost, "主机后有多余内容: {}"},
    {Msg1::NetJunkAfterPort, "端口后有多余内容: {}"},
    {Msg1::NetUnknownParameter, "未知的参数: {}"},
    {Msg1::NetResolveTimedOut, "解析主机 {} 超时"},
    {Msg1::NetClientConnected, "客户端已连接: {}"},
    {Msg1::NetClientRefused, "已拒绝客户端 {}: 已有客户端连接"},
    {Msg1::NetDatagramIgnored, "已忽略来自 {} 的数据报 (不是远端主机)"},
    {Msg1::RemoteUnconfirmed, "远端未确认设置: {}"},
    {Msg1::LineSettingsFailed, "设置串口参数失败: {}"},
};

// Messages with two {}. The placeholders carry no number, so their order is the order of the
// arguments: Unencodable gets the encoding's name first and the character second from
// unencodable_message(), and a wording that swaps them would show each in the other's place.
// ModbusException writes the 0x itself, so its first argument should bring only the digits. The 5
// seconds in NetConnectTimedOut are fixed text and do not follow the timeout in use.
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
    {Msg2::NetResolveFailed, "无法解析主机 {}: {}"},
    {Msg2::NetConnectFailed, "连接 {} 失败: {}"},
    {Msg2::NetConnectTimedOut, "连接 {} 超时 (5 秒内无应答): {}"},
    {Msg2::NetListenFailed, "无法监听 {}: {}"},
    {Msg2::NetBindFailed, "无法绑定本地端口 {}: {}"},
    {Msg2::RemoteSettingDiffers, "远端串口设置与请求不同: {} (请求 {})"},
    {Msg2::Unencodable, "无法用 {} 编码的字符: “{}”"},
};

// Four {} in the order function, address, value or quantity, and a last part in brackets; the 0x
// before the first belongs to the text.
constexpr Entry<Msg4> msg4[] = {
    {Msg4::ModbusWriteEcho, "写入成功 func=0x{} addr={} value/qty={}  ({})"},
};

// The number passed with each list is how many {} its texts hold, so a message that gains or loses
// a placeholder has to move to the list for its new count, with an id of that list's type. Being
// constexpr, the table is built while compiling and costs nothing at startup.
constexpr Table table{place(msg, 0), place(msg1, 1), place(msg2, 2), place(msg4, 4)};

} // namespace

// The reference stays valid for the whole run, and as the table is a constant, it can be read from
// several threads and during the setup of other static objects.
const Table& chinese() {
    return table;
}

} // namespace velmora::texts::detail
