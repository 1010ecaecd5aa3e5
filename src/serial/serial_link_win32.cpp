#include "serial/serial_link.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/wire.h"
#include "protocol/quiet_gap_frame.h"
#include "serial/port_names.h"
#include "serial/serial_port.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlice = std::chrono::milliseconds(10);  // how soon a wait notices an interrupt

platform::Cause causeOf(serial::PortError error) {
  switch (error) {
    case serial::PortError::NoSuchPort: return platform::Cause::NotFound;
    case serial::PortError::PortBusy: return platform::Cause::InUse;
    case serial::PortError::DeviceGone: return platform::Cause::Gone;
    default: return platform::Cause::Other;
  }
}

const char* describeFailure(serial::PortError error) {
  switch (error) {
    case serial::PortError::NoSuchPort: return "no such port";
    case serial::PortError::PortBusy: return "the port is in use";
    case serial::PortError::DeviceGone: return "the device has gone";
    case serial::PortError::TimedOut: return "the port did not answer in time";
    default: return "the port cannot be used";
  }
}

// What the reader thread hands bytes to. The sink owns it with the link: a
// reader left to end after a close that timed out may still call the sink
// after the link has gone.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  // Under mutex: bytes the reader has handed over, with the open each came from.
  std::string bytes;
  std::vector<std::uint32_t> generations;
};

}  // namespace

struct SerialLink::Impl {
  std::shared_ptr<Received> received = std::make_shared<Received>();
  serial::SerialPort port;

  // Under received->mutex: the bytes handed over so far, gone from the port's
  // count of bytes not yet taken.
  void drop() {
    for (std::size_t i = 0; i < received->bytes.size(); ++i) port.noteHandedOver();
    received->bytes.clear();
    received->generations.clear();
  }
};

SerialLink::SerialLink(std::string port, protocol::TraceSink trace, protocol::Interrupt interrupt)
    : impl_(std::make_unique<Impl>()), port_(std::move(port)), trace_(std::move(trace)), gate_(interrupt) {
  impl_->port.setByteSink([received = impl_->received](std::uint8_t byte, std::uint32_t generation) {
    {
      std::lock_guard lock(received->mutex);
      received->bytes.push_back(static_cast<char>(byte));
      received->generations.push_back(generation);
    }
    received->arrived.notify_all();
    return true;
  });
  impl_->port.setDeviceName(serial::deviceNameForUserPort(port_));
  impl_->port.setBaudRate(9600);
  impl_->port.setDataBits(8);
  impl_->port.setStopBits(1);
  impl_->port.setParity(0);
  impl_->port.setParityCheck(true);
}

SerialLink::~SerialLink() { close(); }

void SerialLink::close() { impl_->port.closePort(); }

bool SerialLink::goOn() { return gate_.goOn(); }

bool SerialLink::reopen() {
  const bool closed = impl_->port.closePort();
  if (everOpened_) {
    const auto until = Clock::now() + protocol::kReopenPause;
    while (Clock::now() < until) {
      if (!goOn()) return false;
      std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - Clock::now()));
    }
  }
  if (!closed || !impl_->port.openPort()) {
    failureText_ = describeFailure(impl_->port.lastError());
    failureCause_ = causeOf(impl_->port.lastError());
    return false;
  }
  {
    std::lock_guard lock(impl_->received->mutex);
    impl_->drop();
  }
  everOpened_ = true;
  failureText_.clear();
  return true;
}

bool SerialLink::send(std::string_view bytes) {
  {
    std::lock_guard lock(impl_->received->mutex);
    impl_->drop();  // unread input is no answer to this command
  }
  if (impl_->port.sendData(bytes)) {
    // Traced once on the line, not before: a stalled write is no command sent.
    if (trace_) trace_('>', bytes);
    return true;
  }
  failureText_ = describeFailure(impl_->port.lastError());
  failureCause_ = causeOf(impl_->port.lastError());
  return false;
}

std::optional<std::string> SerialLink::awaitFrame() {
  lost_ = false;
  heard_ = false;
  protocol::ReplyWait reply(Clock::now());
  protocol::HeardBytes heard(trace_);
  Received& received = *impl_->received;
  std::unique_lock lock(received.mutex);
  for (;;) {
    if (!received.bytes.empty()) {
      // A reader of an earlier open, left to end after a close that timed
      // out, may still hand bytes over: they answer nothing of this one.
      std::string bytes;
      for (std::size_t i = 0; i < received.bytes.size(); ++i)
        if (impl_->port.isCurrent(received.generations[i])) bytes.push_back(received.bytes[i]);
      impl_->drop();
      if (bytes.empty()) continue;
      heard_ = true;
      heard.add(bytes);
      reply.add(bytes, Clock::now());
      continue;
    }
    const auto now = Clock::now();
    auto result = reply.look(now);
    if (result.ended) return std::move(result.frame);
    if (!goOn()) return std::nullopt;
    if (impl_->port.readerEnded()) {
      failureText_ = describeFailure(serial::PortError::DeviceGone);
      failureCause_ = platform::Cause::Gone;
      impl_->port.closePort();
      lost_ = true;
      return std::nullopt;
    }
    received.arrived.wait_until(lock, std::min(reply.wakeAt(), now + kSlice));
  }
}

}  // namespace serial
