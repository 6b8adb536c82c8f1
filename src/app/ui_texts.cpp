#include "app/ui_texts.hpp"

#include "texts/texts.hpp"

#include <vector>

namespace velmora::app {

namespace {

// The labels, buttons, hints and tooltips of the panels; the messages come from the
// catalogue (texts/texts.hpp).
constexpr std::string_view labels[] = {
    "Velmora串口工具",
    "调试助手",
    "串口监控",
    "●",
    "○",
    "串口标签:",
    "＋ 新增",
    "关闭当前",
    "模式:",
    "保存配置",
    "渲染: ",
    "显示缩放: ",
    "串口参数",
    "接收显示",
    "快捷指令",
    "多行批量发送",
    "自动应答",
    "发送历史",
    "显示选项",
    "发送区",
    "XMODEM 文件传输",
    "接收/日志",
    "数据波形",
    "Modbus 主站",
    "刷新",
    "输入串口路径或名称，回车选用",
    "DTR",
    "RTS",
    "发送Break",
    "CTS",
    "DSR",
    "DCD",
    "RI",
    "此串口不报告输入线状态",
    "硬件流控时 RTS 由驱动控制",
    "此设置不适用于 TCP/UDP 网络端口",
    "经 RFC 2217 作用于远端串口",
    "也可输入网络端口: tcp://主机:端口、tcp-server://地址:端口、udp://主机:端口?local=本地端口、"
    "rfc2217://主机:端口",
    "网络",
    "保存日志...",
    "开始记录...",
    "停止记录",
    "原始数据",
    "只记录收到的原始字节，不带时间戳和标记",
    "暂停接收",
    "清空收发区",
    "清空日志",
    "无后缀",
    "发送",
    "开始批量",
    "停止",
    "发送文件...",
    "接收文件...",
    "请先打开串口。",
    "取消传输",
    "关闭串口",
    "读线圈 (01)",
    "读线圈(01)",
    "读离散输入 (02)",
    "读离散输入(02)",
    "读保持寄存器 (03)",
    "读保持寄存器(03)",
    "读输入寄存器 (04)",
    "读输入寄存器(04)",
    "写单个线圈 (05)",
    "写单个线圈(05)",
    "写单个寄存器 (06)",
    "写单个寄存器(06)",
    "写多个寄存器 (16)",
    "写多个寄存器(16)",
    "发送请求",
    "请先在上方打开串口。",
    "从站地址:",
    "功能码:",
    "起始地址:",
    "数量:",
    "写值:",
    "自动轮询",
    "最近结果:",
    "提示：读类功能码（01/02/03/04）可开启自动轮询；写类（05/06/16）用“发送请求”单次下发。",
    "解析行内数值",
    "启用波形解析",
    "时间 (s)",
    "通道 {}",
    "暂无波形数据。",
    "暂停波形",
    "恢复",
    "清空波形",
    "导出CSV...",
    "分别缩放",
    "已暂停：滚轮缩放时间轴，拖动平移",
    "CSV 文件",
    "数据位",
    "校验位",
    "停止位",
    "流控",
    "文本编码",
    "ANSI颜色",
    "（未完）",
    "此行尚未收到行结束符，收到后成为普通条目",
    "按设备发送的 ANSI 转义序列显示颜色，其他转义序列不显示；关闭时转义字符显示为 \\x1B",
    "断线自动重连",
    "串口:",
    "波特率:",
    "打开串口",
    "打开当前配置的串口",
    "十六进制显示",
    "显示时间戳",
    "显示本地时间",
    "自动滚动",
    "（暂无数据）打开串口后，收发内容将按行显示在此处。",
    "显示标签:",
    "日志",
    "波形",
    "搜索过滤",
    "文本",
    "所有文件",
    "HEX发送",
    "定时发送",
    "清空输入",
    "名称(可空)",
    "内容/HEX, 如 AT 或 01 03 ..",
    "添加",
    "点击发送，右键删除：",
    "每行一条指令，按间隔依次发送：",
    "收到一行即回复",
    "回复内容/HEX",
    "回复为 HEX",
    "（暂无）",
    "提示：设备每行发送数值（如 \"25.5,60\" 或 "
    "\"temp=25.5\"），并在左侧开启“启用波形解析”后即可看到曲线。",
    // Signs that texts built at run time may use.
    "…",
    "received.bin",
    "serial_log.txt",
};

constexpr std::string_view bold_texts[] = {
    "串口标签:", "模式:", "最近结果:", "打开串口", "关闭串口", "发送区", "发送",
};

// Plot view: the chart's painted texts (tick labels are digits, sign and point).
constexpr std::string_view painted_texts[] = {
    "时间 (s)",
    "通道 {}",
};

} // namespace

std::span<const std::string_view> ui_texts() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v(std::begin(labels), std::end(labels));
        const std::vector<std::string_view> messages = texts::all_messages();
        v.insert(v.end(), messages.begin(), messages.end());
        return v;
    }();
    return all;
}
std::span<const std::string_view> bold_ui_texts() {
    return bold_texts;
}
std::span<const std::string_view> painted_ui_texts() {
    return painted_texts;
}

} // namespace velmora::app
