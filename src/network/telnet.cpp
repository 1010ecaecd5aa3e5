#include "network/telnet.h"

namespace network {

std::string TelnetStream::opening() { return {}; }
std::string TelnetStream::settingsRequest(const LineSettings&) { return {}; }
std::string TelnetStream::modemLinesOff() { return {}; }
std::string TelnetStream::escape(std::string_view data) { return std::string(data); }
void TelnetStream::receive(std::string_view bytes, std::string& data) { data.append(bytes); }
std::string TelnetStream::takeReplies() { return std::move(replies_); }
bool TelnetStream::confirms(const LineSettings&) const { return false; }
bool TelnetStream::contradicts(const LineSettings&) const { return false; }

}  // namespace network
