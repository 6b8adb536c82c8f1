// The persisted form of the program's state: the document kept in config.json.
//
// These types are plain data; reading and writing them is in config/json_io.hpp, locating,
// loading and saving the file in config/store.hpp. The enumerations here are shared by the
// run-time session as well, so the stored and the live spellings can never drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::config {

// Which layout the window uses while a session is active.
enum class SessionMode {
    Debug,   // "调试助手": line-oriented terminal
    Monitor, // "串口监控": every received chunk, plot and Modbus views
};

// Suffix appended to every send.
enum class Newline {
    None, // nothing
    LF,   // 0A
    CRLF, // 0D 0A
    CR,   // 0D
};

// The view shown in the central area in Monitor mode (stored as `tab_str`).
enum class MonitorView {
    Log,    // "接收/日志", stored as "Monitor"
    Plot,   // "数据波形", stored as "Plot"
    Modbus, // "Modbus 主站", stored as "Modbus"
};

struct QuickCmd {
    std::string label;
    std::string data;
    bool hex = false;
    bool operator==(const QuickCmd&) const = default;
};

// One session's settings, in the order they are written. The defaults are those of a new
// session; `port` is chosen from the machine's ports when a session is created.
struct SessionConfig {
    std::optional<std::string> port;
    uint32_t baud = 115200;
    uint64_t databits_idx = 3;
    uint64_t parity_idx = 0;
    uint64_t stopbits_idx = 0;
    uint64_t flow_idx = 0;
    SessionMode mode = SessionMode::Monitor;
    std::string tab_str = "Monitor";
    bool hex_mode = false;
    bool autoscroll = true;
    bool show_plot = true;
    bool send_hex = false;
    Newline newline = Newline::CRLF;
    bool auto_send = false;
    uint64_t auto_interval_ms = 1000;
    bool dbg_hex = false;
    bool dbg_show_ts = true;
    bool dbg_parse = false;
    std::vector<QuickCmd> quick;
    uint64_t batch_interval_ms = 500;
    bool auto_reply = false;
    std::string auto_reply_text;
    bool auto_reply_hex = false;
    uint8_t mb_slave = 1;
    uint64_t mb_func_idx = 2;
    uint16_t mb_addr = 0;
    uint16_t mb_qty = 2;
    uint64_t mb_interval_ms = 500;
    bool operator==(const SessionConfig&) const = default;
};

struct AppConfig {
    std::vector<SessionConfig> sessions;
    uint64_t active = 0;
    bool operator==(const AppConfig&) const = default;
};

// Stored spellings of the enumerations.
inline std::string_view to_string(SessionMode m) {
    return m == SessionMode::Debug ? "Debug" : "Monitor";
}
inline std::string_view to_string(Newline n) {
    switch (n) {
    case Newline::None:
        return "None";
    case Newline::LF:
        return "LF";
    case Newline::CRLF:
        return "CRLF";
    case Newline::CR:
        return "CR";
    }
    return "None";
}
inline std::string_view tab_str_for(MonitorView v) {
    switch (v) {
    case MonitorView::Plot:
        return "Plot";
    case MonitorView::Modbus:
        return "Modbus";
    case MonitorView::Log:
        break;
    }
    return "Monitor";
}
// Exactly "Plot" and "Modbus" select those views; any other text selects the log.
inline MonitorView monitor_view_from(std::string_view tab_str) {
    if (tab_str == "Plot") return MonitorView::Plot;
    if (tab_str == "Modbus") return MonitorView::Modbus;
    return MonitorView::Log;
}

} // namespace velmora::config
