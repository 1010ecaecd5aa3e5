/*
 * Puts a serial link or a device server's network link behind the one PortLink interface, by
 * holding the concrete link by value and forwarding each call to it unchanged. makeLink chooses
 * which by whether the target names an endpoint. Only the server link adds behaviour: it
 * reconnects before the working-mode command and exposes itself as network().
 */
#include "cli/port_link.h"

#include "serial/serial_link.h"

namespace cli {

namespace {

// Either kind of link behind the one interface.
template <class Concrete>
class LinkOf : public PortLink {
 public:
  // Forwards whatever makeLink passes straight to the concrete link's constructor.
  template <class... Args>
  explicit LinkOf(Args&&... args) : link_(std::forward<Args>(args)...) {}
  bool reopen() override { return link_.reopen(); }
  bool send(std::string_view bytes) override { return link_.send(bytes); }
  std::optional<std::string> awaitFrame() override { return link_.awaitFrame(); }
  bool goOn() override { return link_.goOn(); }
  bool openLost() override { return link_.openLost(); }
  bool heardNothing() override { return link_.heardNothing(); }
  bool holdForAnswer(bool on) override { return link_.holdForAnswer(on); }
  void close() override { link_.close(); }
  void ignoreInterrupt() override { link_.ignoreInterrupt(); }
  void heedInterrupt() override { link_.heedInterrupt(); }
  platform::Cause failureCause() const override { return link_.failureCause(); }
  const std::string& failureText() const override { return link_.failureText(); }

 protected:
  Concrete link_;
};

class ServerLink : public LinkOf<network::NetworkLink> {
 public:
  using LinkOf::LinkOf;
  // Asks the network link to reconnect when lost, so the working-mode command can still go out; a
  // serial link keeps the empty default.
  void beforeWorking() override { link_.reconnectWhenLost(); }
  void lookedUp(const network::Resolution& addresses) { link_.lookedUp(addresses); }
  const network::NetworkLink* network() const override { return &link_; }
};

}  // namespace

std::unique_ptr<PortLink> makeLink(const PortTarget& target, protocol::TraceSink trace, protocol::Interrupt interrupt) {
  if (target.endpoint) {
    auto link = std::make_unique<ServerLink>(*target.endpoint, std::move(trace), interrupt);
    if (target.resolution) link->lookedUp(*target.resolution);
    return link;
  }
  return std::make_unique<LinkOf<serial::SerialLink>>(target.device, std::move(trace), interrupt);
}

}  // namespace cli
