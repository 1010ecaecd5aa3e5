// The Telnet side of an RFC 2217 connection, with no OS calls: what the client
// sends to open the connection and set the serial line, and a reader of the
// server's byte stream that hands on the instrument's bytes and keeps what
// the server said of the COM port option. The reader is bounded: a server
// that negotiates without end or floods makes it neither grow nor stall.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network {

struct LineSettings {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  std::uint8_t parity = 1;    // RFC 2217: 1 none
  std::uint8_t stopBits = 1;  // RFC 2217: 1 one stop bit
};

class TelnetStream {
 public:
  // The client's opening: binary both ways, go-ahead suppressed, the COM port
  // option offered.
  static std::string opening();
  // The line's settings through the COM port option, no flow control.
  static std::string settingsRequest(const LineSettings& settings);
  // DTR and RTS off, as a local port is opened; no confirmation is awaited.
  static std::string modemLinesOff();
  // The instrument's bytes for the wire: 0xFF doubled.
  static std::string escape(std::string_view data);

  // Takes bytes as they came from the server; appends the instrument's bytes
  // among them to data.
  void receive(std::string_view bytes, std::string& data);
  // Answers owed to the server's negotiation, to go out before anything else
  // is sent (never more than a few hundred bytes).
  std::string takeReplies();

  // The server agreed to the COM port option (WILL COM-PORT-OPTION), refused it (WONT).
  bool comPortAgreed() const { return comPortAgreed_; }
  bool comPortRefused() const { return comPortRefused_; }
  // The settings the server confirmed, each once it has.
  struct Confirmed {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataBits, parity, stopBits;
  };
  const Confirmed& confirmed() const { return confirmed_; }
  // Every setting of the request confirmed as asked.
  bool confirms(const LineSettings& settings) const;
  // Some setting confirmed otherwise than asked.
  bool contradicts(const LineSettings& settings) const;

 private:
  // Implementation's state: the reader's place in a command or
  // subnegotiation, the options' states, the bounded buffers.
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac, Cr };
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::string sub_;
  bool subOverflow_ = false;
  std::string replies_;
  bool comPortAgreed_ = false, comPortRefused_ = false;
  bool serverBinary_ = false;
  Confirmed confirmed_;
  // Options as each side holds them (RFC 1143's rule: answer a change only).
  std::uint8_t local_[256 / 8] = {}, remote_[256 / 8] = {};
};

}  // namespace network
