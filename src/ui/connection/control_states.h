// Connection state shared by the connect, read, write and send operations, and
// the states of their six action buttons.
#pragma once

namespace connection {

// 1 from the moment a connect starts until a failure, a disconnect or a reset.
// Window thread only.
extern int connected;

void disableActionButtons();
// Does nothing while a KeepButtonsDisabled lives.
void enableActionButtons();

// A read, write or send that has to connect first holds the buttons disabled
// through that connect: the connect's success is not the end of the operation.
class KeepButtonsDisabled {
 public:
  KeepButtonsDisabled();
  ~KeepButtonsDisabled();
  KeepButtonsDisabled(const KeepButtonsDisabled&) = delete;
  KeepButtonsDisabled& operator=(const KeepButtonsDisabled&) = delete;
};
// Closes the port and returns the connect button to idle; the other buttons
// keep the state of the operation still running.
void dropConnection();
// The full fall-back after a failed operation: idle in every respect, the
// buttons enabled even while held.
void resetSession();

}  // namespace connection
