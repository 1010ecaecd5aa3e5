// The Telnet side of an RFC 2217 connection, with no OS calls: what the client
// sends to open the connection and set the serial line, and a reader of the
// server's byte stream that hands on the instrument's bytes and keeps what
// the server said of the COM port option. The reader is bounded: a server
// that negotiates without end or floods makes it neither grow nor stall.
#pragma once

#include <array>
#include <cstddef>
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

// A stream starts as the client's opening left it: that is sent first, before
// the server's bytes are read.
class TelnetStream {
 public:
  // The most of the answers owed that are kept until taken; a server that
  // negotiates more between two sends loses the rest.
  static constexpr std::size_t kRepliesLimit = 240;
  // The longest subnegotiation that is read; a longer one is skipped whole.
  static constexpr std::size_t kSubnegotiationLimit = 64;

  // The client's opening: binary both ways, go-ahead suppressed, the COM port
  // option offered.
  static std::string opening();
  // The line's settings through the COM port option, no flow control.
  static std::string settingsRequest(const LineSettings& settings);
  // DTR and RTS off, as a local port is opened; no confirmation is awaited.
  static std::string modemLinesOff();
  // The instrument's bytes for the wire: 0xFF doubled.
  static std::string escape(std::string_view data);

  // Takes bytes as they came from the server, cut anywhere; appends the
  // instrument's bytes among them to data.
  void receive(std::string_view bytes, std::string& data);
  // Answers owed to the server's negotiation, to go out before anything else
  // is sent (never more than kRepliesLimit bytes).
  std::string takeReplies();

  // The server agreed to the COM port option (DO or WILL COM-PORT-OPTION), or
  // refused it (DONT).
  bool comPortAgreed() const { return comPortAgreed_; }
  bool comPortRefused() const { return comPortRefused_; }
  // The settings the server confirmed, each once it has.
  struct Confirmed {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataBits, parity, stopBits;
    // The flow control confirmed (1 none, 2 XON/XOFF, 3 hardware); not a
    // setting that confirms or contradicts a request.
    std::optional<std::uint8_t> flowControl;
    bool operator==(const Confirmed&) const = default;
  };
  const Confirmed& confirmed() const { return confirmed_; }
  // Every setting of the request confirmed as asked.
  bool confirms(const LineSettings& settings) const;
  // Some setting confirmed otherwise than asked.
  bool contradicts(const LineSettings& settings) const;

 private:
  // Where the reader is: in data, after an IAC, after a verb (its option
  // next), in a subnegotiation, or after a CR whose NUL is not data.
  enum class State : std::uint8_t { Data, Cr, Iac, Option, Sub, SubIac };
  // An option's state on one side, after RFC 1143. Refusing: we said no and
  // a repeated request is not answered again until the server takes it back.
  enum class Q : std::uint8_t { No, Yes, WantYes, Refusing };
  using Options = std::array<Q, 256>;
  static Options ourOpening();
  static Options theirOpening();

  void command(std::uint8_t verb);
  void keep(std::uint8_t subnegotiationByte);
  void negotiate(std::uint8_t verb, std::uint8_t option);
  void reply(std::uint8_t verb, std::uint8_t option);
  void subnegotiated();

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::array<std::uint8_t, kSubnegotiationLimit> sub_{};
  std::size_t subLength_ = 0;
  bool subOverflow_ = false;
  std::string replies_;
  bool comPortAgreed_ = false, comPortRefused_ = false;
  Confirmed confirmed_;
  Options us_ = ourOpening(), him_ = theirOpening();
};

}  // namespace network
