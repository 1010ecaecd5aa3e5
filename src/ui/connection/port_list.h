// The port list: the PC's serial ports as the registry lists them.
#pragma once

#include <string>

namespace connection {

// Reads the list afresh (each time it drops down, and at window creation) and
// selects the first port; the port in use is left as it was.
void refreshPortList();

// The user picked a port: it is used from the next open on, at once while connected.
void onPortChosen();

// Stores the port of the list's selected item in the serial port component.
void useSelectedPort();

// The port stored last, as the list named it: the one the session uses,
// whatever the list shows now.
const std::string& portInUse();

}  // namespace connection
