// The words the user reads: every text the window shows (status texts, log entries, error
// texts, result lines, and the panels' labels, buttons, hints and tooltips), one table per
// language, each text once: chinese.cpp, the program's own language, and english.cpp.
//
// A message is named by what it says, in an enum whose number is how many arguments it takes
// (Msg: none, Msg1: one, ...), so a call with the wrong number of arguments does not compile.
// An argument takes the place of one "{}" of the text, in order; what goes there (a port
// name, the system's reason, a byte count) is already text. The tables are checked when they
// are compiled: every message once, each with as many "{}" as its enum says.
//
// Adding a text: a name in the enum for its argument count (Label for a panel's fixed text),
// its text in chinese.cpp, and its English form under the same name in english.cpp. The
// Chinese table must be complete (it does not compile otherwise); a name that english.cpp
// does not give yet shows in Chinese, and the texts tests list it. Adding a language: a
// Language value and one more table; the callers stay as they are.
//
// Texts already made stay as they were made: a log entry or a status line written before the
// language changed keeps its language. What the device sent and file names are data, never
// translated.
//
// Pure functions over constant tables, usable from any thread. The language is chosen at
// start-up (the saved `language`) and when the user picks another, from the user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::texts {

enum class Language : uint8_t {
    Chinese, // 简体中文, the program's language and the default whatever the system's locale
    English,
};

