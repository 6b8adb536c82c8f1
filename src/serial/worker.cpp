#include "serial/worker.hpp"

#include "serial/port.hpp"
#include "texts/texts.hpp"
#include "xmodem/xmodem.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <span>

namespace velmora::serial {

using namespace std::chrono_literals;

namespace {

// Every open uses this read time-out: what a transfer's and a Modbus exchange's reads wait at
// most, so they look at their deadlines and the cancel flag often. The worker's own wait for
// data is not bound by it (Port::read_waiting): it lasts until data, a command (the wake) or
// the next thing the worker has to do comes.
constexpr auto read_timeout = 20ms;
// Read failures in a row after which the port is given up.
constexpr unsigned max_read_failures = 10;
// Collecting an answer ends at its first silence or at this deadline, whichever comes
// first; a slave that has sent nothing by then counts as not answering.
constexpr auto modbus_deadline = 500ms;
// While the session is behind (event_backlog_limit), the worker looks again this often, or
// at once when a command comes.
constexpr auto backlog_wait = 5ms;
// How often the input lines of an open port are read while someone looks at them
// (WorkerShared::watch_modem_lines); otherwise only at the open and after a change of the
// output lines, which a null-modem cable loops back to them.
constexpr auto modem_poll_interval = 100ms;

// A transfer's view of the port: reads on one clone, writes and flushes on the other, time
// from the worker's transfer clock.
//
// The engine reads a byte at a time and then each part of a block. The link reads the port
// in chunks into a small buffer and hands those small reads out of it: one system call per
// arrival instead of several per block, which is what lets a transfer keep up with the line.
//
// Once the session is gone (running flag cleared) nobody waits for the transfer's outcome:
// reads fail at once, so dropping a session never waits out a silent peer's deadline (up to
// a minute of a frozen window when a tab is closed).
class PortLink final : public xmodem::ByteLink {
  public:
    // `on_written(n)` is called after each write with the bytes the port took (also those of
    // a write that failed part way).
    PortLink(Port& reader, Port& writer, const TransferClock& clock,
             const std::atomic<bool>& running, std::function<void(uint64_t)> on_written)
        : reader_(reader), writer_(writer), clock_(clock), running_(running),
          on_written_(std::move(on_written)) {}

    // Waits at most the port's read time-out, whatever the deadline.
    xmodem::LinkStatus read(uint8_t* buffer, size_t size, xmodem::TimePoint) override {
        using xmodem::LinkStatus;
        if (!running_.load())
            return LinkStatus::failed(std::string(texts::text(texts::Msg::SessionClosed)));
        if (begin_ == end_) {
            auto got = reader_.read(ahead_);
            if (!got) {
                const PortError& error = got.error();
                switch (error.kind) {
                case PortErrorKind::TimedOut:
                    return {LinkStatus::TimedOut, 0, error.text};
                case PortErrorKind::WouldBlock:
                    return {LinkStatus::WouldBlock, 0, error.text};
                case PortErrorKind::Other:
                case PortErrorKind::Cancelled:
                case PortErrorKind::Unsupported:
                    break;
                }
                return LinkStatus::failed(error.text);
            }
            begin_ = 0;
            end_ = got.value();
        }
        const size_t n = std::min(size, end_ - begin_);
        std::copy_n(ahead_.data() + begin_, n, buffer);
        begin_ += n;
        return LinkStatus::ok(n);
    }

    xmodem::LinkStatus write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        auto written = writer_.write_all(std::span<const uint8_t>(data, size), &done);
        if (done > 0) on_written_(done);
        if (!written) return xmodem::LinkStatus::failed(written.error().text);
        return xmodem::LinkStatus::ok(size);
    }

    xmodem::LinkStatus flush() override {
        auto flushed = writer_.flush();
        if (!flushed) return xmodem::LinkStatus::failed(flushed.error().text);
        return xmodem::LinkStatus::ok();
    }

    xmodem::TimePoint now() override {
        return clock_ ? clock_() : std::chrono::steady_clock::now();
    }

    // Bytes read from the port that the transfer did not take: they came after its end.
    std::span<const uint8_t> unread() const {
        return std::span<const uint8_t>(ahead_.data() + begin_, end_ - begin_);
    }

