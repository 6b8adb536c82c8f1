#include "serial/port.hpp"

#include "base/system_text.hpp"
#include "base/utf16.hpp"
#include "serial/port_list.hpp"
#include "texts/texts.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace velmora::serial {

namespace {

PortError failure(DWORD code) {
    return PortError{PortErrorKind::Other, base::system_error_text(code)};
}

PortError last_failure() {
    return failure(GetLastError());
}

// An open that found nothing by the name: no such port, or a device that has been removed.
PortError open_failure(DWORD code) {
    PortError e = failure(code);
    e.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                code == ERROR_DEV_NOT_EXIST || code == ERROR_DEVICE_NOT_CONNECTED ||
                code == ERROR_DEVICE_REMOVED || code == ERROR_BAD_UNIT;
    return e;
}

// A modem-control or break call the driver does not have (Wine's COM port on a
// pseudo-terminal answers ERROR_NOT_SUPPORTED, some virtual port drivers
// ERROR_INVALID_FUNCTION).
PortError last_line_call_failure() {
    const DWORD code = GetLastError();
    PortError error = failure(code);
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)
        error.kind = PortErrorKind::Unsupported;
    return error;
}

// "COM10" and above only open through the device namespace; the prefix works for every port.
std::wstring device_path(const std::string& name) {
    std::wstring wide = base::widen(name);
    if (wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    return L"\\\\.\\" + wide;
}

bool configure(HANDLE h, const PortSettings& s, std::chrono::milliseconds read_timeout) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.data_bits;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != Parity::None;
    dcb.Parity = s.parity == Parity::Odd    ? ODDPARITY
                 : s.parity == Parity::Even ? EVENPARITY
                                            : NOPARITY;
    dcb.StopBits = s.stop_bits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    // fDtrControl is left as the driver reports it: DTR keeps the state the open gave it.
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxCtsFlow = s.flow == FlowControl::Hardware;
    dcb.fRtsControl = s.flow == FlowControl::Hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = s.flow == FlowControl::Software;
    dcb.fInX = s.flow == FlowControl::Software;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // With fAbortOnError every line error would fail all I/O until ClearCommError.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) return false;

    // A read completes at once with what is buffered, or waits up to the time-out for the
    // first byte and completes with nothing. Writes take as long as the driver needs. A wait
    // without limit for data is not a read: it waits for the arrival event (read_waiting).
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(read_timeout.count());
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    return SetCommTimeouts(h, &t) != 0;
}

// One overlapped operation with the memory the driver works on: its OVERLAPPED, its event
// and its data. The port owns it, never the caller's stack, so an operation the driver does
// not give back in time can be left with the port instead of being waited for without end.
struct IoOp {
    OVERLAPPED ov{};
    std::vector<uint8_t> data;

    IoOp() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~IoOp() {
        if (ov.hEvent) CloseHandle(ov.hEvent);
    }
    IoOp(const IoOp&) = delete;
    IoOp& operator=(const IoOp&) = delete;

    // Ready for a new operation on `size` bytes.
    void reset(std::size_t size) {
        const HANDLE event = ov.hEvent;
        ov = OVERLAPPED{};
        ov.hEvent = event;
        ResetEvent(event);
        data.resize(size);
    }
};

// One overlapped handle on a comm device.
class Win32Port final : public PortBackend {
  public:
    ~Win32Port() override {
        if (handle != INVALID_HANDLE_VALUE) {
            CancelIo(handle);
            CloseHandle(handle);
        }
        // An operation still pending after its handle is closed may yet be written to by
        // the driver: its memory is kept rather than freed under it.
        for (auto& op : abandoned)
            if (WaitForSingleObject(op->ov.hEvent, 1000) != WAIT_OBJECT_0) (void)op.release();
    }

