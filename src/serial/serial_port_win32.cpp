#include "serial/serial_port.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace serial {

namespace {

// Not in every SDK's winerror.h; what opening a mapped socket or a removed
// adapter reports.
constexpr DWORD kErrorNoSuchDevice = 433;

// Beyond these the window thread stops waiting for the reader or the device.
constexpr DWORD kReaderEndBoundMs = 1000;
constexpr DWORD kSendSlackMs = 1000;

}  // namespace

PortError portErrorFrom(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS:
      return PortError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case kErrorNoSuchDevice:
    case ERROR_BAD_UNIT:
      return PortError::NoSuchPort;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return PortError::PortBusy;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
      return PortError::DeviceGone;
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
      return PortError::TimedOut;
    default:
      return PortError::Other;
  }
}

namespace {

bool configure(HANDLE h, const PortSettings& s) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(s.baudRate);
  dcb.ByteSize = static_cast<BYTE>(s.dataBits);
  dcb.Parity = static_cast<BYTE>(clampParity(s.parity));
  dcb.StopBits = static_cast<BYTE>(stopBitsCode(s.stopBits));
  dcb.fBinary = TRUE;
  dcb.fParity = s.parityCheck ? TRUE : FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) return false;
  // The reader waits for one byte at a time with no read time-out (the one way
  // that completes on every driver, pseudo-terminals included); writes get the
  // component's time-out plus the line time of the bytes, so long texts are not cut.
  COMMTIMEOUTS timeouts{};
  timeouts.WriteTotalTimeoutMultiplier = 2;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(s.timeoutMs);
  if (!SetCommTimeouts(h, &timeouts)) return false;
  SetupComm(h, 4096, 4096);
  return true;
}

}  // namespace

// One open of the port, shared by the owner and its reader. A reader that does
// not end in time keeps it, and the port closes when that reader ends.
struct SerialPort::Open {
  // A write that could not be cancelled in time keeps its OVERLAPPED here,
  // declared before the handle so that it goes only after the handle has.
  struct Write {
    platform::ScopedHandle event;
    OVERLAPPED overlapped{};
  };
  std::vector<std::unique_ptr<Write>> abandonedWrites;
  platform::ScopedFile handle;
  platform::ScopedHandle stop;      // tells the reader to cancel its read and end
  platform::ScopedHandle finished;  // set by the reader as it returns
};

