// The serial worker: one background thread per session that owns the session's open port.
//
// The session and its worker meet only through two channels and two atomic flags, held
// together by the `WorkerLink`:
//   session --WorkerCommand--> worker     (open, close, write, XMODEM send and receive,
//                                          Modbus request, DTR/RTS, break)
//   session <--WorkerEvent---- worker     (port data, opened, closed, error, transfer
//                                          progress, finished and received file, Modbus
//                                          response, modem and output lines, notices,
//                                          reads dropped)
//   running flag: cleared by the session; the worker ends when it finds it false.
//   writing flag: cleared by the session when it asks for a close or drops the session;
//                 writes and exchanges still queued or stalled before the close end at once.
// Each XMODEM command also carries a cancel flag of its own (TransferCancel), set by the
// session to stop that transfer. And there are three counters the worker and the session keep
// between them: the port data not yet taken by the session (the worker stops reading above a bound,
// so a flood waits in the kernel's buffers and the line's flow control instead of in memory), the
// bytes of write commands not yet handled, and whether a polled Modbus request is queued or
// running. The worker is the only code that reads or writes the port. It reports every outcome as
// an event and never throws into the session. Its events carry what happened as values (a kind
// of failure, the system's reason); the words for the user come from the message catalogue
// (texts/) when the session asks an event for its text().
//
// A session may also hand its worker a ReadStage: what received bytes are to become (text, lines,
// numbers) is then made on the worker's thread as they are read, and each port data event
// carries it beside the bytes, ready to be appended. The stage is the worker's alone once it
// has started; the session changes it only through StageCommand, in order with the reads.
//
// Adding a command or an event: add its struct to the variant below and a `handle` overload
// in worker.cpp; std::visit refuses to compile until every alternative is handled.
#pragma once

#include "serial/channel.hpp"
#include "serial/line_settings.hpp"
#include "serial/port.hpp"
#include "xmodem/xmodem.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace velmora::serial {

// ---- Work on received bytes, on the worker's thread ----------------------------------------

using EventTime = std::chrono::steady_clock::time_point;

// What a ReadStage made of some bytes; the session that gave the stage knows its real type.
struct ReadPayload {
    virtual ~ReadPayload() = default;
    // The memory it holds (itself and what it owns), counted in the backlog while its event
    // waits for the session.
    virtual std::size_t memory() const { return sizeof(*this); }
};

// Called on the worker's thread only, in the order things happen on the port.
class ReadStage {
  public:
    virtual ~ReadStage() = default;
    // The port opened at `at` (the opened event's time), before any read of it.
    virtual void opened(EventTime at) = 0;
    // One read: what its port data event carries beside the bytes (may be null).
    virtual std::shared_ptr<ReadPayload> read(std::span<const uint8_t> bytes, EventTime at) = 0;
};

// ---- Commands (session -> worker) --------------------------------------------------------

// Opens `port_name`, first closing a port the worker already holds (without a closed event).
struct OpenCommand {
    std::string port_name;
    uint32_t baud = 115200;
    uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow = FlowControl::None;
    // DTR and RTS to set right after the open; empty leaves the line as the open left it.
    // RTS is never set with hardware flow control (the driver owns it then).
    std::optional<bool> dtr = std::nullopt;
    std::optional<bool> rts = std::nullopt;
};

// Closes the port if one is held and always answers with a closed event.
struct CloseCommand {};

// Writes and flushes the bytes; dropped silently when no port is held. Discarded unwritten
// after a close request (see WritesDiscardedEvent).
struct WriteCommand {
    std::vector<uint8_t> bytes;
};

// Writes a Modbus request frame (CRC included) and collects the answer: every byte until the
// first silent read after at least one byte, or until 500 ms have passed. Meanwhile the port
// is not read for data events, so the answer never shows up as received data. Dropped
// silently when no port is held; abandoned after a close request.
struct ModbusRequestCommand {
    std::vector<uint8_t> frame;
    // A request of the poll timer: the session queues no further poll until this one has
    // ended (WorkerLink::poll_in_flight).
    bool polled = false;
};