  private:
    Port& reader_;
    Port& writer_;
    const TransferClock& clock_;
    const std::atomic<bool>& running_;
    const std::function<void(uint64_t)> on_written_;
    // Holds a whole 1024-byte block with its header and trailer.
    std::array<uint8_t, 2048> ahead_{};
    size_t begin_ = 0, end_ = 0;
};

class Worker {
  public:
    Worker(WorkerShared& shared, TransferClock transfer_clock, TransferClock data_clock,
           std::shared_ptr<ReadStage> stage)
        : shared_(shared), transfer_clock_(std::move(transfer_clock)),
          data_clock_(std::move(data_clock)), stage_(std::move(stage)) {}

    void run() {
        while (true) {
            if (!shared_.running.load()) return;
            if (!port_) {
                // Nothing to read and no deadline: asleep until a command comes (the session's
                // end sends one too).
                if (auto command = shared_.commands.pop()) dispatch(*command);
                continue;
            }
            // At most one command per read, so a stream of commands cannot starve the port.
            // The wake is cleared before looking, so a command sent after the look still
            // cuts the read short; with more commands waiting, the read only takes what the
            // port already holds.
            shared_.wake.clear();
            if (auto command = shared_.commands.try_pop()) {
                dispatch(*command);
                if (!port_) continue;
                if (!shared_.commands.empty()) shared_.wake.notify();
            }
            poll_modem_lines(false);
            // The session is behind: leave the rest in the port, where the kernel's buffers
            // and the line's flow control hold it, until the session has caught up. A port
            // without flow control would lose it uncounted: it is read on, and what comes is
            // dropped and counted.
            if (shared_.backlog.load() >= event_backlog_limit && port_->loses_unread_data()) {
                read_once(false);
                continue;
            }
            if (shared_.backlog.load() >= event_backlog_limit) {
                shared_.commands.wait_for(backlog_wait);
                continue;
            }
            // Caught up: what was dropped meanwhile is told here, between the data read
            // before it and the data read after it.
            tell_dropped();
            read_once();
        }
    }

  private:
    void emit(WorkerEvent event) {
        shared_.events.push(std::move(event));
        if (shared_.on_event) shared_.on_event();
    }
    void fail(WorkerError kind, std::string reason = {}, std::string port = {}) {
        emit(ErrorEvent{kind, std::move(reason), std::move(port)});
    }
    // A line-control call refused: whether the port lacks the function travels with it.
    void fail_line_call(WorkerError kind, const PortError& error) {
        ErrorEvent event{kind, error.text, {}};
        event.unsupported = error.kind == PortErrorKind::Unsupported;
        emit(std::move(event));
    }
    void finished(bool sending, uint64_t size = 0,
                  std::optional<xmodem::XmodemError> error = std::nullopt) {
        emit(TransferFinishedEvent{sending, size, std::move(error)});
    }

    EventTime data_now() const {
        return data_clock_ ? data_clock_() : std::chrono::steady_clock::now();
    }

    void emit_data(std::vector<uint8_t> bytes, EventTime at) {
        // A change of the stage sent before these bytes were read applies to them: the read
        // can return data that came together with the wake of the command, and the session
        // made its switch before it saw them.
        while (auto change = shared_.commands.try_pop_if(
                   [](const WorkerCommand& c) { return std::holds_alternative<StageCommand>(c); }))
            dispatch(*change);
        std::shared_ptr<ReadPayload> shaped = stage_ ? stage_->read(bytes, at) : nullptr;
        const std::size_t counted = bytes.size() + event_overhead + (shaped ? shaped->memory() : 0);
        shared_.backlog.fetch_add(counted);
        emit(PortDataEvent{std::move(bytes), at, std::move(shaped), counted});
    }

    // Bytes of writes and requests dropped since a close was asked for; reported by that
    // close.
    void discard(size_t bytes, bool counted) {
        discarded_ += bytes;
        if (counted) discarded_counted_ += bytes;
    }

    void dispatch(WorkerCommand& command) {
        std::visit([this](auto& c) { handle(c); }, command);
    }

