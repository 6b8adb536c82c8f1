// The event pump: everything the worker reports, applied to the session once per frame.
#include "session/session.hpp"

#include "plot/numbers.hpp"
#include "session/hex_text.hpp"
#include "session/utf8.hpp"

namespace velmora::session {

namespace {

template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

void Session::drain_events() {
    if (!worker_) return;
    while (auto ev = worker_->try_next_event()) {
        std::visit(Overload{
                       [&](serial::PortDataEvent& e) { on_received(e.bytes); },
                       [&](serial::OpenedEvent&) {
                           open = true;
                           set_status("串口已打开", false);
                           time_base = clock().now();
                           reset_plot();
                           append_monitor(LogKind::INFO, "串口已打开");
                       },
                       [&](serial::ClosedEvent&) {
                           open = false;
                           mb_auto_poll = false;
                           transfer = TransferState::Idle;
                           set_status("串口已关闭", false);
                           append_monitor(LogKind::INFO, "串口已关闭");
                       },
                       [&](serial::ErrorEvent& e) {
                           set_status(e.text, true);
                           append_monitor(LogKind::INFO, "错误: " + e.text);
                       },
                   },
                   *ev);
    }
}

void Session::reset_plot() {
    plot.reset();
    plot_line_buffer.clear();
}

const std::string& Session::stamp_now() {
    uint64_t ms = ms_since_time_base();
    if (ms != stamp_ms_ || stamp_text_.empty()) {
        stamp_ms_ = ms;
        stamp_text_ = format_timestamp(ms);
    }
    return stamp_text_;
}

void Session::on_received(std::span<const uint8_t> bytes) {
    rx_bytes += bytes.size();
    if (!paused)
        monitor_log.append(LogKind::RX, hex_mode ? hex_dump(bytes) : decode_utf8_lossy(bytes),
                           stamp_now(), false);

    debug_line_buffer.feed(bytes, [&](std::span<const uint8_t> raw) { on_debug_line(raw); });

    if (show_plot) {
        plot_line_buffer.feed(bytes, [&](std::span<const uint8_t> raw) {
            std::string text = decode_utf8_lossy(raw);
            plot::extract_numbers(text, numbers_scratch_);
            if (numbers_scratch_.empty()) return;
            auto d = clock().now() - time_base;
            double t = std::chrono::duration<double>(d).count();
            plot.add_numbers(numbers_scratch_, t);
        });
    }
}

void Session::on_debug_line(std::span<const uint8_t> raw) {
    if (!paused) {
        std::string text = decode_utf8_lossy(raw);
        std::string annotation;
        if (dbg_parse) {
            plot::extract_numbers(text, numbers_scratch_);
            annotation = plot::format_numbers(numbers_scratch_); // "" without numbers
        }
        // The hex view is taken from the decoded text: an invalid byte shows as EF BF BD.
        std::string body = dbg_hex ? hex_dump(std::string_view(text)) : std::move(text);
        body += annotation;
        debug_log.append(LogKind::RX, std::move(body), stamp_now(), false);
    }
    auto_reply_line();
}

} // namespace velmora::session