// Stops one transfer when set: the flag travels with the transfer's command, so a cancel
// reaches the transfer it was set for, whether that is still queued (it then never starts:
// it ends at once with "已取消" and nothing goes out) or already running (the engine stops at
// its next look), and never a transfer queued after it. The worker only reads it. Null: the
// transfer cannot be cancelled.
using TransferCancel = std::shared_ptr<const std::atomic<bool>>;

// Sends the bytes of a file with XMODEM over the open port, on two clones of it. Meanwhile the
// port is not read for data events and later commands wait; bytes that arrive after the
// transfer's end come as port data. Without a port: the error event "串口未打开".
struct XmodemSendCommand {
    std::vector<uint8_t> bytes;
    TransferCancel cancel;
};

// Receives a file with XMODEM over the open port; see XmodemSendCommand.
struct XmodemReceiveCommand {
    // Where the session is to save this receive's file: the worker does not look at it and
    // hands it back with the received file, so each receive is saved where it was meant to
    // go, however many are queued.
    std::optional<std::filesystem::path> save_path;
    TransferCancel cancel;
};

// Sets DTR and/or RTS on the open port at once (empty: that line is left alone). A refusal
// comes back as an error event ("设置DTR失败: {}", "设置RTS失败: {}"; marked `unsupported`
// when the port has no such lines), followed, like a success, by an output lines event with
// the lines as the port then tells them. Dropped silently when no port is held: the open
// applies the session's choice.
struct SetLinesCommand {
    std::optional<bool> dtr;
    std::optional<bool> rts;
};

// Holds the line in the break state for `duration`, then releases it; the port is not read
// meanwhile. Done: a break sent event. A refusal: "发送Break失败: {}" (marked `unsupported`
// when the port cannot send a break); without a port: "串口未打开".
struct BreakCommand {
    std::chrono::milliseconds duration{250};
};

// New line settings for the open port, for a port that carries them on while open (a remote
// serial port over RFC 2217). A refusal comes back as WorkerError::LineSettingsFailed (a
// serial device refuses: it takes new settings at its next open). Dropped silently when no
// port is held.
struct LineSettingsCommand {
    uint32_t baud = 115200;
    uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow = FlowControl::None;
};

// Runs `change` on the worker's ReadStage, between the reads before and after it (with or without
// a port), and answers with a StageChangedEvent with `token` and what `change` returned. Without
// a stage, `change` is not run and the answer carries nothing.
struct StageCommand {
    std::function<std::shared_ptr<ReadPayload>(ReadStage&)> change;
    uint64_t token = 0;
};

using WorkerCommand = std::variant<OpenCommand, CloseCommand, WriteCommand, ModbusRequestCommand,
                                   XmodemSendCommand, XmodemReceiveCommand, SetLinesCommand,
                                   BreakCommand, LineSettingsCommand, StageCommand>;

// ---- Events (worker -> session) ----------------------------------------------------------

// One read of the port: 1 to 4096 bytes, in the order they arrived, and when the read
// returned them (on the worker's data clock); with a ReadStage, what it made of them.
struct PortDataEvent {
    std::vector<uint8_t> bytes;
    EventTime at{};
    std::shared_ptr<ReadPayload> shaped = nullptr;
    // What the event counts in the worker's backlog (event_backlog_limit); set by the worker.
    std::size_t counted = 0;
};

// `at`: when the port was opened, on the worker's data clock.
struct OpenedEvent {
    EventTime at{};
};

// The port was closed on request or given up after repeated read failures.
struct ClosedEvent {};