    void handle(OpenCommand& c) {
        tell_dropped();
        port_.reset(); // the old port goes without a closed event
        PortSettings settings{c.baud, c.data_bits, c.parity, c.stop_bits, c.flow};
        auto opened = Port::open(c.port_name, settings, read_timeout,
                                 CancelToken(shared_.writing, shared_.closing));
        // Cut short by a close or the session's end: the close that follows reports it.
        if (!opened && opened.error().kind == PortErrorKind::Cancelled) return;
        if (!opened) {
            fail(WorkerError::OpenFailed, opened.error().text, c.port_name);
            return;
        }
        port_.emplace(std::move(opened.value()));
        // A write that cannot drain (CTS held low, a peer that never reads) gives up once a
        // close is asked for or the session is dropped, instead of holding the close (or the
        // window) until the line moves.
        port_->stop_waiting_when_cleared(&shared_.writing);
        const EventTime opened_at = data_now();
        if (stage_) stage_->opened(opened_at);
        emit(OpenedEvent{opened_at});
        // The session's choice of the output lines, applied at every open; then both kinds of
        // lines as the new port has them.
        if (c.flow == FlowControl::Hardware) c.rts.reset();
        apply_lines(c.dtr, c.rts);
        emit(OutputLinesEvent{port_->output_lines()});
        modem_reported_ = false;
        poll_modem_lines(true);
        emit_notices();
    }

    // What the port has to tell besides data (network ports), as notice events.
    void emit_notices() {
        if (!port_) return;
        while (auto text = port_->take_notice()) emit(NoticeEvent{std::move(*text)});
    }

    void handle(LineSettingsCommand& c) {
        if (!port_) return;
        PortSettings settings{c.baud, c.data_bits, c.parity, c.stop_bits, c.flow};
        if (auto set = port_->reconfigure(settings); !set)
            fail(WorkerError::LineSettingsFailed, set.error().text);
    }

    // Sets the lines asked for; a refusal is reported, and nothing else changes.
    void apply_lines(std::optional<bool> dtr, std::optional<bool> rts) {
        if (dtr) {
            if (auto set = port_->set_dtr(*dtr); !set)
                fail_line_call(WorkerError::SetDtrFailed, set.error());
        }
        if (rts) {
            if (auto set = port_->set_rts(*rts); !set)
                fail_line_call(WorkerError::SetRtsFailed, set.error());
        }
    }

    // After a refusal too: the session's boxes then show what the line really is.
    void handle(SetLinesCommand& c) {
        if (!port_) return;
        apply_lines(c.dtr, c.rts);
        emit(OutputLinesEvent{port_->output_lines()});
        // A line looped back to the inputs (a null-modem cable, the simulated device) shows its
        // change at once, also when nobody polls the lines.
        poll_modem_lines(true);
    }

    void handle(BreakCommand& c) {
        if (!port_) {
            fail(WorkerError::PortNotOpen);
            return;
        }
        if (auto sent = port_->send_break(c.duration); !sent)
            fail_line_call(WorkerError::BreakFailed, sent.error());
        else
            emit(BreakSentEvent{c.duration});
    }

    // Reads the input lines when the poll interval has passed (or `now`), and reports them
    // when they differ from what was reported last for this port (the first time always).
    void poll_modem_lines(bool now) {
        if (!port_) return;
        const auto t = std::chrono::steady_clock::now();
        if (!now && (!shared_.watch_modem_lines.load() || t < next_modem_poll())) return;
        last_modem_poll_ = t;
        std::optional<ModemLines> lines;
        if (auto read = port_->modem_lines()) lines = read.value();
        if (modem_reported_ && lines == last_modem_lines_) return;
        modem_reported_ = true;
        last_modem_lines_ = lines;
        emit(ModemLinesEvent{lines});
    }

    void handle(StageCommand& c) {
        std::shared_ptr<ReadPayload> payload = stage_ && c.change ? c.change(*stage_) : nullptr;
        emit(StageChangedEvent{c.token, std::move(payload)});
    }

    void handle(CloseCommand&) {
        tell_dropped();
        if (discarded_ > 0) emit(WritesDiscardedEvent{discarded_, discarded_counted_});
        discarded_ = discarded_counted_ = 0;
        shared_.writing.store(true);
        shared_.closing.clear();
        port_.reset();
        emit(ClosedEvent{});
    }

    // When the input lines are to be read next; only while they are watched.
    std::chrono::steady_clock::time_point next_modem_poll() const {
        return last_modem_poll_ + modem_poll_interval;
    }

    // True once a close has been asked for: what is still queued before it is not written.
    bool closing() const { return !shared_.writing.load(); }

