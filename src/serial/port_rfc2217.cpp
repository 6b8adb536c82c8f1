// The RFC 2217 client: a serial port on a remote device server, reached over Telnet.
//
// Opening connects, offers COM-PORT-OPTION (and binary transmission both ways), waits a
// little for the server's answer and sets the session's line settings on the remote port,
// waiting a little for each to be confirmed. Nothing the server leaves unanswered holds the
// opening: each setting or line change it does not confirm in time becomes one notice, and
// the port works on. Servers differ here: ser2net on a pseudo-terminal confirms the rate,
// framing and flow control but never DTR or RTS.
//
// Later changes (DTR, RTS, new settings) go out at once and never wait; their confirmations
// are read with the data, and what stays unconfirmed is reported the same way.
//
// Sections: Opening (negotiate), PortBackend, settings and confirmations, Telnet commands
// (under the state lock), sending.
#include "serial/net_connect.hpp"
#include "serial/port.hpp"
#include "serial/port_net.hpp"
#include "serial/telnet.hpp"
#include "texts/texts.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora::serial {

using namespace std::chrono_literals;

namespace {

using net::Clock;
using telnet::OptionState;

// How long an opening waits for the server's answer to COM-PORT-OPTION, then for the
// confirmation of the settings; how long later changes may take to be confirmed.
constexpr auto option_answer_wait = 2s;
constexpr auto settings_confirm_wait = 2s;
constexpr auto change_confirm_wait = 1s;

// What a confirmation answers.
enum class Setting : uint8_t { Baud, DataBits, Parity, StopBits, Flow, Dtr, Rts, Count };

std::string_view setting_text(Setting s) {
    switch (s) {
    case Setting::Baud:
        return texts::text(texts::Msg::SettingBaud);
    case Setting::DataBits:
        return texts::text(texts::Msg::SettingDataBits);
    case Setting::Parity:
        return texts::text(texts::Msg::SettingParity);
    case Setting::StopBits:
        return texts::text(texts::Msg::SettingStopBits);
    case Setting::Flow:
        return texts::text(texts::Msg::SettingFlow);
    case Setting::Dtr:
        return "DTR";
    case Setting::Rts:
        return "RTS";
    case Setting::Count:
        break;
    }
    return "?";
}

std::string value_text(Setting s, uint32_t v) {
    switch (s) {
    case Setting::Parity:
        return v == 1   ? "None"
               : v == 2 ? "Odd"
               : v == 3 ? "Even"
               : v == 4 ? "Mark"
               : v == 5 ? "Space"
                        : std::to_string(v);
    case Setting::StopBits:
        return v == 3 ? "1.5" : std::to_string(v);
    case Setting::Flow:
        return v == 1 ? "None" : v == 2 ? "Software" : v == 3 ? "Hardware" : std::to_string(v);
    case Setting::Dtr:
    case Setting::Rts:
        return std::string(texts::text(v ? texts::Msg::LineOn : texts::Msg::LineOff));
    default:
        return std::to_string(v);
    }
}

std::string message(texts::Msg m) {
    return std::string(texts::text(m));
}

struct Expectation {
    bool active = false;
    uint32_t value = 0;
    Clock::time_point deadline{};
};

// The state the handles of one connection share. `mutex` guards everything but the socket,
// which one thread may read while another writes; `send_mutex` keeps each message whole.
struct Remote {
    std::string name;
    net::Socket socket;
    std::mutex send_mutex;

    std::mutex mutex;
    telnet::Decoder decoder;
    OptionState us[256] = {};     // options this side performs
    OptionState him[256] = {};    // options the server performs
    std::vector<uint8_t> pending; // data read along with commands, not yet handed out
    std::size_t pending_start = 0;
    Expectation expected[static_cast<int>(Setting::Count)];
    std::optional<bool> dtr, rts; // as the server confirmed them
    std::optional<uint8_t> modem_state;
    std::deque<std::string> notices;

    bool com_port() const { return us[telnet::option_com_port] == OptionState::Yes; }
    bool com_port_settled() const {
        auto s = us[telnet::option_com_port];
        return s == OptionState::Yes || s == OptionState::No;
    }
};

class Rfc2217Port final : public PortBackend {
  public:
    Rfc2217Port(std::shared_ptr<Remote> r, int timeout_ms)
        : r_(std::move(r)), timeout_ms_(timeout_ms) {}

