// The connect button: connect (reopen and handshake) or disconnect (working
// mode and close), and the connect-first step of the other operations.
#pragma once

#include "protocol/session.h"

namespace connection {

void toggleConnection();
void ensureConnected();
void connectInstrument();
void disconnectInstrument();

// Shows what the session learns as soon as it comes: the version in its box,
// a parameter reply on both pages.
class PagesObserver : public protocol::SessionObserver {
 public:
  void versionReceived(std::string_view version) override;
  void parametersReceived(const protocol::QueryResult& query) override;
};

}  // namespace connection
