// The event pump: what the worker reports, applied to the session once per frame, in order,
// for at most a time budget per frame, so a flood never stops the window. The rest waits
// in the queue; the worker stops reading the port while too much waits (event_backlog_limit).
// Received data is stamped with the time the worker read it, not the time it is handled.
#include "session/session.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "plot/numbers.hpp"
#include "session/hex_text.hpp"
#include "texts/texts.hpp"

namespace velmora::session {

namespace {

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

void Session::drain_events(std::chrono::nanoseconds budget) {
    if (!worker_) return;
    send_changed_line_settings();
    // The budget is real time whatever the session's clock: it is about the frame's pace.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (auto ev = worker_->try_next_event()) {
        std::visit(
            Overload{
                [&](serial::PortDataEvent& e) { on_received(e.bytes, e.at); },
                [&](serial::OpenedEvent& e) {
                    open = true;
                    opening = false;
                    set_status(std::string(texts::text(texts::Msg::PortOpened)), false);
                    // The opening's own time: data read after it never stamps
                    // before the time base, however late the pump handles it.
                    time_base = e.at;
                    reset_plot();
                    monitor_log.append(LogKind::INFO,
                                       std::string(texts::text(texts::Msg::PortOpened)),
                                       stamp_at(e.at), paused);
                },
                [&](serial::ClosedEvent&) {
                    open = false;
                    opening = false;
                    modem_lines.reset();
                    mb_auto_poll = false;
                    transfer = TransferState::Idle;
                    set_status(std::string(texts::text(texts::Msg::PortClosed)), false);
                    append_monitor(LogKind::INFO, std::string(texts::text(texts::Msg::PortClosed)));
                },
                [&](serial::ModbusResponseEvent& e) { on_modbus_response(e.bytes); },
                [&](serial::ProgressEvent& e) { on_transfer_progress(e.done, e.total); },
                [&](serial::TransferFinishedEvent& e) {
                    on_transfer_finished(e.text(), e.success());
                },
                [&](serial::ReceivedFileEvent& e) { on_received_file(e.bytes, e.save_path); },
                [&](serial::ErrorEvent& e) {
                    if (!open) opening = false; // the open failed
                    std::string text = e.text();
                    append_monitor(LogKind::INFO, texts::format(texts::Msg1::ErrorLog, text));
                    set_status(std::move(text), true);
                },
                [&](serial::WritesDiscardedEvent& e) { on_writes_discarded(e.bytes, e.counted); },
                [&](serial::NoticeEvent& e) {
                    set_status(e.text, false);
                    append_monitor(LogKind::INFO, e.text);
                },
                [&](serial::ModemLinesEvent& e) { modem_lines = e.lines; },
                [&](serial::OutputLinesEvent& e) {
                    if (e.lines.dtr) dtr = *e.lines.dtr;
                    if (e.lines.rts) rts = *e.lines.rts;
                },
            },
            *ev);
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
}

void Session::on_writes_discarded(uint64_t bytes, uint64_t counted) {
    // The sent-byte count keeps only what reached the port.
    tx_bytes -= std::min(counted, tx_bytes);
    append_monitor(LogKind::INFO,
                   texts::format(texts::Msg1::WritesDiscarded, std::to_string(bytes)));
}

void Session::reset_plot() {
    plot.reset();
    plot_line_buffer.clear();
    // The Debug line buffer keeps its unfinished line, so the two buffers part unless it is
    // empty.
    plot_follows_debug_ = debug_line_buffer.pending().empty();
}

const std::string& Session::stamp_now() {
    return stamp_at(clock().now());
}

const std::string& Session::stamp_at(TimePoint at) {
    uint64_t ms = ms_since_time_base(at);
    if (ms != stamp_ms_ || stamp_text_.empty()) {
        stamp_ms_ = ms;
        stamp_text_ = format_timestamp(ms);
    }
    return stamp_text_;
}

void Session::part_plot_from_debug() {
    if (!plot_follows_debug_) return;
    plot_line_buffer = debug_line_buffer;
    plot_follows_debug_ = false;
}

namespace {

std::string_view as_text(std::span<const uint8_t> raw) {
    return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

} // namespace

void Session::on_received(std::span<const uint8_t> bytes) {
    on_received(bytes, clock().now());
}

void Session::on_received(std::span<const uint8_t> bytes, TimePoint at) {
    received_at_ = at;
    rx_bytes += bytes.size();
    if (!paused)
        monitor_log.append(LogKind::RX, hex_mode ? hex_dump(bytes) : base::decode_utf8_lossy(bytes),
                           stamp_at(at), false);

    // While the plot's buffer would hold exactly what the Debug buffer holds, both would cut
    // the same lines: cut once and let each Debug line feed the plot too.
    if (!show_plot) part_plot_from_debug();
    const bool plot_shared = show_plot && plot_follows_debug_;
    plot_time_ = -1;

    debug_line_buffer.feed(bytes,
                           [&](std::span<const uint8_t> raw) { on_debug_line(raw, plot_shared); });

    if (show_plot && !plot_shared) {
        plot_line_buffer.feed(bytes, [&](std::span<const uint8_t> raw) {
            // Numbers are made of ASCII only, and decoding turns invalid bytes (all >= 0x80)
            // into U+FFFD (also all >= 0x80): the raw bytes give the same numbers as the
            // decoded text, without building it.
            plot::extract_numbers(as_text(raw), numbers_scratch_);
            feed_plot_numbers();
        });
        auto a = plot_line_buffer.pending(), b = debug_line_buffer.pending();
        if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()))
            plot_follows_debug_ = true;
    }
}

void Session::feed_plot_numbers() {
    if (numbers_scratch_.empty()) return;
    // One instant per port data event: its lines arrived together.
    if (plot_time_ < 0)
        plot_time_ = std::max(0.0, std::chrono::duration<double>(received_at_ - time_base).count());
    plot.add_numbers(numbers_scratch_, plot_time_);
}

void Session::on_debug_line(std::span<const uint8_t> raw, bool feed_plot) {
    const bool need_numbers = (dbg_parse && !paused) || feed_plot;
    if (need_numbers) plot::extract_numbers(as_text(raw), numbers_scratch_);
    if (!paused) {
        const bool annotate = dbg_parse && !numbers_scratch_.empty();
        std::string body;
        if (dbg_hex) {
            // The hex view is taken from the decoded text: an invalid byte shows as EF BF BD.
            body = hex_dump(std::string_view(base::decode_utf8_lossy(raw)));
        } else {
            // One allocation for the line and its annotation; the text only grows when
            // invalid bytes become three-byte replacement characters.
            body.reserve(raw.size() + (annotate ? 8 + 12 * numbers_scratch_.size() : 0));
            base::append_utf8_lossy(body, as_text(raw));
        }
        if (annotate) plot::append_numbers(body, numbers_scratch_);
        debug_log.append(LogKind::RX, std::move(body), stamp_at(received_at_), false);
    }
    auto_reply_line();
    if (feed_plot) feed_plot_numbers();
}

} // namespace velmora::session