namespace {

// The reader thread: one byte at a time, each to the sink. Touches nothing of
// the component but what it was given, so that it may outlive a close.
void readLoop(std::shared_ptr<SerialPort::Open> open, SerialPort::ByteSink sink,
              std::shared_ptr<std::atomic<int>> waiting, std::uint32_t generation) {
  try {
    HANDLE h = open->handle.get();
    platform::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (event) {
      OVERLAPPED ov{};
      ov.hEvent = event.get();
      // The stop first: a wait reports the first of its objects that is set, and
      // a reader behind a stream always has its next byte ready, so with the
      // read first it would never see the stop and the close would time out.
      HANDLE waits[2] = {open->stop.get(), ov.hEvent};
      for (;;) {
        std::uint8_t byte = 0;
        DWORD got = 0;
        ResetEvent(ov.hEvent);
        if (!ReadFile(h, &byte, 1, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) break;  // device gone
        const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0 + 1) {
          CancelIoEx(h, &ov);
          GetOverlappedResult(h, &ov, &got, TRUE);  // the read must be over before ov goes
          break;
        }
        // With no read time-out a read completes only with its byte; a failure or an
        // empty completion (the device has gone) ends this open's reading.
        if (!GetOverlappedResult(h, &ov, &got, FALSE) || got != 1) break;
        waiting->fetch_add(1);
        if (!sink || !sink(byte, generation)) waiting->fetch_sub(1);
      }
    }
  } catch (...) {
    // Ends this open's reading like a failed read; nothing may leave the thread.
  }
  SetEvent(open->finished.get());
}

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { closePort(); }

void SerialPort::setByteSink(ByteSink sink) { sink_ = std::move(sink); }
void SerialPort::setDeviceName(std::string name) { settings_.deviceName = std::move(name); }
void SerialPort::setBaudRate(int baud) { settings_.baudRate = baud; }
void SerialPort::setDataBits(int bits) { settings_.dataBits = bits; }
void SerialPort::setStopBits(int stopBits) { settings_.stopBits = clampStopBits(stopBits); }
void SerialPort::setParity(int parity) { settings_.parity = clampParity(parity); }
void SerialPort::setParityCheck(bool on) { settings_.parityCheck = on; }

bool SerialPort::bytesWaiting() const {
  if (waiting_->load() > 0) return true;
  std::lock_guard lock(handleMutex_);
  if (!open_) return false;
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(open_->handle.get(), &errors, &status) && status.cbInQue > 0;
}

bool SerialPort::readerEnded() const {
  std::lock_guard lock(handleMutex_);
  return open_ && WaitForSingleObject(open_->finished.get(), 0) == WAIT_OBJECT_0;
}

bool SerialPort::isCurrent(std::uint32_t generation) const {
  return open_ != nullptr && generation == generation_.load();
}

void SerialPort::retire() {
  closePort();
  retired_ = true;
}

bool SerialPort::openPort() {
  if (!closePort()) return false;  // the last open's reader still holds the port
  if (retired_) return false;
  auto open = std::make_shared<Open>();
  open->handle.reset(CreateFileW(platform::widen(settings_.deviceName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!open->handle) {
    lastError_ = portErrorFrom(GetLastError());
    return false;
  }
  if (!configure(open->handle.get(), settings_)) {
    lastError_ = portErrorFrom(GetLastError());
    if (lastError_ == PortError::None) lastError_ = PortError::Other;
    return false;
  }
  open->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  open->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!open->stop || !open->finished) {
    lastError_ = portErrorFrom(GetLastError());
    return false;
  }
  PurgeComm(open->handle.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  const std::uint32_t generation = ++generation_;
  try {
    reader_ = std::thread(readLoop, open, sink_, waiting_, generation);
  } catch (const std::system_error&) {
    lastError_ = PortError::Other;
    return false;
  }
  {
    std::lock_guard lock(handleMutex_);
    open_ = std::move(open);
  }
  lastError_ = PortError::None;
  return true;
}

bool SerialPort::closePort() {
  if (!open_) return true;
  // The reader cancels its own read and ends before the handle goes: closing a
  // handle another thread is inside a call on can hang that thread for good.
  SetEvent(open_->stop.get());
  const bool ended = WaitForSingleObject(open_->finished.get(), kReaderEndBoundMs) == WAIT_OBJECT_0;
  if (ended) {
    reader_.join();  // it has returned: the join is immediate
  } else {
    reader_.detach();  // it holds the open, and closes the port when it ends
    lastError_ = PortError::TimedOut;
  }
  {
    std::lock_guard lock(handleMutex_);
    open_.reset();
  }
  ++generation_;  // bytes of this open still queued for the window are now stale
  return ended;
}

bool SerialPort::sendData(std::string_view bytes) {
  if (!open_) return false;
  HANDLE h = open_->handle.get();
  PurgeComm(h, PURGE_RXCLEAR);
  if (bytes.empty()) return true;
  auto write = std::make_unique<Open::Write>();
  write->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!write->event) {
    lastError_ = portErrorFrom(GetLastError());
    return false;
  }
  write->overlapped.hEvent = write->event.get();
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write->overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    const DWORD bound = static_cast<DWORD>(settings_.timeoutMs) + 2 * static_cast<DWORD>(bytes.size()) + kSendSlackMs;
    if (WaitForSingleObject(write->event.get(), bound) == WAIT_OBJECT_0) {
      ok = TRUE;
    } else {
      CancelIoEx(h, &write->overlapped);
      if (WaitForSingleObject(write->event.get(), kReaderEndBoundMs) != WAIT_OBJECT_0)
        open_->abandonedWrites.push_back(std::move(write));  // still pending: it must outlive the handle
      SetLastError(WAIT_TIMEOUT);
    }
  }
  if (ok && write) ok = GetOverlappedResult(h, &write->overlapped, &written, FALSE);
  if (ok && written == bytes.size()) return true;
  lastError_ = ok ? PortError::DeviceGone : portErrorFrom(GetLastError());
  // Nothing more can go right on this open: end it now, as a failed read does.
  closePort();
  return false;
}

}  // namespace serial