    Result<std::size_t> read(std::span<uint8_t> buffer, ReadWake* wake) override {
        return read_within(buffer, wake, timeout_ms);
    }
    Result<std::size_t>
    read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                 std::optional<std::chrono::steady_clock::time_point> until) override;
    // One read that waits at most `wait_ms` for data or the wake.
    Result<std::size_t> read_within(std::span<uint8_t> buffer, ReadWake* wake, DWORD wait_ms);
    Result<> write_all(std::span<const uint8_t> bytes, std::size_t* written) override;
    Result<> flush() override;
    Result<> discard_buffers() override;
    Result<std::unique_ptr<PortBackend>> clone() const override;
    void stop_waiting_when_cleared(const std::atomic<bool>* flag) override { running = flag; }
    const std::string& name() const override { return path; }
    Result<> set_dtr(bool on) override { return escape(on ? SETDTR : CLRDTR, dtr, on); }
    Result<> set_rts(bool on) override { return escape(on ? SETRTS : CLRRTS, rts, on); }
    Result<> send_break(std::chrono::milliseconds duration) override;
    Result<ModemLines> modem_lines() override;
    OutputLines output_lines() override { return {dtr, rts}; }
    // A removed device's handle refuses every call (ERROR_ACCESS_DENIED or ERROR_BAD_COMMAND
    // from a USB adapter's driver); a port whose name has left the port list has gone too.
    bool gone() override {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(handle, &errors, &stat)) return true;
        return !system_port_present(path);
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    DWORD timeout_ms = 20;
    const std::atomic<bool>* running = nullptr;
    // One operation per direction (the handle is opened for overlapped I/O, so that a wait
    // can also watch a wake or the running flag), and those the driver never gave back.
    std::unique_ptr<IoOp> read_op;
    // The wait for the next received byte (WaitCommEvent on EV_RXCHAR); null where the driver
    // has no such event, and the worker's waits are then reads of the read time-out.
    std::unique_ptr<IoOp> arrival_op;
    std::unique_ptr<IoOp> write_op;
    std::vector<std::unique_ptr<IoOp>> abandoned;
    // Windows cannot read DTR and RTS back: what the open's DCB set, and what this handle
    // changed since (empty while the driver controls the line, or when not known).
    std::optional<bool> dtr, rts;

    Result<> escape(DWORD function, std::optional<bool>& line, bool on) {
        if (!EscapeCommFunction(handle, function)) return last_line_call_failure();
        line = on;
        return {};
    }

    // The output lines as the DCB in force has them.
    void note_output_lines() {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle, &dcb)) return;
        if (dcb.fDtrControl == DTR_CONTROL_ENABLE) dtr = true;
        if (dcb.fDtrControl == DTR_CONTROL_DISABLE) dtr = false;
        if (dcb.fRtsControl == RTS_CONTROL_ENABLE) rts = true;
        if (dcb.fRtsControl == RTS_CONTROL_DISABLE) rts = false;
    }

    bool stopped() const { return running && !running->load(); }

    bool make_events() {
        read_op = std::make_unique<IoOp>();
        write_op = std::make_unique<IoOp>();
        return read_op->ov.hEvent && write_op->ov.hEvent;
    }

    // Asks the driver to report arrivals, for read_waiting(); without it the port still works.
    void watch_arrivals() {
        auto op = std::make_unique<IoOp>();
        if (op->ov.hEvent && SetCommMask(handle, EV_RXCHAR)) arrival_op = std::move(op);
    }

    // Bytes the driver holds for reading, or nothing when it cannot say.
    std::optional<DWORD> queued() {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(handle, &errors, &stat)) return std::nullopt;
        return stat.cbInQue;
    }

    // How the wait for an arrival ended.
    enum class Arrival { Data, Woken, TimedOut, Failed };
    Arrival wait_for_arrival(HANDLE wake_ev, DWORD wait_ms);

    // The port keeps an operation the driver did not give back, and takes a new one for the
    // next operation in that direction.
    PortError abandon(std::unique_ptr<IoOp>& op) {
        abandoned.push_back(std::move(op));
        op = std::make_unique<IoOp>();
        return PortError{PortErrorKind::Other, std::string(texts::text(texts::Msg::DriverStuck))};
    }
};

