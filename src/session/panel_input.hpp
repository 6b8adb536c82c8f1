// What the user is typing into a session's panels: edit buffers that the panels own and write
// each frame, and that the session's operations read when they act on them (the send box when
// sending, the batch text when a batch starts, the port field when Enter chooses it). None of
// it is stored in the configuration.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::session {

struct PanelInput {
    std::string port_entry;      // the port combo's field for a port typed by path or name
    std::string send_text;       // the send box (may hold line breaks)
    std::string filter;          // the Monitor log's filter
    std::string new_cmd_name;    // the quick-command editor: name,
    std::string new_cmd_data;    // content
    bool new_cmd_hex = false;    // and its HEX mark
    std::string batch_text;      // the multi-line batch
    uint16_t mb_write_value = 1; // "写值" of the Modbus view
    bool record_raw = false;     // "原始数据": the next recording takes the received bytes only
};

} // namespace velmora::session