    // ---- Opening -----------------------------------------------------------------------

    Result<> negotiate(const PortSettings& settings, const CancelToken& cancel) {
        std::vector<uint8_t> offer;
        {
            std::lock_guard lock(r_->mutex);
            r_->us[telnet::option_com_port] = OptionState::WantYes;
            r_->us[telnet::option_binary] = OptionState::WantYes;
            r_->him[telnet::option_binary] = OptionState::WantYes;
        }
        for (auto& part : {telnet::negotiation(telnet::WILL, telnet::option_com_port),
                           telnet::negotiation(telnet::WILL, telnet::option_binary),
                           telnet::negotiation(telnet::DO, telnet::option_binary)})
            offer.insert(offer.end(), part.begin(), part.end());
        if (auto sent = send_raw(offer); !sent) return sent.error();

        auto settled = wait_for(cancel, Clock::now() + option_answer_wait,
                                [](const Remote& r) { return r.com_port_settled(); });
        if (!settled) return settled.error();
        {
            std::lock_guard lock(r_->mutex);
            if (!r_->com_port()) {
                r_->notices.push_back(r_->us[telnet::option_com_port] == OptionState::No
                                          ? message(texts::Msg::RemoteComPortRefused)
                                          : message(texts::Msg::RemoteComPortSilent));
                return {};
            }
        }
        // The server reports the input lines from now on (all of them: mask 255).
        if (auto sent = send_raw(telnet::com_port(telnet::SetModemStateMask, 0xFF)); !sent)
            return sent.error();
        if (auto sent = send_settings(settings, Clock::now() + settings_confirm_wait); !sent)
            return sent.error();
        auto confirmed =
            wait_for(cancel, Clock::now() + settings_confirm_wait, [](const Remote& r) {
                for (int i = 0; i <= static_cast<int>(Setting::Flow); ++i)
                    if (r.expected[i].active) return false;
                return true;
            });
        if (!confirmed) return confirmed.error();
        std::lock_guard lock(r_->mutex);
        expire(Clock::now() +
               settings_confirm_wait); // whatever is still open counts as unconfirmed
        return {};
    }

    // ---- PortBackend -------------------------------------------------------------------

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
        for (;;) {
            {
                std::lock_guard lock(r_->mutex);
                expire(Clock::now());
                if (std::size_t n = take_pending(buffer)) return n;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms)
                return PortError{PortErrorKind::TimedOut, net::error_text(net::timed_out_code())};
            if (auto ended = net::wait_to_read(r_->socket, wake, left)) return *ended;
            if (auto got = receive_some(); !got) return got.error();
        }
    }

    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override {
        std::vector<uint8_t> escaped;
        telnet::append_escaped(escaped, bytes);
        std::size_t sent = 0;
        auto result = send_raw(escaped, &sent);
        if (written) *written = telnet::data_bytes_in(escaped, sent);
        return result;
    }

    Result<> flush() override { return {}; }

    Result<> discard_buffers() override {
        {
            std::lock_guard lock(r_->mutex);
            r_->pending.clear();
            r_->pending_start = 0;
            if (!r_->com_port()) return {};
        }
        return send_raw(telnet::com_port(telnet::PurgeData, 3)); // both of the remote's buffers
    }

    Result<std::unique_ptr<PortBackend>> clone() const override {
        auto copy = std::make_unique<Rfc2217Port>(r_, timeout_ms_);
        copy->running_ = running_;
        return std::unique_ptr<PortBackend>(std::move(copy));
    }

    void stop_waiting_when_cleared(const std::atomic<bool>* running) override {
        running_ = running;
    }
    const std::string& name() const override { return r_->name; }

    Result<> set_dtr(bool on) override {
        return change(Setting::Dtr, on,
                      telnet::com_port(telnet::SetControl, on ? telnet::DtrOn : telnet::DtrOff));
    }
    Result<> set_rts(bool on) override {
        return change(Setting::Rts, on,
                      telnet::com_port(telnet::SetControl, on ? telnet::RtsOn : telnet::RtsOff));
    }