// Ends an operation that was cut short and waits for the driver to give it back; what it did
// until then is in `done`. Wine can lose a cancel that arrives while it is still queueing
// the operation (seen under load: a read cut short by a wake stayed pending for good), so
// the cancel is repeated until the operation comes back, for up to five seconds. Returns
// false when it did not come back: the operation then still owns its memory.
bool cancel_and_collect(HANDLE h, IoOp& op, DWORD& done) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        CancelIoEx(h, &op.ov);
        if (WaitForSingleObject(op.ov.hEvent, 50) == WAIT_OBJECT_0) {
            // Aborted by the cancel, it fails with ERROR_OPERATION_ABORTED and still reports
            // what was transferred.
            (void)GetOverlappedResult(h, &op.ov, &done, FALSE);
            return true;
        }
    }
    return false;
}

} // namespace

Result<std::unique_ptr<PortBackend>> open_system_port(const std::string& name,
                                                      const PortSettings& settings,
                                                      std::chrono::milliseconds read_timeout) {
    auto impl = std::make_unique<Win32Port>();
    impl->path = name;
    impl->timeout_ms = static_cast<DWORD>(read_timeout.count());
    // No sharing: a port that another program holds fails here with "access denied".
    impl->handle = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (impl->handle == INVALID_HANDLE_VALUE) return open_failure(GetLastError());
    if (!impl->make_events()) return last_failure();
    if (!configure(impl->handle, settings, read_timeout)) return last_failure();
    impl->note_output_lines();
    impl->watch_arrivals();
    return std::unique_ptr<PortBackend>(std::move(impl));
}

// The line stays in the break state for the whole wait and is released whatever happens.
Result<> Win32Port::send_break(std::chrono::milliseconds duration) {
    if (!SetCommBreak(handle)) return last_line_call_failure();
    Sleep(static_cast<DWORD>(duration.count()));
    if (!ClearCommBreak(handle)) return last_line_call_failure();
    return {};
}

Result<ModemLines> Win32Port::modem_lines() {
    DWORD bits = 0;
    if (!GetCommModemStatus(handle, &bits)) return last_failure();
    return ModemLines{(bits & MS_CTS_ON) != 0, (bits & MS_DSR_ON) != 0, (bits & MS_RLSD_ON) != 0,
                      (bits & MS_RING_ON) != 0};
}

int PortBackend::wait_for_wakes(ReadWake& first, ReadWake* second,
                                std::chrono::milliseconds timeout) {
    HANDLE waits[2] = {static_cast<HANDLE>(first.event_),
                       second ? static_cast<HANDLE>(second->event_) : nullptr};
    const DWORD count = waits[1] ? 2 : 1;
    if (!waits[0]) { // no event: nothing can wake the wait
        Sleep(static_cast<DWORD>(timeout.count()));
        return 0;
    }
    const DWORD w =
        WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(timeout.count()));
    if (w == WAIT_OBJECT_0) return 1;
    if (w == WAIT_OBJECT_0 + 1) return 2;
    return 0;
}

