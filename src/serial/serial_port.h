// The serial port component: owns the PC's port, opens it with the stored line
// settings, sends bytes, and reads on a thread of its own. Every received byte
// goes to the sink (called on the reader thread), tagged with the generation of
// the open it came from, so that bytes of an earlier open can be told apart
// after a close and dropped.
//
// No call waits without bound on the reader or the device: a close or a send
// that does not finish in time fails, and the port then counts as failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "serial/port_settings.h"

namespace serial {

enum class PortError { None, NoSuchPort, PortBusy, DeviceGone, TimedOut, Other };

// What a Win32 error code means for the port.
PortError portErrorFrom(unsigned long code);

class SerialPort {
 public:
  // Returns false when the byte could not be handed on (the window has gone).
  using ByteSink = std::function<bool(std::uint8_t byte, std::uint32_t generation)>;

  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void setByteSink(ByteSink sink);

  // Stored until the next openPort.
  void setDeviceName(std::string name);
  void setBaudRate(int baud);
  void setDataBits(int bits);
  void setStopBits(int stopBits);
  void setParity(int parity);
  void setParityCheck(bool on);

  // False on any failure (lastError says which); the port is then closed.
  bool openPort();
  // False when the reader did not end in time: it is left to end on its own
  // and close the port then.
  bool closePort();
  // Closes the port for good: the window that owned it has gone.
  void retire();
  // Blocks until written, within a bound. A failed or short write ends the open.
  bool sendData(std::string_view bytes);

  // Bytes read but not yet handed to the window thread; the window thread calls
  // noteHandedOver for every byte it takes from the sink, current or stale.
  // Also true for bytes still in the driver, which a starved reader thread has
  // not read yet. Safe from any thread.
  bool bytesWaiting() const;
  void noteHandedOver() { waiting_->fetch_sub(1); }
  // The open's reader has stopped by itself (the device has gone): nothing more
  // will arrive on this open.
  bool readerEnded() const;
  // True for bytes read by the open that is still in force.
  bool isCurrent(std::uint32_t generation) const;
  // Why the last open, close or send failed.
  PortError lastError() const { return lastError_; }

  // One open's handle and events; shared with its reader.
  struct Open;

 private:

  PortSettings settings_;
  ByteSink sink_;
  std::shared_ptr<Open> open_;  // shared with its reader; replaced under handleMutex_
  std::thread reader_;
  std::atomic<std::uint32_t> generation_{0};
  // Reader threads add, the window thread takes away; outlives a reader left to end.
  std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
  mutable std::mutex handleMutex_;  // open_ against its close while another thread asks the driver
  PortError lastError_ = PortError::None;
  bool retired_ = false;
};

}  // namespace serial
