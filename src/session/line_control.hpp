// The lines of a session's port: the line settings an open applies (and, on a port that takes
// them while open, a remote serial port, each change made after it), the output lines DTR and
// RTS as the check boxes show and set them, the break of "发送Break", and the input lines CTS,
// DSR, DCD and RI as the worker last read them. The line settings are the saved ones; nothing
// else here is stored in the configuration. User-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/schema.hpp"
#include "serial/line_settings.hpp"
#include "serial/port.hpp"
#include "serial/worker.hpp"
#include "session/port_link.hpp"
#include "session/status_line.hpp"

namespace velmora::session {

// How long "发送Break" holds the line in the break state.
inline constexpr std::chrono::milliseconds break_duration{250};

// How the line settings (rate, data bits, parity, stop bits, flow control) and the lines (DTR,
// RTS, break, the input lamps) reach a port.
enum class LineSettingsUse : uint8_t {
    Local,         // the port's own (a serial device): set at each open
    Remote,        // a remote serial port (RFC 2217): set over the network, also while open
    NotApplicable, // a network connection (tcp, tcp-server, udp): they mean nothing to it
};

class LineControl {
  public:
    // Hardware flow control (`settings.flow_idx`) leaves RTS to the driver.
    LineControl(PortLink& link, StatusLine& status, const config::SessionConfig& settings);

    // What the "DTR" and "RTS" check boxes show: what the last open left on the line (as the
    // port reported it; both raised where it cannot tell, as opens leave them), or the user's
    // choice once the port took it. A choice the port refused goes back to what the line was.
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // The check boxes: the choice is kept for later opens and, while the port is open, sent to
    // the worker at once. RTS is left to the driver with hardware flow control: the choice is
    // kept but not applied.
    void set_dtr(bool on);
    void set_rts(bool on);
    // True when the chosen flow control is hardware (RTS/CTS): RTS belongs to the driver.
    bool rts_owned_by_flow() const;
    // "发送Break": a 250 ms break on the open port ("串口未打开" when it is closed).
    void send_break();

    // The open port said it has no DTR and RTS control (a pseudo-terminal) or cannot send a
    // break: the control is not offered again until the port is opened anew. The system's
    // words for it are the refusal's detail. Both false while the port is closed.
    bool lines_refused() const { return link_.is_open() && lines_refused_; }
    bool break_refused() const { return link_.is_open() && break_refused_; }
    const std::string& lines_refusal() const { return lines_refusal_; }
    const std::string& break_refusal() const { return break_refusal_; }

    // The user's choices, applied at every open (empty: none made yet).
    std::optional<bool> dtr_choice() const { return dtr_choice_; }
    std::optional<bool> rts_choice() const { return rts_choice_; }

    // How the settings reach the port: while a port is open or opening, as they reach that
    // one; otherwise as they would reach the chosen `port` (Local without one).
    LineSettingsUse settings_use() const;

    // CTS, DSR, DCD and RI of the open port; empty while closed or when the port cannot
    // report them (the lamps then show them as unknown).
    const std::optional<serial::ModemLines>& modem_lines() const { return modem_lines_; }
    // Called by a panel in each frame in which it shows the input lines' lamps: while some
    // frame does, the worker reads the lines every 100 ms; once none does (another tab, a
    // collapsed section), it stops waking up for them.
    void lamps_shown() { lamps_shown_ = true; }
    // Whether the worker was last told that the lamps are shown.
    bool lamps_watched() const { return watching_; }

  private:
    friend class Session; // the open, and the event pump

    // The open command for `port` with the saved line settings, the user's DTR and RTS
    // choices (none for a port without line settings, a network connection: it would only
    // refuse them) and "断线自动重连". Remembers what it asked for.
    serial::OpenCommand open_command(const std::string& port);
    // Before each frame's events: settings changed since the open go to a port that takes
    // them while open, once per change.
    void send_changed_settings();
    // Before each frame's events: tells the worker whether the last frame showed the lamps.
    void update_lamp_watch() {
        if (lamps_shown_ != watching_) link_.watch_modem_lines(lamps_shown_);
        watching_ = lamps_shown_;
        lamps_shown_ = false;
    }
    void on_modem_lines(const std::optional<serial::ModemLines>& lines) { modem_lines_ = lines; }
    void on_output_lines(const serial::OutputLines& lines);
    // A set lines or break command refused (SetDtrFailed, SetRtsFailed, BreakFailed).
    void on_refused(const serial::ErrorEvent& e);
    void on_closed() { modem_lines_.reset(); }

    PortLink& link_;
    StatusLine& status_;
    const config::SessionConfig& settings_;
    bool dtr_ = true;
    bool rts_ = true;
    std::optional<bool> dtr_choice_;
    std::optional<bool> rts_choice_;
    // What each line is as far as known (as the open leaves it, or as the port last told),
    // and whether a change asked of the port has not been answered yet.
    bool dtr_line_ = true;
    bool rts_line_ = true;
    bool dtr_pending_ = false;
    bool rts_pending_ = false;
    bool lines_refused_ = false;
    bool break_refused_ = false;
    std::string lines_refusal_;
    std::string break_refusal_;
    std::optional<serial::ModemLines> modem_lines_;
    bool lamps_shown_ = false; // by a frame since the last update_lamp_watch()
    bool watching_ = false;    // what the worker was told
    // The rate and line settings last asked of the port, and whether it takes changes while
    // open.
    uint32_t sent_baud_ = 0;
    serial::LineSettings sent_line_{};
    bool line_is_remote_ = false;
    LineSettingsUse opened_use_ = LineSettingsUse::Local; // of the port of the last open command
};

} // namespace velmora::session
