// The session's side of the Modbus master: the manual request of "发送请求", the poll timer,
// and the answers the worker collects, checked against the last request sent and kept as the
// result line of the Modbus view. Frames and texts come from the codec (modbus/master.hpp);
// timing and state live here. User-interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/schema.hpp"
#include "session/clock.hpp"
#include "session/panel_input.hpp"
#include "session/port_link.hpp"
#include "session/session_log.hpp"
#include "session/status_line.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

class ModbusMaster {
  public:
    // The last poll time starts at `created`. Requests take the slave, function, address,
    // quantity and interval from `settings` and the write value from `input`.
    ModbusMaster(const Clock& clock, TimePoint created, PortLink& link, SessionLog& log,
                 StatusLine& status, const config::SessionConfig& settings,
                 const PanelInput& input);

    // "发送请求": builds the frame for the view's settings, logs it (Monitor log only), counts
    // it and queues it ("串口未打开" with the port closed).
    void send_request();
    // Every frame: the next read request when polling is on and due (counted as sent, not
    // logged).
    // A function that is not a read switches polling off.
    void poll_tick();

    // "自动轮询". Switched off by the closed event too; opening again leaves it off.
    bool polling() const { return polling_; }
    void set_polling(bool on) { polling_ = on; }
    // When the next poll is due: one interval after the last was sent (one still in flight
    // ends with a worker event or the port's close); nothing while polling is off or the port
    // is closed.
    std::optional<TimePoint> next_deadline() const;

    // The result line of the last answer ("—" before the first), and whether it reports a
    // failure.
    const std::string& last_result() const { return last_result_; }
    bool last_result_failed() const { return last_result_failed_; }
    // How many answers have been shown: tells a new answer from the last one when both read
    // the same.
    uint64_t answers() const { return answers_; }

  private:
    friend class Session; // the event pump

    // A collected answer, checked against the last request sent, becomes the result line.
    void on_response(std::span<const uint8_t> bytes);
    void on_closed() { polling_ = false; }

    const Clock& clock_;
    PortLink& link_;
    SessionLog& log_;
    StatusLine& status_;
    const config::SessionConfig& settings_;
    const PanelInput& input_;
    bool polling_ = false;
    TimePoint last_poll_;
    // What the last request sent asked, manual or polled: what an answer is checked against.
    uint8_t pending_slave_ = 1;
    uint8_t pending_function_ = 3;
    std::string last_result_{texts::text(texts::Msg::NoResult)};
    bool last_result_failed_ = false;
    uint64_t answers_ = 0;
};

} // namespace velmora::session
