#include "serial/port_discovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace serial {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A USB adapter's manufacturer and product, from the USB device above the tty.
std::string usbDescription(const fs::path& device) {
  std::error_code ec;
  fs::path at = fs::canonical(device, ec);
  for (int up = 0; up < 4 && !ec && !at.empty(); ++up, at = at.parent_path()) {
    if (fs::exists(at / "product", ec)) {
      const std::string maker = firstLine(at / "manufacturer"), product = firstLine(at / "product");
      return maker.empty() ? product : maker + " " + product;
    }
  }
  return {};
}

}  // namespace

std::vector<PortInfo> listPorts() {
  std::map<std::string, PortInfo> found;  // by device path, sorted
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const fs::path device = entry.path() / "device";
    if (!fs::exists(device, ec)) continue;  // virtual terminals and pseudo-terminals
    // The 8250 driver registers ports that may have no hardware behind them.
    const std::string driver = fs::canonical(device / "driver", ec).filename().string();
    if (ec) ec.clear();
    if (driver == "serial8250") continue;
    const std::string path = "/dev/" + entry.path().filename().string();
    found[path] = {path, usbDescription(device)};
  }
  // Names that stay the same whichever socket the adapter is in.
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
    const std::string target = fs::canonical(entry.path(), ec).string();
    if (ec) {
      ec.clear();
      continue;
    }
    PortInfo& info = found[target];
    info.port = target;
    if (info.description.empty()) info.description = entry.path().filename().string();
  }
  std::vector<PortInfo> out;
  for (auto& [path, info] : found) out.push_back(std::move(info));
  return out;
}

}  // namespace serial
