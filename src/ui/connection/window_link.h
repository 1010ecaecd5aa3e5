// The window's side of the session: each exchange reopens the port with the
// 200 ms pause, shows the command in the send box, and waits for the reply in
// 20 ms steps, at most 100, with events flowing; the frame receiver shows the
// reply in the receive box.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/session.h"

namespace connection {

enum class Reopen { Opened, Failed, WindowGone };

// The one way the window reopens its port: close, drop the frame begun before,
// pause with events flowing, open.
Reopen reopenPort();

class WindowLink : public protocol::Link {
 public:
  bool reopen() override;
  bool send(std::string_view bytes) override;
  std::optional<std::string> awaitFrame() override;
  bool goOn() override;
};

// An exchange found the port gone at its reopen: the message says so and the
// connection drops; the operation then reports its own failure.
void reportReopenFailure();

}  // namespace connection