// What failed, in the worker's words; the user's are ErrorEvent::text().
enum class WorkerError : uint8_t {
    OpenFailed,       // "无法打开 {port}: {reason}"; the worker holds no port
    PortNotOpen,      // "串口未打开": a transfer or a break without a port
    SetDtrFailed,     // "设置DTR失败: {reason}"
    SetRtsFailed,     // "设置RTS失败: {reason}"
    BreakFailed,      // "发送Break失败: {reason}"
    WriteFailed,      // "发送失败: {reason}": a write or its flush
    ModbusSendFailed, // "Modbus 请求发送失败" (the port's reason is not shown)
    ModbusReadFailed, // "Modbus 读取失败: {reason}"
    ModbusNoResponse, // "Modbus 无响应"
    CloneFailed,      // "克隆串口失败: {reason}": no handles for a transfer
    ReadFailed,       // "读取失败: {reason}"; the port's buffers were discarded
    ReadFailedClosed, // "连续读取失败，已自动关闭串口: {reason}"; the closed event follows
    LineSettingsFailed, // "设置串口参数失败: {reason}": new settings refused by the open port
};

// Something failed.
struct ErrorEvent {
    WorkerError kind = WorkerError::OpenFailed;
    // The system's description of the failure (or the port's own, where the system gives
    // none); empty for the kinds without one.
    std::string reason;
    // OpenFailed: the name of the port that did not open.
    std::string port;
    // SetDtrFailed, SetRtsFailed, BreakFailed: the port has no such function at all (a
    // pseudo-terminal, a virtual COM port), rather than failing at it this time.
    bool unsupported = false;

    // What the user reads, in the language chosen. A refusal of an unsupported function says
    // so in the user's words; the system's are then detail().
    std::string text() const;
    // The system's words where text() leaves them out (shown on demand); empty otherwise.
    std::string detail() const;
    bool operator==(const ErrorEvent&) const = default;
};

// The bytes a Modbus exchange collected (at least one).
struct ModbusResponseEvent {
    std::vector<uint8_t> bytes;
};

// A running transfer advanced: bytes done so far, and the file's size (0 while receiving).
struct ProgressEvent {
    uint64_t done = 0;
    uint64_t total = 0;
};

// A transfer ended.
struct TransferFinishedEvent {
    bool sending = false;                     // a send; otherwise a receive
    uint64_t size = 0;                        // a send: the file's size in bytes
    std::optional<xmodem::XmodemError> error; // how it failed; empty: it succeeded

    bool success() const { return !error; }
    // What the user reads, in the language chosen: "发送完成，共 {} 字节", "接收完成" or the
    // error's text.
    std::string text() const;
};

// What a successful receive brought, exactly as received (the sender's fill included). Comes
// just before the transfer finished event.
struct ReceivedFileEvent {
    std::vector<uint8_t> bytes;
    std::optional<std::filesystem::path> save_path; // the receive command's
};

// Comes just before the closed event of a close that was asked for while writes were still
// queued or stalled: `bytes` were never handed to the port; `counted` of them belong to
// sends the session had counted as sent (writes and Modbus requests, polled ones too).
struct WritesDiscardedEvent {
    uint64_t bytes = 0;
    uint64_t counted = 0;
};

// The input lines CTS, DSR, DCD and RI of the open port, sent only when they changed: once
// right after each open, then at each change seen. They are read at the open, after each set
// lines command, and about every 100 ms while they are watched (WorkerLink::watch_modem_lines).
// Empty: the port cannot report them (a pseudo-terminal refuses the modem-status call).
struct ModemLinesEvent {
    std::optional<ModemLines> lines;
};

// DTR and RTS as the port tells them after an open and after each change a set lines command
// made; a line the port cannot tell is empty.
struct OutputLinesEvent {
    OutputLines lines;
};

// A break command was carried out: the line was held in the break state for `duration`.
struct BreakSentEvent {
    std::chrono::milliseconds duration{};
};

// Bytes the worker wrote to the port of its own accord for the session: a transfer's blocks,
// its EOTs, its C, ACK and NAK answers and its CANs, after each write as the transfer goes
// on. The session counts them as sent, like the bytes it hands over itself.
struct WrittenEvent {
    uint64_t bytes = 0;
};