    Result<> send_break(std::chrono::milliseconds duration) override {
        if (auto ok = need_com_port(); !ok) return ok;
        if (auto on = send_raw(telnet::com_port(telnet::SetControl, telnet::BreakOn)); !on)
            return on;
        std::this_thread::sleep_for(duration);
        return send_raw(telnet::com_port(telnet::SetControl, telnet::BreakOff));
    }

    Result<ModemLines> modem_lines() override {
        std::lock_guard lock(r_->mutex);
        if (!r_->modem_state)
            return PortError{PortErrorKind::Other, message(texts::Msg::RemoteNoModemState)};
        const uint8_t m = *r_->modem_state;
        return ModemLines{(m & telnet::modem_cts) != 0, (m & telnet::modem_dsr) != 0,
                          (m & telnet::modem_dcd) != 0, (m & telnet::modem_ri) != 0};
    }

    OutputLines output_lines() override {
        std::lock_guard lock(r_->mutex);
        return OutputLines{r_->dtr, r_->rts};
    }

    std::optional<std::string> take_notice() override {
        std::lock_guard lock(r_->mutex);
        expire(Clock::now());
        if (r_->notices.empty()) return std::nullopt;
        auto text = std::move(r_->notices.front());
        r_->notices.pop_front();
        return text;
    }

    Result<> reconfigure(const PortSettings& settings) override {
        if (auto ok = need_com_port(); !ok) return ok;
        return send_settings(settings, Clock::now() + change_confirm_wait);
    }

  private:
    // ---- Settings and confirmations --------------------------------------------------------

    Result<> need_com_port() {
        std::lock_guard lock(r_->mutex);
        if (!r_->com_port())
            return PortError{PortErrorKind::Other, message(texts::Msg::RemoteNoComPort)};
        return {};
    }

    // Sends a change of a line and expects its confirmation; never waits for it.
    Result<> change(Setting what, bool on, const std::vector<uint8_t>& message) {
        if (auto ok = need_com_port(); !ok) return ok;
        {
            std::lock_guard lock(r_->mutex);
            r_->expected[static_cast<int>(what)] = {true, on ? 1u : 0u,
                                                    Clock::now() + change_confirm_wait};
        }
        return send_raw(message);
    }

    Result<> send_settings(const PortSettings& s, Clock::time_point deadline) {
        const uint8_t parity = s.parity == Parity::Odd ? 2 : s.parity == Parity::Even ? 3 : 1;
        const uint8_t stop = s.stop_bits == StopBits::Two ? 2 : 1;
        const uint8_t flow = s.flow == FlowControl::Software   ? telnet::FlowXonXoff
                             : s.flow == FlowControl::Hardware ? telnet::FlowHardware
                                                               : telnet::FlowNone;
        std::vector<uint8_t> all;
        auto add = [&](const std::vector<uint8_t>& part) {
            all.insert(all.end(), part.begin(), part.end());
        };
        add(telnet::com_port_u32(telnet::SetBaudRate, s.baud));
        add(telnet::com_port(telnet::SetDataSize, s.data_bits));
        add(telnet::com_port(telnet::SetParity, parity));
        add(telnet::com_port(telnet::SetStopSize, stop));
        add(telnet::com_port(telnet::SetControl, flow));
        {
            std::lock_guard lock(r_->mutex);
            r_->expected[static_cast<int>(Setting::Baud)] = {true, s.baud, deadline};
            r_->expected[static_cast<int>(Setting::DataBits)] = {true, s.data_bits, deadline};
            r_->expected[static_cast<int>(Setting::Parity)] = {true, parity, deadline};
            r_->expected[static_cast<int>(Setting::StopBits)] = {true, stop, deadline};
            r_->expected[static_cast<int>(Setting::Flow)] = {true, flow, deadline};
        }
        return send_raw(all);
    }

    // Waits, reading what comes, until `done(remote)` holds or `deadline` passes (which is no
    // failure: the caller looks at what was reached).
    template <class Done>
    Result<> wait_for(const CancelToken& cancel, Clock::time_point deadline, Done done) {
        for (;;) {
            {
                std::lock_guard lock(r_->mutex);
                if (done(*r_)) return {};
            }
            auto w = net::wait_or_cancel(r_->socket, false, cancel, deadline);
            if (!w) return w.error();
            if (w.value() == net::Wait::TimedOut) return {};
            if (auto got = receive_some(); !got) return got.error();
        }
    }

