#include "serial/port.hpp"

#include "serial/win32_text.hpp"

#include <windows.h>

namespace velmora::serial {

namespace {

PortError failure(DWORD code) {
    return PortError{PortErrorKind::Other, detail::win32_error_text(code)};
}

PortError last_failure() {
    return failure(GetLastError());
}

// "COM10" and above only open through the device namespace; the prefix works for every port.
std::wstring device_path(const std::string& name) {
    std::wstring wide = detail::widen(name);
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

    // ReadFile returns at once with what is buffered, or waits up to the time-out for the
    // first byte and returns with nothing. Writes wait as long as the driver needs.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(read_timeout.count());
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    return SetCommTimeouts(h, &t) != 0;
}

} // namespace

struct Port::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string name;

    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

Port::Port(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Port::Port(Port&&) noexcept = default;
Port& Port::operator=(Port&&) noexcept = default;
Port::~Port() = default;

const std::string& Port::name() const {
    return impl_->name;
}

Result<Port> Port::open(const std::string& name, const PortSettings& settings,
                        std::chrono::milliseconds read_timeout) {
    if (auto valid = check_settings(settings); !valid) return valid.error();

    auto impl = std::make_unique<Impl>();
    impl->name = name;
    // No sharing: a port that another program holds fails here with "access denied".
    impl->handle = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (impl->handle == INVALID_HANDLE_VALUE) return last_failure();
    if (!configure(impl->handle, settings, read_timeout)) return last_failure();
    return Port(std::move(impl));
}

Result<std::size_t> Port::read(std::span<uint8_t> buffer) {
    DWORD got = 0;
    DWORD want = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    if (!ReadFile(impl_->handle, buffer.data(), want, &got, nullptr)) return last_failure();
    if (got == 0) return PortError{PortErrorKind::TimedOut, detail::win32_error_text(WAIT_TIMEOUT)};
    return static_cast<std::size_t>(got);
}

// A synchronous ReadFile cannot be woken; the wake is a no-op and reads wait out their
// time-out, as without one.
ReadWake::ReadWake() = default;
ReadWake::~ReadWake() = default;
void ReadWake::notify() {}
void ReadWake::clear() {}
void ReadWake::drain() {}

Result<std::size_t> Port::read(std::span<uint8_t> buffer, ReadWake&) {
    return read(buffer);
}

// The Win32 driver's write and FlushFileBuffers block as they are; the flag is not consulted.
void Port::stop_waiting_when_cleared(const std::atomic<bool>*) {}

Result<> Port::write_all(std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t left = bytes.size() - done;
        DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(impl_->handle, bytes.data() + done, chunk, &written, nullptr))
            return last_failure();
        // Without write time-outs a write returns only when done; no progress means the
        // driver gave up on the data.
        if (written == 0) return failure(ERROR_WRITE_FAULT);
        done += written;
    }
    return {};
}

Result<> Port::flush() {
    if (!FlushFileBuffers(impl_->handle)) return last_failure();
    return {};
}

Result<> Port::discard_buffers() {
    if (!PurgeComm(impl_->handle, PURGE_RXCLEAR | PURGE_TXCLEAR)) return last_failure();
    return {};
}

Result<Port> Port::clone() const {
    auto impl = std::make_unique<Impl>();
    impl->name = impl_->name;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, impl_->handle, self, &impl->handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        impl->handle = INVALID_HANDLE_VALUE;
        return last_failure();
    }
    return Port(std::move(impl));
}

} // namespace velmora::serial