// Something the port has to tell that is no failure, meant for the user as it is: a network
// server's client connected or was turned away, a remote port did not confirm a setting.
struct NoticeEvent {
    std::string text;
};

// A StageCommand has been run: its token and what its change returned (null without a stage).
struct StageChangedEvent {
    uint64_t token = 0;
    std::shared_ptr<ReadPayload> payload = nullptr;
};

// Reads of a port that loses unread data (UDP) that the worker dropped while the session was
// behind: `reads` datagrams of `bytes` bytes together. Told where they are missing from the
// data: once the session has caught up and before anything read after them, or before the
// closed event (or the next opening) when the port goes first. The counters of WorkerLink
// (dropped_reads(), dropped_bytes()) already hold them when this comes.
struct DroppedReadsEvent {
    uint64_t reads = 0;
    uint64_t bytes = 0;
};

using WorkerEvent =
    std::variant<PortDataEvent, OpenedEvent, ClosedEvent, ErrorEvent, ModbusResponseEvent,
                 ProgressEvent, TransferFinishedEvent, ReceivedFileEvent, WritesDiscardedEvent,
                 ModemLinesEvent, OutputLinesEvent, NoticeEvent, StageChangedEvent, WrittenEvent,
                 BreakSentEvent, DroppedReadsEvent>;

// Above this much port data not yet taken by the session, the worker stops reading the port
// until the session catches up. Each port data event counts its bytes, `event_overhead`, and
// the memory of what a ReadStage made of them (ReadPayload::memory(): entries, text, numbers,
// often several times the bytes), so what waits is bounded by the memory it really holds, and
// a flood of small reads is bounded as well as one of full ones.
inline constexpr std::size_t event_backlog_limit = std::size_t{4} << 20;
inline constexpr std::size_t event_overhead = 64;

// ---- Start options -----------------------------------------------------------------------

// The monotonic clock that a transfer measures its deadlines against.
using TransferClock = std::function<std::chrono::steady_clock::time_point()>;

struct WorkerOptions {
    // Empty: the steady clock. Tests hand in a clock they can move on, so a transfer's long
    // deadlines pass without waiting for them.
    TransferClock transfer_clock;
    // Stamps port data and openings. Empty: the steady clock. A session hands in its own
    // clock, so the stamps share its time base. Called on the worker thread.
    TransferClock data_clock;
    // Called on the worker thread right after each event is queued, so a user interface that
    // sleeps while nothing happens wakes up for it. Must not block. Empty: nothing is called.
    std::function<void()> on_event = nullptr;
    // Makes what received bytes become on the worker's thread; from the start on, only the
    // worker uses it. Null: port data events carry the bytes alone.
    std::shared_ptr<ReadStage> stage = nullptr;
};

// ---- The link ----------------------------------------------------------------------------

// Everything the session and its worker thread share.
struct WorkerShared {
    Channel<WorkerCommand> commands;
    Channel<WorkerEvent> events;
    std::atomic<bool> running{true};
    // The port's writes wait on this flag (Port::stop_waiting_when_cleared), and an open in
    // progress gives up once it is cleared (its CancelToken); the worker sets it again once
    // it has handled the close that cleared it.
    std::atomic<bool> writing{true};
    // Notified whenever `writing` is cleared, so an open waiting on a handle (a network
    // connect) gives up at once; cleared with the flag's return.
    ReadWake closing;
    // Port data events queued and not yet taken: their bytes, event_overhead each and their
    // payloads' memory (PortDataEvent::counted).
    std::atomic<std::size_t> backlog{0};
    // Bytes of write commands queued or being written.
    std::atomic<std::size_t> queued_write_bytes{0};
    std::atomic<bool> poll_in_flight{false};
    // Datagrams (and their bytes) read and dropped because the session was behind: a port
    // without flow control (UDP) would otherwise lose them in the system, uncounted.
    std::atomic<uint64_t> dropped_reads{0};
    std::atomic<uint64_t> dropped_bytes{0};
    // Rung with every command, so a worker waiting in a read of its port takes the command
    // at once instead of at the end of the read.
    ReadWake wake;
    // Set while the user can see the input lines' lamps: only then are they read every 100 ms
    // (see ModemLinesEvent). Setting it rings the wake.
    std::atomic<bool> watch_modem_lines{false};
    // WorkerOptions::on_event; set before the thread starts, never changed.
    std::function<void()> on_event = nullptr;
};