// ---- Messages without arguments ----------------------------------------------------------
enum class Msg : uint16_t {
    // Session status and log entries
    Ready,                 // "就绪": the status of a new session
    PortNotOpen,           // "串口未打开"
    PortOpened,            // "串口已打开"
    PortClosed,            // "串口已关闭"
    NoPortChosen,          // "请先选择串口"
    BatchEmpty,            // "批量内容为空"
    AutoSendDropped,       // "发送队列已满，自动发送的数据已丢弃"
    NoResult,              // "—": no transfer and no Modbus result yet
    XmodemReceiveStarted,  // "XMODEM 接收开始"
    XmodemCancelRequested, // "已请求取消..."
    XmodemReceived,        // "接收完成"
    // Hexadecimal send text
    HexOddDigits,      // "十六进制字符数量应为偶数"
    HexSplitCharacter, // "包含非法字符": a pair cuts a multi-byte character
    // The worker's failures
    ModbusSendFailed, // "Modbus 请求发送失败"
    ModbusNoResponse, // "Modbus 无响应"
    // XMODEM errors
    XmodemCancelled,       // "已取消"
    XmodemTimeout,         // "等待对端超时"
    XmodemRetriesExceeded, // "重传次数超限"
    // Modbus response errors
    ModbusFrameTooShort,    // "帧过短"
    ModbusCrcMismatch,      // "CRC 校验失败"
    ModbusResponseMismatch, // "响应与请求不匹配"
    // Reasons the ports give where the system gives none
    DeviceGone,      // "设备已断开": the other end hung up
    Stopped,         // "已停止": a write or flush given up for a close
    DriverStuck,     // "串口驱动未能结束上一次操作"
    ReadTimedOut,    // "读取超时"
    SimBusy,         // "设备忙: 模拟设备已被打开"
    SimDeviceClosed, // "设备已关闭"
    SimPeerSilent,   // "对端无响应"
    SimulatedDevice, // "模拟设备 (演示)": the simulated device's port, in the combo and the tab
    SessionClosed,   // "会话已关闭": a transfer whose session has gone
    // The plot's CSV export
    PlotExportBusy,     // "正在导出CSV，请稍候": another export was asked for meanwhile
    PlotExportNoThread, // "无法启动导出": the system gives no thread for it
    // Network ports: names refused, reasons and notices
    NetNameControlCharacter, // "名称含有控制字符": a network port name with a control character
    NetNameForm,             // "不是网络端口名称 (应为 协议://主机:端口)"
    NetMissingHostAndPort, // "缺少主机和端口": "tcp://"
    NetMissingHost,        // "缺少主机"
    NetMissingPort,        // "缺少端口"
    NetMissingLocalPort,   // "缺少本地端口": "?local=" without a number
    NetIpv6NeedsBrackets,  // "IPv6 地址须写在方括号中，如 [::1]:端口"
    NetIpv6Unclosed,       // "IPv6 地址缺少 "]""
    NetNoAddress,          // "没有地址": a host name with no address
    NetPeerClosed,         // "连接已被对端关闭": the other end closed the connection
    NetNoLines, // "网络端口没有串口控制线": DTR, RTS, break or input lines asked of a network port
    RemoteComPortRefused, // "远端拒绝 RFC 2217 串口控制，串口参数未设置"
    RemoteComPortSilent,  // "远端未回应 RFC 2217 串口控制，串口参数未设置"
    RemoteNoComPort,      // "远端不支持 RFC 2217 串口控制"
    RemoteNoModemState,   // "远端未报告输入线状态"
    NoChangeWhileOpen, // "此端口打开后不能更改参数": new line settings for an open serial device
    SettingBaud,     // "波特率": names of the settings in a remote port's notices
    SettingDataBits, // "数据位"
    SettingParity,   // "校验位"
    SettingStopBits, // "停止位"
    SettingFlow,     // "流控"
    LineOn,          // "开": DTR or RTS raised
    LineOff,         // "关": DTR or RTS dropped
    // The configuration store
    NoConfigDir, // "无法定位配置目录"
    // The configuration file
    ConfigTooLargeToSave, // "配置内容超过 64 MiB，未保存": larger than a start-up would read
    ConfigFileTooLarge, // "文件大于 64 MiB": why a file was not read
    // Port names
    PortNameHasNul, // "串口名称含有空字符 (NUL)，未打开"
    // The terminal view: its tab, controls and hints
    TermView,        // "终端": the Monitor view and its tab
    TermCopySize,    // "复制尺寸命令": puts `stty cols C rows R` in the clipboard
    TermClear,       // "清屏"
    TermReset,       // "重置"
    TermEnter,       // "回车发送": what Enter sends
    TermBackspace,   // "退格发送": what Backspace sends
    TermSizeTooltip, // why the device does not learn the view's size, and what to do
    TermFocusHint, // "点击终端后，按键直接发送到串口": the view's hint while it has no focus
    TermCopy,        // "复制": the view's menu
    TermPaste,       // "粘贴"
    TermSelectAll,   // "全选"
    TermScrollToEnd, // "回到底部": back from the scrollback to the screen
    // Line control
    DtrRtsUnsupported, // "此端口不支持 DTR/RTS 控制（伪终端或虚拟串口）": the port refused
    BreakUnsupported, // "此端口不支持 Break（伪终端或虚拟串口）"
    RetryAfterReopen, // "重新打开串口后可再试": a refused control, disabled while open
    // Panels
    NoFilterMatch, // "无匹配的条目": the Monitor filter lets no entry through
    SendBoxHint, // "输入要发送的内容\nCtrl+Enter 发送，Enter 换行": the empty send box
    Count
};