Result<std::size_t> Win32Port::read_within(std::span<uint8_t> buffer, ReadWake* wake,
                                           DWORD wait_ms) {
    void* wake_ev = wake ? wake_event(*wake) : nullptr;
    const HANDLE h = handle;
    IoOp& op = *read_op;
    DWORD want = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    // A read is only started when it can wait: with a wake already pending it takes just
    // what the driver holds, and with nothing there it returns at once. Cancelling a read
    // the instant it was queued is what Wine handles worst: now and then the thread's next
    // wait never returned.
    if (wake_ev && WaitForSingleObject(static_cast<HANDLE>(wake_ev), 0) == WAIT_OBJECT_0) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(h, &errors, &stat)) return last_failure();
        if (stat.cbInQue == 0) return std::size_t{0};
        want = std::min(want, stat.cbInQue);
        wake_ev = nullptr; // the bytes are there: the read completes at once
    }
    op.reset(want);
    DWORD got = 0;
    if (!ReadFile(h, op.data.data(), want, nullptr, &op.ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) return failure(err);
        HANDLE waits[2] = {op.ov.hEvent, static_cast<HANDLE>(wake_ev)};
        // The driver ends the read at the read time-out by itself; the wait ends it there
        // too, for drivers (and Wine) that apply the time-outs to synchronous reads only.
        const DWORD w = WaitForMultipleObjects(wake_ev ? 2 : 1, waits, FALSE, wait_ms);
        if (w != WAIT_OBJECT_0) {
            const DWORD wait_err = w == WAIT_FAILED ? GetLastError() : 0;
            if (!cancel_and_collect(h, op, got)) return abandon(read_op);
            if (got > 0) { // arrived while cutting short
                std::copy_n(op.data.begin(), got, buffer.begin());
                return static_cast<std::size_t>(got);
            }
            if (w == WAIT_OBJECT_0 + 1) return std::size_t{0}; // woken with nothing to read
            if (w == WAIT_FAILED) return failure(wait_err);
            return PortError{PortErrorKind::TimedOut, base::system_error_text(WAIT_TIMEOUT)};
        }
    }
    if (!GetOverlappedResult(h, &op.ov, &got, FALSE)) return last_failure();
    if (got == 0) return PortError{PortErrorKind::TimedOut, base::system_error_text(WAIT_TIMEOUT)};
    std::copy_n(op.data.begin(), got, buffer.begin());
    return static_cast<std::size_t>(got);
}

// Waits for the driver's arrival event (or the wake, or the time-out) instead of a read: a
// read that waits is ended only by its time-out or by a full buffer under some drivers (Wine
// among them), so a read without limit could hold received bytes back for good, while the
// event comes with the first byte. Started only after a look at what the driver holds, and
// looked again once started, so a byte that came in between is not waited for.
Win32Port::Arrival Win32Port::wait_for_arrival(HANDLE wake_ev, DWORD wait_ms) {
    IoOp& op = *arrival_op;
    op.reset(sizeof(DWORD)); // the event mask the driver reports
    auto* mask = reinterpret_cast<DWORD*>(op.data.data());
    if (WaitCommEvent(handle, mask, &op.ov)) return Arrival::Data;
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) {
        arrival_op.reset(); // no arrival events from this driver: reads of the time-out
        return Arrival::Failed;
    }
    Arrival ended = Arrival::Data;
    const auto held = queued();
    if (!held || *held == 0) {
        HANDLE waits[2] = {op.ov.hEvent, wake_ev};
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, wait_ms);
        if (w == WAIT_OBJECT_0) return Arrival::Data;
        ended = w == WAIT_OBJECT_0 + 1 ? Arrival::Woken
                : w == WAIT_TIMEOUT    ? Arrival::TimedOut
                                       : Arrival::Failed;
    }
    DWORD ignored = 0;
    if (!cancel_and_collect(handle, op, ignored)) {
        (void)abandon(arrival_op);
        arrival_op.reset(); // the driver keeps it: reads of the time-out from now on
    }
    return ended;
}

Result<std::size_t>
Win32Port::read_waiting(std::span<uint8_t> buffer, ReadWake& wake,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    // Without a wake to end it, or without arrival events, the wait is a read of the time-out.
    HANDLE wake_ev = static_cast<HANDLE>(wake_event(wake));
    if (!wake_ev || !arrival_op) return read_within(buffer, &wake, timeout_ms);
    // Something to read, or a command waiting: the read takes it at once.
    const auto held = queued();
    if (!held) return last_failure();
    if (*held > 0 || WaitForSingleObject(wake_ev, 0) == WAIT_OBJECT_0)
        return read_within(buffer, &wake, timeout_ms);
    DWORD wait_ms = INFINITE;
    if (until) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        wait_ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 1LL << 30));
    }
    switch (wait_for_arrival(wake_ev, wait_ms)) {
    case Arrival::Data:
    case Arrival::Failed: // the read says what is wrong, or reads as before the wait
        return read_within(buffer, &wake, timeout_ms);
    case Arrival::Woken:
        return std::size_t{0};
    case Arrival::TimedOut:
        break;
    }
    return PortError{PortErrorKind::TimedOut, base::system_error_text(WAIT_TIMEOUT)};
}

