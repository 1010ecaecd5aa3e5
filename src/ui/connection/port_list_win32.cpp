#include "ui/connection/port_list.h"

#include "serial/port_names.h"
#include "ui/connection/control_states.h"
#include "ui/connection/window_link.h"
#include "ui/connection/line.h"
#include "ui/texts/texts.h"
#include "ui/form/control_ids.h"
#include "ui/toolkit/toolkit.h"
#include "platform/wide_text.h"

namespace connection {

namespace {
// The list's selection goes back to its first item each time the list drops
// down, while the port stays in use: what was stored is remembered here.
std::string portStored;  // window thread only
}  // namespace

void refreshPortList() {
  const serial::RegistryValues values = line().registry.enumRegistryValues(serial::kSerialCommKey);
  toolkit::setSelection(串口号组合框, -1);
  toolkit::clearItems(串口号组合框);
  if (values.count <= 0) return;
  for (const std::string& data : values.data) {
    const std::string name = serial::portNameFromData(data);
    toolkit::addItem(串口号组合框, name, serial::portNumberFromName(name));
  }
  toolkit::setSelection(串口号组合框, 0);
}

void useSelectedPort() {
  const int selected = toolkit::selection(串口号组合框);
  const std::string name = selected >= 0 ? toolkit::itemText(串口号组合框, selected) : "";
  // No selection opens port 1, as a port number below 1 does.
  line().port.setDeviceName(serial::deviceNameForListedPort(name));
  portStored = name.empty() ? "COM1" : name;
}

const std::string& portInUse() { return portStored; }

void onPortChosen() {
  useSelectedPort();
  if (!connected) return;
  if (reopenPort() == Reopen::Failed) {
    toolkit::messageBox(texts::kMessageBoxTitle, texts::text(texts::TextId::portChangeFailedMessage));
    dropConnection();
  }
}

}  // namespace connection