// ---- Messages with one argument -----------------------------------------------------------
enum class Msg1 : uint16_t {
    SessionTitle,        // "串口 {}": the tab of a session without a port (its position)
    StatusLine,          // "状态: {}"
    ErrorLog,            // "错误: {}": a failure in the Monitor log
    HexParseError,       // "十六进制解析错误: {}"
    WritesDiscarded,     // "已丢弃未发送的数据，共 {} 字节"
    ConfigSaved,         // "配置已保存: {}" (the file's path)
    ConfigSaveFailed,    // "配置保存失败: {}"
    LogSaved,            // "日志已保存: {}"
    LogSaveFailed,       // "日志保存失败: {}"
    ReadFileFailed,      // "读取文件失败: {}"
    XmodemSending,       // "正在发送 {} ..." (the file's name)
    XmodemReceiving,     // "正在接收 -> {}" (the path)
    XmodemLog,           // "XMODEM: {}"
    XmodemSent,          // "发送完成，共 {} 字节"
    ReceivedWithoutPath, // "收到 {} 字节（未选择保存路径）"
    SaveReceivedFailed,  // "保存接收文件失败: {}"
    XmodemPortError,     // "串口错误: {}"
    XmodemReceivedSoFar, // "已接收 {} 字节": a receive's progress (its size is unknown)
    // The worker's failures, with the system's reason
    SetDtrFailed,     // "设置DTR失败: {}"
    SetRtsFailed,     // "设置RTS失败: {}"
    BreakFailed,      // "发送Break失败: {}"
    BreakSent,        // "已发送 Break ({} ms)"
    SystemSays,       // "系统信息: {}": the system's own words beside the user's
    SendFailed,       // "发送失败: {}"
    ModbusReadFailed, // "Modbus 读取失败: {}"
    CloneFailed,      // "克隆串口失败: {}"
    ReadFailed,       // "读取失败: {}"
    ReadFailedClosed, // "连续读取失败，已自动关闭串口: {}"
    // Settings no port can open with
    BadDataBits, // "数据位无效: {}"
    BadBaud,     // "波特率无效: {}"
    // The plot
    PlotChannelLimit, // "波形最多 {} 个通道，行内其余数值不绘制" (the limit)
    PlotExporting,    // "正在导出CSV: {}" (the path)
    PlotExportFailed, // "导出CSV失败: {}"
    // Network ports
    NetUnknownScheme,       // "未知的协议: {} (可用: tcp, socket, tcp-server, udp, rfc2217)"
    NetPortInvalid,         // "端口无效: {}"
    NetPortOutOfRange,      // "端口超出范围 (1-65535): {}"
    NetLocalPortInvalid,    // "本地端口无效: {}"
    NetLocalPortOutOfRange, // "本地端口超出范围 (1-65535): {}"
    NetHostInvalid,         // "主机名无效: {}"
    NetIpv6Invalid,         // "IPv6 地址无效: {}"
    NetJunkAfterHost,       // "主机后有多余内容: {}"
    NetJunkAfterPort,       // "端口后有多余内容: {}"
    NetUnknownParameter,    // "未知的参数: {}"
    NetResolveTimedOut,     // "解析主机 {} 超时"
    NetClientConnected,     // "客户端已连接: {}": a tcp-server's client (address:port)
    NetClientRefused,       // "已拒绝客户端 {}: 已有客户端连接"
    NetDatagramIgnored,     // "已忽略来自 {} 的数据报 (不是远端主机)"
    RemoteUnconfirmed,  // "远端未确认设置: {}": the settings a remote port did not confirm
    LineSettingsFailed, // "设置串口参数失败: {}"
    // The configuration store
    NotRegularFile, // "不是普通文件，未覆盖: {}" (the path)
    // The window's own texts around data
    TabOpen,     // "{} ●": a session's tab, its port open (the title)
    TabClosed,   // "{} ○": the same, its port closed
    ChannelName, // "通道 {}": a channel of the plot (its number from 1)
    // The configuration file (its path)
    ConfigUnreadableKept, // "配置文件无法读取，未覆盖: {}"
    ConfigLinkRejectedKept, // "链接指向的配置文件内容无法使用，未覆盖: {}" (the link's target)
    ConfigOwnerNotKept, // "无法保留文件的所有者，未覆盖: {}"
    TermCopied,         // "已复制到剪贴板: {}" (the command)
    TermScrolledBack,   // "已回滚 {} 行": the view shows the scrollback
    // The command line
    LogOptionUnavailable, // "未记录到 {}: 此版本尚不能把日志记录到文件": --log FILE
    // "暂停接收"
    PausedSkipping, // "已暂停，略过 {} 字节": beside the switch while it is on
    PauseSkipped,   // "暂停期间略过 {} 字节": the INFO entry when it is switched off
    Count
};