    void handle(WriteCommand& c) {
        // Counted out whatever happens to the bytes, once they are no longer waiting.
        struct Handled {
            WorkerShared& shared;
            size_t size;
            ~Handled() { shared.queued_write_bytes.fetch_sub(size); }
        } handled{shared_, c.bytes.size()};
        if (!port_) return;
        if (closing()) {
            discard(c.bytes.size(), true);
            return;
        }
        size_t done = 0;
        auto written = port_->write_all(c.bytes, &done);
        if (!written) {
            if (closing()) {
                discard(c.bytes.size() - done, true);
                return;
            }
            fail(WorkerError::WriteFailed, written.error().text);
            return;
        }
        auto flushed = port_->flush();
        // A flush that a close cut short: every byte was handed to the port already.
        if (!flushed && !closing()) fail(WorkerError::WriteFailed, flushed.error().text);
    }

    void handle(ModbusRequestCommand& c) {
        // The session may poll again once this exchange has ended, however it ends; its
        // outcome is queued before that.
        struct Ended {
            WorkerShared& shared;
            bool polled;
            ~Ended() {
                if (polled) shared.poll_in_flight.store(false);
            }
        } ended{shared_, c.polled};
        if (!port_) return;
        if (closing()) {
            discard(c.frame.size(), true);
            return;
        }
        size_t done = 0;
        bool sent = bool(port_->write_all(c.frame, &done));
        if (!sent && closing()) {
            discard(c.frame.size() - done, true);
            return;
        }
        if (sent) sent = bool(port_->flush());
        if (closing()) return; // the port is about to close: nobody waits for the answer
        if (!sent) {
            fail(WorkerError::ModbusSendFailed);
            return;
        }
        // One byte per read: the answer ends at the first silence of one read time-out after
        // its first byte.
        const auto deadline = std::chrono::steady_clock::now() + modbus_deadline;
        std::vector<uint8_t> response;
        uint8_t byte = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (closing()) return; // abandoned: the port closes next
            auto got = port_->read(std::span<uint8_t>(&byte, 1));
            if (got) {
                response.push_back(byte);
                continue;
            }
            const PortError& error = got.error();
            if (error.kind == PortErrorKind::TimedOut || error.kind == PortErrorKind::WouldBlock) {
                if (!response.empty()) break;
                continue;
            }
            fail(WorkerError::ModbusReadFailed, error.text);
            break;
        }
        if (response.empty())
            fail(WorkerError::ModbusNoResponse);
        else
            emit(ModbusResponseEvent{std::move(response)});
    }

    void handle(XmodemSendCommand& c) {
        const size_t size = c.bytes.size();
        transfer(true, size, c.cancel,
                 [&](xmodem::ByteLink& link, const std::atomic<bool>& cancel,
                     const xmodem::ProgressFn& progress) {
                     auto sent = xmodem::xmodem_send(link, c.bytes, cancel, progress);
                     if (!sent) {
                         finished(true, size, sent.error());
                         return;
                     }
                     finished(true, size);
                 });
    }

    void handle(XmodemReceiveCommand& c) {
        transfer(false, 0, c.cancel,
                 [&](xmodem::ByteLink& link, const std::atomic<bool>& cancel,
                     const xmodem::ProgressFn& progress) {
                     auto received = xmodem::xmodem_receive(link, cancel, progress);
                     if (!received) {
                         finished(false, 0, received.error());
                         return;
                     }
                     emit(ReceivedFileEvent{std::move(received).value(), std::move(c.save_path)});
                     finished(false);
                 });
    }