    // One receive from the socket, decoded: data to `pending`, commands handled (answers go
    // out at once).
    Result<> receive_some() {
        uint8_t raw[4096];
        auto got = net::receive(r_->socket, raw);
        if (!got) {
            if (got.error().kind == PortErrorKind::WouldBlock) return {};
            return got.error();
        }
        if (got.value() == 0)
            return PortError{PortErrorKind::Other, message(texts::Msg::NetPeerClosed)};
        std::vector<uint8_t> answers;
        {
            std::lock_guard lock(r_->mutex);
            if (r_->pending_start == r_->pending.size()) {
                r_->pending.clear();
                r_->pending_start = 0;
            }
            std::vector<telnet::Command> commands;
            r_->decoder.feed(std::span<const uint8_t>(raw, got.value()), r_->pending, commands);
            for (auto& c : commands) handle(c, answers);
        }
        if (!answers.empty()) return send_raw(answers);
        return {};
    }

    std::size_t take_pending(std::span<uint8_t> buffer) {
        const std::size_t n = std::min(buffer.size(), r_->pending.size() - r_->pending_start);
        std::copy_n(r_->pending.begin() + static_cast<std::ptrdiff_t>(r_->pending_start), n,
                    buffer.begin());
        r_->pending_start += n;
        return n;
    }

    // ---- Telnet commands (under the state lock) ------------------------------------------

    static bool we_perform(uint8_t option) {
        return option == telnet::option_binary || option == telnet::option_sga ||
               option == telnet::option_com_port;
    }
    static bool server_performs(uint8_t option) {
        return option == telnet::option_binary || option == telnet::option_sga;
    }

    void handle(const telnet::Command& command, std::vector<uint8_t>& answers) {
        if (auto* n = std::get_if<telnet::Negotiation>(&command)) {
            negotiate_option(*n, answers);
            return;
        }
        const auto& sb = std::get<telnet::Subnegotiation>(command);
        if (sb.option != telnet::option_com_port || sb.payload.empty()) return;
        const uint8_t code = sb.payload[0];
        if (code < telnet::server_code_offset) return;
        std::span<const uint8_t> value(sb.payload.begin() + 1, sb.payload.end());
        switch (code - telnet::server_code_offset) {
        case telnet::SetBaudRate:
            if (value.size() >= 4)
                confirm(Setting::Baud, (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) |
                                           (uint32_t{value[2]} << 8) | value[3]);
            break;
        case telnet::SetDataSize:
            if (!value.empty()) confirm(Setting::DataBits, value[0]);
            break;
        case telnet::SetParity:
            if (!value.empty()) confirm(Setting::Parity, value[0]);
            break;
        case telnet::SetStopSize:
            if (!value.empty()) confirm(Setting::StopBits, value[0]);
            break;
        case telnet::SetControl:
            if (!value.empty()) control_confirmed(value[0]);
            break;
        case telnet::NotifyModemState:
            if (!value.empty()) r_->modem_state = value[0];
            break;
        default:
            break; // line state, flow suspend/resume, purge, signature: nothing to keep
        }
    }

    void control_confirmed(uint8_t v) {
        switch (v) {
        case telnet::FlowNone:
        case telnet::FlowXonXoff:
        case telnet::FlowHardware:
            confirm(Setting::Flow, v);
            break;
        case telnet::DtrOn:
        case telnet::DtrOff:
            r_->dtr = v == telnet::DtrOn;
            confirm(Setting::Dtr, v == telnet::DtrOn ? 1 : 0);
            break;
        case telnet::RtsOn:
        case telnet::RtsOff:
            r_->rts = v == telnet::RtsOn;
            confirm(Setting::Rts, v == telnet::RtsOn ? 1 : 0);
            break;
        default:
            break;
        }
    }

    // A server's answer to a setting: the value it really took. A value that differs from
    // the one asked for (a rate the remote port cannot do) is worth a notice.
    void confirm(Setting what, uint32_t value) {
        Expectation& e = r_->expected[static_cast<int>(what)];
        if (!e.active) return;
        e.active = false;
        if (value != e.value)
            r_->notices.push_back(
                texts::format(texts::Msg2::RemoteSettingDiffers,
                              std::string(setting_text(what)) + " " + value_text(what, value),
                              value_text(what, e.value)));
    }