ReadWake::ReadWake() {
    // Manual reset: it stays set for the read that comes next, until clear().
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ReadWake::~ReadWake() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
}

void ReadWake::notify() {
    if (!pending_.exchange(true) && event_) SetEvent(static_cast<HANDLE>(event_));
}

void ReadWake::clear() {
    if (pending_.exchange(false)) drain();
}

void ReadWake::drain() {
    if (event_) ResetEvent(static_cast<HANDLE>(event_));
}

Result<> Win32Port::write_all(std::span<const uint8_t> bytes, std::size_t* written_out) {
    const HANDLE h = handle;
    std::size_t done = 0;
    struct Report {
        std::size_t& done;
        std::size_t* out;
        ~Report() {
            if (out) *out = done;
        }
    } report{done, written_out};
    while (done < bytes.size()) {
        std::size_t left = bytes.size() - done;
        DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        IoOp& op = *write_op;
        op.reset(chunk);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), chunk, op.data.begin());
        DWORD written = 0;
        if (!WriteFile(h, op.data.data(), chunk, nullptr, &op.ov)) {
            const DWORD err = GetLastError();
            if (err != ERROR_IO_PENDING) return failure(err);
            // With a flag to watch, wake now and then to look at it.
            for (;;) {
                const DWORD w = WaitForSingleObject(op.ov.hEvent, running ? 10 : INFINITE);
                if (w == WAIT_OBJECT_0) break;
                if (w == WAIT_TIMEOUT && !stopped()) continue;
                const DWORD wait_err = w == WAIT_FAILED ? GetLastError() : 0;
                if (!cancel_and_collect(h, op, written)) return abandon(write_op);
                done += written; // what the driver took before the cancel
                if (w == WAIT_FAILED) return failure(wait_err);
                return PortError{PortErrorKind::Other,
                                 std::string(texts::text(texts::Msg::Stopped))};
            }
        }
        if (!GetOverlappedResult(h, &op.ov, &written, FALSE)) return last_failure();
        // Without write time-outs a write completes only when done; no progress means the
        // driver gave up on the data.
        if (written == 0) return failure(ERROR_WRITE_FAULT);
        done += written;
    }
    return {};
}

Result<> Win32Port::flush() {
    if (running) {
        // FlushFileBuffers cannot be interrupted by the flag: wait for the output queue to
        // empty in small steps first, then flush what is left of the last character.
        for (;;) {
            DWORD errors = 0;
            COMSTAT stat{};
            if (!ClearCommError(handle, &errors, &stat)) return last_failure();
            if (stat.cbOutQue == 0) break;
            if (stopped())
                return PortError{PortErrorKind::Other,
                                 std::string(texts::text(texts::Msg::Stopped))};
            Sleep(5);
        }
    }
    if (!FlushFileBuffers(handle)) return last_failure();
    return {};
}

Result<> Win32Port::discard_buffers() {
    if (!PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR)) return last_failure();
    return {};
}

Result<std::unique_ptr<PortBackend>> Win32Port::clone() const {
    auto impl = std::make_unique<Win32Port>();
    impl->path = path;
    impl->timeout_ms = timeout_ms;
    impl->running = running;
    impl->dtr = dtr;
    impl->rts = rts;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle, self, &impl->handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        impl->handle = INVALID_HANDLE_VALUE;
        return last_failure();
    }
    if (!impl->make_events()) return last_failure();
    return std::unique_ptr<PortBackend>(std::move(impl));
}

} // namespace velmora::serial