    // The steps around either transfer: `run` gets a link over two fresh clones of the port,
    // the transfer's cancel flag and a progress reporter, and sends the transfer's outcome.
    // A transfer cancelled while it waited in the queue ends here, before anything goes out.
    template <class Run>
    void transfer(bool sending, uint64_t size, const TransferCancel& cancel_flag, Run&& run) {
        if (!port_) {
            fail(WorkerError::PortNotOpen);
            return;
        }
        static const std::atomic<bool> never_cancelled{false};
        const std::atomic<bool>& cancel = cancel_flag ? *cancel_flag : never_cancelled;
        if (cancel.load()) {
            finished(sending, size, xmodem::XmodemError::Cancelled);
            return;
        }
        // The port hears of the transfer from its start to its end, however it ends.
        port_->begin_transfer();
        struct Ended {
            Port& port;
            ~Ended() { port.end_transfer(); }
        } ended{*port_};
        auto reader = port_->clone();
        if (!reader) {
            fail(WorkerError::CloneFailed, reader.error().text);
            return;
        }
        auto writer = port_->clone();
        if (!writer) {
            fail(WorkerError::CloneFailed, writer.error().text);
            return;
        }
        PortLink link(reader.value(), writer.value(), transfer_clock_, shared_.running,
                      [this](uint64_t n) { emit(WrittenEvent{n}); });
        const xmodem::ProgressFn progress = [this](uint64_t done, uint64_t total) {
            emit(ProgressEvent{done, total});
        };
        run(link, cancel, progress);
        // Read ahead past the transfer's end: they are ordinary data, as if the loop had read
        // them.
        if (auto rest = link.unread(); !rest.empty())
            emit_data(std::vector<uint8_t>(rest.begin(), rest.end()), data_now());
    }

    // The reads dropped since the last telling, if any.
    void tell_dropped() {
        if (untold_dropped_reads_ == 0) return;
        emit(DroppedReadsEvent{untold_dropped_reads_, untold_dropped_bytes_});
        untold_dropped_reads_ = untold_dropped_bytes_ = 0;
    }

    // `deliver` false: the session is behind and the port loses what is not read, so the
    // data read is dropped and counted instead of sent.
    void read_once(bool deliver = true) {
        read_port(deliver);
        emit_notices();
    }

    void read_port(bool deliver) {
        // Waiting for data costs nothing until it comes, a command wakes the worker or the next
        // look at the input lines is due; dropping reads (deliver false) are bounded as before.
        std::optional<std::chrono::steady_clock::time_point> until;
        if (shared_.watch_modem_lines.load()) until = next_modem_poll();
        auto got = deliver ? port_->read_waiting(buffer_, shared_.wake, until)
                           : port_->read(buffer_, shared_.wake);
        if (got) {
            std::size_t n = got.value();
            if (n == 0) return; // woken for a command: no data and no error
            failures_ = 0;
            if (!deliver) {
                shared_.dropped_reads.fetch_add(1);
                shared_.dropped_bytes.fetch_add(n);
                ++untold_dropped_reads_;
                untold_dropped_bytes_ += n;
                return;
            }
            emit_data(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + n), data_now());
            return;
        }
        const PortError& error = got.error();
        if (error.kind == PortErrorKind::TimedOut || error.kind == PortErrorKind::WouldBlock) {
            std::this_thread::sleep_for(1ms);
            return;
        }
        ++failures_;
        if (failures_ >= max_read_failures) {
            tell_dropped();
            fail(WorkerError::ReadFailedClosed, error.text);
            port_.reset();
            emit(ClosedEvent{});
            failures_ = 0;
            return;
        }
        fail(WorkerError::ReadFailed, error.text);
        (void)port_->discard_buffers();
    }

    WorkerShared& shared_;
    const TransferClock transfer_clock_;
    const TransferClock data_clock_;
    const std::shared_ptr<ReadStage> stage_;
    std::optional<Port> port_;
    uint64_t discarded_ = 0, discarded_counted_ = 0;
    // Reads dropped while the session was behind, not yet told (DroppedReadsEvent).
    uint64_t untold_dropped_reads_ = 0, untold_dropped_bytes_ = 0;
    std::array<uint8_t, 4096> buffer_{};
    // The input lines last reported for the port held now (modem_reported_: any yet).
    bool modem_reported_ = false;
    std::optional<ModemLines> last_modem_lines_;
    std::chrono::steady_clock::time_point last_modem_poll_{};
    // Not reset by opening or closing: only a successful read or the automatic close does.
    unsigned failures_ = 0;
};

void worker_main(std::shared_ptr<WorkerShared> shared, TransferClock transfer_clock,
                 TransferClock data_clock, std::shared_ptr<ReadStage> stage) {
    try {
        Worker worker(*shared, std::move(transfer_clock), std::move(data_clock), std::move(stage));
        worker.run();
    } catch (...) {
        // A failure that ends the worker early is not reported; the session still stops
        // and waits for the thread as usual.
    }
    // Commands sent from now on are dropped.
    shared->commands.close();
}

} // namespace