// ---- Messages with two arguments ----------------------------------------------------------
enum class Msg2 : uint16_t {
    CannotOpen,        // "无法打开 {}: {}" (port, reason)
    XmodemSendStarted, // "XMODEM 发送开始: {} ({} 字节)" (name, size)
    SavedReceived,     // "已保存接收文件: {} ({} 字节)" (path, size)
    HexBadByte,        // "第 {} 个字节 \"{}\" 无效" (position from 1, the pair)
    ModbusRequestLog,  // "Modbus {} » {}" (function, frame)
    ModbusException, // "异常响应 功能码0x{} 错误码{}" (function as two hex digits, code)
    ModbusBits,      // "位 [{}]  ({})" (bits, frame)
    ModbusRegisters, // "寄存器 [{}]  ({})" (values, frame)
    ModbusFailed,    // "{}（原始: {}）" (error, frame)
    PlotExported,    // "已导出CSV: {}（{} 行）" (path, rows)
    // Network ports
    NetResolveFailed,   // "无法解析主机 {}: {}": (host, reason)
    NetConnectFailed,   // "连接 {} 失败: {}": (host:port, reason)
    NetConnectTimedOut, // "连接 {} 超时 (5 秒内无应答): {}"
    NetListenFailed,    // "无法监听 {}: {}"
    NetBindFailed,      // "无法绑定本地端口 {}: {}"
    RemoteSettingDiffers, // "远端串口设置与请求不同: {} (请求 {})": (what was set, what was asked)
    // Sending text in the session's encoding
    Unencodable, // "无法用 {} 编码的字符: “{}”" (the encoding's name, the character)
    // The window's own texts around data
    About, // "Velmora串口工具\n渲染: {}\n显示缩放: {}%" (renderer, scale in percent)
    ByteCounters, // "RX {}  |  TX {}" (bytes received, bytes sent)
    // The configuration file found at start-up, in the status line
    ConfigUnreadableAtStart, // "无法读取配置文件 {}: {}；已使用默认配置，该文件不会被覆盖"
    ConfigLinkRejectedAtStart, // "配置文件 {} 指向的 {}
                               // 内容无法使用；已使用默认配置，该文件不会被覆盖"
    // The terminal view
    TermSize,        // "{} 列 × {} 行" (columns, rows)
    TermSizeCommand, // "stty cols {} rows {}": the command that tells the device the size
    // Choosing and reading network ports
    PortNameInvalid, // "端口名称无效 {}: {}": a typed name its kind refuses (name, reason)
    ReadsDropped, // "接收不及，已丢弃 {} 个数据报 ({} 字节)": a UDP flood the session missed
    DroppedSinceOpen, // "本次打开后已丢弃 {} 个数据报 ({} 字节)": the counters' tooltip
    Count
};

// ---- Messages with four arguments ---------------------------------------------------------
enum class Msg4 : uint16_t {
    ModbusWriteEcho, // "写入成功 func=0x{} addr={} value/qty={}  ({})"
    Count
};

