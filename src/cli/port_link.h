// The link a session runs over, whichever kind the user named: a local serial
// port (a name, a path, usb:SERIAL) or an instrument behind a device server
// (rfc2217://, socket://). The sessions and the station see only this.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "network/endpoint.h"
#include "network/network_link.h"
#include "platform/system_cause.h"
#include "protocol/link_watch.h"
#include "protocol/session.h"

namespace cli {

class PortLink : public protocol::Link {
 public:
  virtual void close() = 0;
  // After an interrupt: let the working-mode command through.
  virtual void ignoreInterrupt() = 0;
  // That command is through: the next waits end on the interrupt again.
  virtual void heedInterrupt() = 0;
  // The working-mode command is owed: a device server's lost connection is
  // made again for it.
  virtual void beforeWorking() {}
  virtual platform::Cause failureCause() const = 0;
  virtual const std::string& failureText() const = 0;
  // A device server's link, for its own failures; none for a local port.
  virtual const network::NetworkLink* network() const { return nullptr; }
};

// What a session opens: a local device, or an endpoint.
struct PortTarget {
  std::string device;                        // a local port: what to open; an endpoint: as named
  std::optional<network::Endpoint> endpoint;
  std::shared_ptr<const network::Resolution> resolution;  // its addresses, looked up already
};

std::unique_ptr<PortLink> makeLink(const PortTarget& target, protocol::TraceSink trace, protocol::Interrupt interrupt);

}  // namespace cli