// The session's end of its worker. Owned and used by one thread (the user-interface
// thread); none of its calls block except stop() and the destructor, which wait for the
// worker thread to end (a waiting worker wakes at once; a running transfer ends at its next
// read of at most 20 ms; a write or Modbus exchange gives up at once).
class WorkerLink {
  public:
    // A link without a worker: commands are dropped, no events come. start_worker() makes a
    // live one.
    WorkerLink() = default;
    WorkerLink(WorkerLink&&) noexcept = default;
    WorkerLink& operator=(WorkerLink&& other) noexcept;
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;
    ~WorkerLink(); // stop()

    // Queues a command. Never blocks; dropped silently once the worker has ended.
    void send(WorkerCommand command);

    // Clears the writing flag and queues the close command: writes and Modbus exchanges
    // queued before it are discarded, a stalled write gives up at once and an open still in
    // progress (a slow network connect) is cut short, so the port closes without waiting for
    // a line that does not drain. Never blocks.
    void request_close();

    // The next event the worker queued, or nothing. Never blocks.
    std::optional<WorkerEvent> try_next_event();
    // True when an event is queued and not yet taken. Never blocks.
    bool events_waiting() const { return shared_ && !shared_->events.empty(); }

    // Port data queued and not yet taken, with event_overhead per event.
    std::size_t backlog() const { return shared_ ? shared_->backlog.load() : 0; }
    // Bytes of write commands queued or being written.
    std::size_t queued_write_bytes() const {
        return shared_ ? shared_->queued_write_bytes.load() : 0;
    }
    // True from queueing a polled Modbus request until the worker has ended its exchange
    // (answered, failed, dropped or abandoned).
    bool poll_in_flight() const { return shared_ && shared_->poll_in_flight.load(); }
    // What a port that loses unread data (UDP) had to drop while the session was behind:
    // reads (datagrams) and bytes, since the worker started.
    uint64_t dropped_reads() const { return shared_ ? shared_->dropped_reads.load() : 0; }
    uint64_t dropped_bytes() const { return shared_ ? shared_->dropped_bytes.load() : 0; }

    // Ends the worker: clears the running and writing flags (a running transfer then fails at
    // its next read, an open in progress gives up, queued commands are dropped), sends the
    // close command and waits for the thread. The worker releases its port before it ends, so the
    // port is free when this returns. Events queued before the end stay readable. Calling it again
    // does nothing.
    void stop();

    // True while the worker thread has not been waited for.
    bool started() const { return thread_.joinable(); }

    // Whether the input lines are shown to the user, so that the worker reads them about every
    // 100 ms; while they are not, it does not wake up for them. Never blocks.
    void watch_modem_lines(bool on) {
        if (!shared_ || shared_->watch_modem_lines.exchange(on) == on) return;
        if (on) shared_->wake.notify();
    }

  private:
    friend WorkerLink start_worker();
    friend WorkerLink start_worker(WorkerOptions options);
    std::shared_ptr<WorkerShared> shared_;
    std::thread thread_;
};

// Creates both channels and the flags (running and writing true) and starts the worker
// thread with no port open. Throws std::system_error if the system refuses the thread.
WorkerLink start_worker();
// The same, with the given options.
WorkerLink start_worker(WorkerOptions options);

} // namespace velmora::serial