std::string ErrorEvent::text() const {
    using texts::Msg;
    using texts::Msg1;
    switch (kind) {
    case WorkerError::OpenFailed: {
        // A NUL would end the text where it is drawn, the reason with it: shown as \0.
        std::string shown;
        for (char c : port) {
            if (c == '\0')
                shown += "\\0";
            else
                shown += c;
        }
        return texts::format(texts::Msg2::CannotOpen, shown, reason);
    }
    case WorkerError::PortNotOpen:
        return std::string(texts::text(Msg::PortNotOpen));
    case WorkerError::SetDtrFailed:
        if (unsupported) return std::string(texts::text(Msg::DtrRtsUnsupported));
        return texts::format(Msg1::SetDtrFailed, reason);
    case WorkerError::SetRtsFailed:
        if (unsupported) return std::string(texts::text(Msg::DtrRtsUnsupported));
        return texts::format(Msg1::SetRtsFailed, reason);
    case WorkerError::BreakFailed:
        if (unsupported) return std::string(texts::text(Msg::BreakUnsupported));
        return texts::format(Msg1::BreakFailed, reason);
    case WorkerError::WriteFailed:
        return texts::format(Msg1::SendFailed, reason);
    case WorkerError::ModbusSendFailed:
        return std::string(texts::text(Msg::ModbusSendFailed));
    case WorkerError::ModbusReadFailed:
        return texts::format(Msg1::ModbusReadFailed, reason);
    case WorkerError::ModbusNoResponse:
        return std::string(texts::text(Msg::ModbusNoResponse));
    case WorkerError::CloneFailed:
        return texts::format(Msg1::CloneFailed, reason);
    case WorkerError::ReadFailed:
        return texts::format(Msg1::ReadFailed, reason);
    case WorkerError::ReadFailedClosed:
        return texts::format(Msg1::ReadFailedClosed, reason);
    case WorkerError::LineSettingsFailed:
        return texts::format(Msg1::LineSettingsFailed, reason);
    }
    return reason;
}

std::string ErrorEvent::detail() const {
    return unsupported ? reason : std::string();
}

std::string TransferFinishedEvent::text() const {
    if (error) return error->text();
    if (sending) return texts::format(texts::Msg1::XmodemSent, std::to_string(size));
    return std::string(texts::text(texts::Msg::XmodemReceived));
}

WorkerLink start_worker() {
    return start_worker(WorkerOptions{});
}

WorkerLink start_worker(WorkerOptions options) {
    WorkerLink link;
    link.shared_ = std::make_shared<WorkerShared>();
    link.shared_->on_event = std::move(options.on_event);
    link.thread_ = std::thread(worker_main, link.shared_, std::move(options.transfer_clock),
                               std::move(options.data_clock), std::move(options.stage));
    return link;
}

WorkerLink& WorkerLink::operator=(WorkerLink&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

WorkerLink::~WorkerLink() {
    stop();
}

void WorkerLink::send(WorkerCommand command) {
    if (!shared_) return;
    size_t write_bytes = 0;
    bool polled = false;
    if (auto* w = std::get_if<WriteCommand>(&command)) write_bytes = w->bytes.size();
    if (auto* m = std::get_if<ModbusRequestCommand>(&command)) polled = m->polled;
    // Counted before the push, so the worker never counts out what was not counted in.
    shared_->queued_write_bytes.fetch_add(write_bytes);
    if (polled) shared_->poll_in_flight.store(true);
    if (!shared_->commands.push(std::move(command))) {
        shared_->queued_write_bytes.fetch_sub(write_bytes);
        if (polled) shared_->poll_in_flight.store(false);
        return;
    }
    shared_->wake.notify();
}

void WorkerLink::request_close() {
    if (!shared_) return;
    shared_->writing.store(false);
    shared_->closing.notify();
    send(CloseCommand{});
}

std::optional<WorkerEvent> WorkerLink::try_next_event() {
    if (!shared_) return std::nullopt;
    auto event = shared_->events.try_pop();
    if (event)
        if (auto* data = std::get_if<PortDataEvent>(&*event))
            shared_->backlog.fetch_sub(data->counted);
    return event;
}

void WorkerLink::stop() {
    if (!thread_.joinable()) return;
    shared_->running.store(false);
    shared_->writing.store(false);
    shared_->closing.notify();
    send(CloseCommand{});
    thread_.join();
}

} // namespace velmora::serial