    // Settings whose confirmation is overdue at `now` become one notice. Changes made one
    // right after the other (DTR, then RTS) fall due a moment apart: those due within
    // `told_together` of an overdue one go into the same notice, so a busy machine that looks
    // between the two deadlines does not split it.
    void expire(Clock::time_point now) {
        constexpr auto told_together = 250ms;
        bool any_overdue = false;
        for (const Expectation& e : r_->expected) any_overdue |= e.active && now >= e.deadline;
        if (!any_overdue) return;
        std::string overdue;
        for (int i = 0; i < static_cast<int>(Setting::Count); ++i) {
            Expectation& e = r_->expected[i];
            if (!e.active || now + told_together < e.deadline) continue;
            e.active = false;
            if (!overdue.empty()) overdue += ", ";
            overdue += std::string(setting_text(static_cast<Setting>(i))) + " " +
                       value_text(static_cast<Setting>(i), e.value);
        }
        if (!overdue.empty())
            r_->notices.push_back(texts::format(texts::Msg1::RemoteUnconfirmed, overdue));
    }

    void negotiate_option(const telnet::Negotiation& n, std::vector<uint8_t>& answers) {
        auto answer = [&](uint8_t verb) {
            auto part = telnet::negotiation(verb, n.option);
            answers.insert(answers.end(), part.begin(), part.end());
        };
        const bool ours = n.verb == telnet::DO || n.verb == telnet::DONT;
        OptionState& state = ours ? r_->us[n.option] : r_->him[n.option];
        const bool enable = n.verb == telnet::DO || n.verb == telnet::WILL;
        const bool accept = ours ? we_perform(n.option) : server_performs(n.option);
        const uint8_t yes = ours ? telnet::WILL : telnet::DO;
        const uint8_t no = ours ? telnet::WONT : telnet::DONT;
        if (enable) {
            switch (state) {
            case OptionState::No:
                if (accept) {
                    state = OptionState::Yes;
                    answer(yes);
                } else {
                    answer(no);
                }
                break;
            case OptionState::WantYes:
                state = OptionState::Yes;
                break;
            case OptionState::WantNo:
                state = OptionState::No;
                break;
            case OptionState::Yes:
                break;
            }
        } else {
            switch (state) {
            case OptionState::Yes:
                state = OptionState::No;
                answer(no);
                break;
            case OptionState::WantYes:
            case OptionState::WantNo:
                state = OptionState::No;
                break;
            case OptionState::No:
                break;
            }
        }
    }

    // ---- Sending ----------------------------------------------------------------------------

    Result<> send_raw(std::span<const uint8_t> bytes, std::size_t* sent_out = nullptr) {
        std::lock_guard lock(r_->send_mutex);
        std::size_t done = 0;
        struct Report {
            std::size_t& done;
            std::size_t* out;
            ~Report() {
                if (out) *out = done;
            }
        } report{done, sent_out};
        return net::send_all(r_->socket, bytes, done, running_);
    }

    std::shared_ptr<Remote> r_;
    int timeout_ms_;
    const std::atomic<bool>* running_ = nullptr;
};

} // namespace

Result<std::unique_ptr<PortBackend>>
open_rfc2217_port(const NetPortName& name, const std::string& text, const PortSettings& settings,
                  std::chrono::milliseconds read_timeout, const CancelToken& cancel) {
    if (auto valid = check_settings(settings); !valid) return valid.error();
    auto socket = net::connect_tcp(name.host, name.port, cancel, Clock::now() + net::connect_limit);
    if (!socket) return socket.error();
    auto remote = std::make_shared<Remote>();
    remote->name = text;
    remote->socket = std::move(socket.value());
    auto port = std::make_unique<Rfc2217Port>(remote, static_cast<int>(read_timeout.count()));
    if (auto negotiated = port->negotiate(settings, cancel); !negotiated) return negotiated.error();
    return std::unique_ptr<PortBackend>(std::move(port));
}

} // namespace velmora::serial