// ---- Labels: the fixed texts of the panels ---------------------------------------------
// Section titles, labels, buttons, check boxes, combo entries, hints and tooltips, each
// named by what it labels.
enum class Label : uint16_t {
    // Session bar and the window
    AppName,           // "Velmora串口工具"
    SessionTabs,       // "串口标签:"
    AddSession,        // "＋ 新增"
    CloseCurrent,      // "关闭当前"
    Mode,              // "模式:"
    DebugMode,         // "调试助手"
    MonitorMode,       // "串口监控"
    SaveConfig,        // "保存配置"
    InterfaceLanguage, // "界面语言"
    LanguageChinese,   // "中文"
    LanguageEnglish,   // "English"
    // Port toolbar
    Port,            // "串口:"
    Refresh,         // "刷新"
    Baud,            // "波特率:"
    OpenPort,        // "打开串口"
    ClosePort,       // "关闭串口"
    OpenPortTooltip, // "打开当前配置的串口"
    PortEntryHint,   // "输入串口路径或名称，回车选用"
    // Side panel sections and the Monitor views
    SerialParams,   // "串口参数"
    DebugDisplay,   // "接收显示"
    QuickCommands,  // "快捷指令"
    BatchSend,      // "多行批量发送"
    AutoReply,      // "自动应答"
    SendHistory,    // "发送历史"
    DisplayOptions, // "显示选项"
    SendArea,       // "发送区"
    XmodemTransfer, // "XMODEM 文件传输"
    ViewLog,        // "接收/日志"
    ViewPlot,       // "数据波形"
    ViewModbus,     // "Modbus 主站"
    // "串口参数": line settings and line control
    DataBits,          // "数据位"
    Parity,            // "校验位"
    StopBits,          // "停止位"
    Flow,              // "流控"
    ParityNone,        // "None"
    ParityOdd,         // "Odd"
    ParityEven,        // "Even"
    FlowNone,          // "None"
    FlowHardware,      // "Hardware"
    FlowSoftware,      // "Software"
    Dtr,               // "DTR"
    Rts,               // "RTS"
    SendBreak,         // "发送Break"
    Cts,               // "CTS"
    Dsr,               // "DSR"
    Dcd,               // "DCD"
    Ri,                // "RI"
    ModemLinesUnknown, // "此串口不报告输入线状态"
    RtsByDriver,       // "硬件流控时 RTS 由驱动控制"
    // Receive log views and display options
    PauseReceive,   // "暂停接收"
    NoDataYet,      // "（暂无数据）打开串口后，收发内容将按行显示在此处。"
    HexDisplay,     // "十六进制显示"
    ShowTimestamps, // "显示时间戳"
    ParseNumbers,   // "解析行内数值"
    AutoScroll,     // "自动滚动"
    ClearDebugLog,  // "清空收发区"
    EnablePlot,     // "启用波形解析"
    ShowView,       // "显示标签:"
    TabLog,         // "日志"
    TabPlot,        // "波形"
    TabModbus,      // "Modbus"
    SearchFilter,   // "搜索过滤"
    ClearMonitorLog, // "清空日志"
    SaveLog,         // "保存日志..."
    TextFiles,       // "文本"
    AllFiles,        // "所有文件"
    RxTag,           // "RX"
    TxTag,           // "TX"
    InfoTag,         // "--"
    DebugRxTag,      // "<<"
    DebugTxTag,      // ">>"
    // Send panel
    NoSuffix,   // "无后缀"
    SuffixLf,   // "LF"
    SuffixCrlf, // "CRLF"
    SuffixCr,   // "CR"
    HexSend,    // "HEX发送"
    Send,       // "发送"
    ClearInput, // "清空输入"
    TimedSend,  // "定时发送"
    // Automation panels
    QuickNameHint,     // "名称(可空)"
    QuickDataHint,     // "内容/HEX, 如 AT 或 01 03 .."
    QuickHex,          // "HEX"
    AddQuick,          // "添加"
    QuickCommandsHint, // "点击发送，右键删除："
    BatchTextHint,     // "AT\r\nAT+RST\r\n..": the batch field's hint
    BatchHint,         // "每行一条指令，按间隔依次发送："
    StopBatch,         // "停止"
    StartBatch,        // "开始批量"
    ReplyToLines,      // "收到一行即回复"
    ReplyHint,         // "回复内容/HEX"
    ReplyHex,          // "回复为 HEX"
    NoneYet,           // "（暂无）"
    // Modbus panel
    OpenPortAbove, // "请先在上方打开串口。"
    SlaveAddress,  // "从站地址:"
    FunctionCode,  // "功能码:"
    StartAddress,  // "起始地址:"
    Quantity,      // "数量:"
    WriteValue,    // "写值:"
    SendRequest,   // "发送请求"
    AutoPoll,      // "自动轮询"
    LastResult,    // "最近结果:"
    ModbusHint, // "提示：读类功能码（01/02/03/04）可开启自动轮询；写类（05/06/16）用“发送请求”单次下发。"
    ReadCoils,  // "读线圈 (01)"
    ReadDiscreteInputs,        // "读离散输入 (02)"
    ReadHoldingRegisters,      // "读保持寄存器 (03)"
    ReadInputRegisters,        // "读输入寄存器 (04)"
    WriteSingleCoil,           // "写单个线圈 (05)"
    WriteSingleRegister,       // "写单个寄存器 (06)"
    WriteMultipleRegisters,    // "写多个寄存器 (16)"
    ReadCoilsLog,              // "读线圈(01)"
    ReadDiscreteInputsLog,     // "读离散输入(02)"
    ReadHoldingRegistersLog,   // "读保持寄存器(03)"
    ReadInputRegistersLog,     // "读输入寄存器(04)"
    WriteSingleCoilLog,        // "写单个线圈(05)"
    WriteSingleRegisterLog,    // "写单个寄存器(06)"
    WriteMultipleRegistersLog, // "写多个寄存器(16)"
    // Plot view
    CsvFiles,       // "CSV 文件"
    PausePlot,      // "暂停波形"
    ResumePlot,     // "恢复"
    ClearPlot,      // "清空波形"
    ExportCsv,      // "导出CSV..."
    SeparateScales, // "分别缩放"
    PlotPausedHint, // "已暂停：滚轮缩放时间轴，拖动平移"
    PlotEmptyTitle, // "暂无波形数据。"
    PlotEmptyHint,  // "提示：设备每行发送数值（如 \"25.5,60\" 或
    // \"temp=25.5\"），并在左侧开启“启用波形解析”后即可看到曲线。"
    TimeAxis, // "时间 (s)"
    // XMODEM panel
    OpenPortFirst,  // "请先打开串口。"
    SendFile,       // "发送文件..."
    ReceiveFile,    // "接收文件..."
    CancelTransfer, // "取消传输"
    // Network ports in the toolbar and the line settings
    NetLinesTooltip,    // "此设置不适用于 TCP/UDP 网络端口"
    RemoteLinesTooltip, // "经 RFC 2217 作用于远端串口"
    PortEntryTooltip,   // "也可输入网络端口:
    // tcp://主机:端口、tcp-server://地址:端口、udp://主机:端口?local=本地端口、rfc2217://主机:端口"
    NetworkGroup, // "网络"
    // The device's text
    TextEncoding,      // "文本编码"
    AnsiColours,       // "ANSI颜色"
    UnfinishedMark,    // "（未完）"
    UnfinishedTooltip, // "此行尚未收到行结束符，收到后成为普通条目"
    AnsiTooltip, // "按设备发送的 ANSI 转义序列显示颜色，其他转义序列不显示；关闭时转义字符显示为
                 // \\x1B"
    // The terminal view's keys
    TermEnterCr,      // "CR"
    TermEnterLf,      // "LF"
    TermEnterCrLf,    // "CR LF"
    TermBackspaceDel, // "DEL (0x7F)"
    TermBackspaceBs,  // "BS (0x08)"
    Count
};

inline constexpr Language all_languages[] = {Language::Chinese, Language::English};

// The language of every text from now on. Chinese until changed.
void set_language(Language language);
Language language();

// The message in the language chosen.
std::string_view text(Msg message);
std::string_view text(Label label);
std::string format(Msg1 message, std::string_view a);
std::string format(Msg2 message, std::string_view a, std::string_view b);
std::string format(Msg4 message, std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d);

// A label in a given language, whichever is chosen (the language menu names each language
// in its own; the font atlas learns the bold texts of every language).
std::string_view text_in(Language language, Label label);
std::string_view text_in(Language language, Msg message);
// A one-argument message's text in a given language, "{}" included (the painted texts'
// characters).
std::string_view pattern_in(Language language, Msg1 message);
// A one-argument message in a given language: for what the program writes into files, whose
// form does not follow the interface's language.
std::string format_in(Language language, Msg1 message, std::string_view a);

// Every text of every table as it stands there, "{}" included: the font atlas is built
// with their characters, so none of them waits for a rebuild.
std::vector<std::string_view> all_messages();
// The texts of one language's table, "{}" included; a name that table does not give is left
// out.
std::vector<std::string_view> table_texts(Language language);
// The Chinese texts of the names that `language`'s table does not give yet.
std::vector<std::string_view> untranslated(Language language);

} // namespace velmora::texts
