#include "network/telnet.h"

#include <cstring>

namespace network {

namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
constexpr char kCr = '\r';

// COM port option commands; the server answers each with its code + 100.
constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kNoFlowControl = 1, kHardwareFlowControl = 3, kDtrOff = 9, kRtsOff = 12;

constexpr bool agreeable(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

void appendEscaped(std::string& out, std::uint8_t byte) {
  out.push_back(static_cast<char>(byte));
  if (byte == kIac) out.push_back(static_cast<char>(kIac));
}

std::string comPortCommand(std::uint8_t command, const std::uint8_t* value, std::size_t length) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                  static_cast<char>(command)};
  for (std::size_t i = 0; i < length; ++i) appendEscaped(out, value[i]);
  out += {static_cast<char>(kIac), static_cast<char>(kSe)};
  return out;
}

std::string comPortCommand(std::uint8_t command, std::uint8_t value) { return comPortCommand(command, &value, 1); }

std::string optionCommand(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

TelnetStream::Options TelnetStream::ourOpening() {
  Options o{};
  o[kBinary] = o[kSuppressGoAhead] = o[kComPort] = Q::WantYes;
  return o;
}

TelnetStream::Options TelnetStream::theirOpening() {
  Options o{};
  o[kBinary] = o[kSuppressGoAhead] = Q::WantYes;
  return o;
}

std::string TelnetStream::opening() {
  return optionCommand(kWill, kBinary) + optionCommand(kDo, kBinary) + optionCommand(kWill, kSuppressGoAhead) +
         optionCommand(kDo, kSuppressGoAhead) + optionCommand(kWill, kComPort);
}

std::string TelnetStream::settingsRequest(const LineSettings& settings) {
  const std::uint8_t baud[4] = {static_cast<std::uint8_t>(settings.baud >> 24),
                                static_cast<std::uint8_t>(settings.baud >> 16),
                                static_cast<std::uint8_t>(settings.baud >> 8), static_cast<std::uint8_t>(settings.baud)};
  return comPortCommand(kSetBaud, baud, sizeof baud) + comPortCommand(kSetDataSize, settings.dataBits) +
         comPortCommand(kSetParity, settings.parity) + comPortCommand(kSetStopSize, settings.stopBits) +
         comPortCommand(kSetControl, kNoFlowControl);
}

std::string TelnetStream::modemLinesOff() {
  return comPortCommand(kSetControl, kDtrOff) + comPortCommand(kSetControl, kRtsOff);
}

std::string TelnetStream::escape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) appendEscaped(out, static_cast<std::uint8_t>(c));
  return out;
}

void TelnetStream::receive(std::string_view bytes, std::string& data) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto b = static_cast<std::uint8_t>(*p);
    switch (state_) {
      case State::Data: {
        // Runs of plain data go out whole: the reader is on the path of every
        // byte the instrument sends.
        const char* stop = static_cast<const char*>(std::memchr(p, kIac, static_cast<std::size_t>(end - p)));
        if (!stop) stop = end;
        const void* cr = him_[kBinary] == Q::Yes ? nullptr : std::memchr(p, kCr, static_cast<std::size_t>(stop - p));
        if (cr) stop = static_cast<const char*>(cr) + 1;
        data.append(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (cr) {
          state_ = State::Cr;
        } else if (p < end) {  // at an IAC
          state_ = State::Iac;
          ++p;
        }
        continue;
      }
      case State::Cr:
        // Outside binary mode a CR on its own travels as CR NUL.
        state_ = State::Data;
        if (b == 0) break;
        continue;
      case State::Iac:
        if (b == kIac) {
          data.push_back(static_cast<char>(kIac));
          state_ = State::Data;
        } else {
          command(b);
        }
        break;
      case State::Option:
        negotiate(verb_, b);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else {
          keep(b);
        }
        break;
      case State::SubIac:
        if (b == kIac) {
          state_ = State::Sub;
          keep(b);
        } else if (b == kSe) {
          if (!subOverflow_) subnegotiated();
          state_ = State::Data;
        } else {
          // A subnegotiation cut short by another command: the command holds.
          command(b);
        }
        break;
    }
    ++p;
  }
}

void TelnetStream::keep(std::uint8_t b) {
  if (subLength_ < sub_.size()) sub_[subLength_++] = b;
  else subOverflow_ = true;
}

void TelnetStream::command(std::uint8_t b) {
  state_ = State::Data;
  if (b >= kWill && b <= kDont) {
    verb_ = b;
    state_ = State::Option;
  } else if (b == kSb) {
    subLength_ = 0;
    subOverflow_ = false;
    state_ = State::Sub;
  }
  // NOP, data mark, break, go ahead, are you there and the like carry nothing
  // for the instrument.
}

void TelnetStream::negotiate(std::uint8_t verb, std::uint8_t option) {
  // The server enabling or disabling on its side (WILL, WONT) is answered
  // with DO or DONT; on ours (DO, DONT) with WILL or WONT. Only a change of
  // state is answered, so that two parties cannot answer each other forever.
  const bool theirs = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  Q& q = theirs ? him_[option] : us_[option];
  const std::uint8_t yes = theirs ? kDo : kWill, no = theirs ? kDont : kWont;
  if (enable) {
    switch (q) {
      case Q::No:
        if (agreeable(option)) {
          q = Q::Yes;
          reply(yes, option);
        } else {
          q = Q::Refusing;
          reply(no, option);
        }
        break;
      case Q::WantYes: q = Q::Yes; break;
      case Q::Yes: case Q::Refusing: break;
    }
  } else {
    if (q == Q::Yes) reply(no, option);
    q = Q::No;
    if (option == kComPort && !theirs) comPortRefused_ = true;
  }
  if (option == kComPort) {
    comPortAgreed_ = us_[kComPort] == Q::Yes || him_[kComPort] == Q::Yes;
    if (comPortAgreed_) comPortRefused_ = false;
  }
}

void TelnetStream::reply(std::uint8_t verb, std::uint8_t option) {
  if (replies_.size() + 3 > kRepliesLimit) return;
  replies_ += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

void TelnetStream::subnegotiated() {
  if (subLength_ < 3 || sub_[0] != kComPort) return;
  const std::uint8_t* value = &sub_[2];
  const std::size_t length = subLength_ - 2;
  switch (sub_[1]) {
    case kServerOffset + kSetBaud:
      if (length == 4)
        confirmed_.baud = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                          std::uint32_t{value[2]} << 8 | value[3];
      break;
    case kServerOffset + kSetDataSize:
      if (length == 1) confirmed_.dataBits = value[0];
      break;
    case kServerOffset + kSetParity:
      if (length == 1) confirmed_.parity = value[0];
      break;
    case kServerOffset + kSetStopSize:
      if (length == 1) confirmed_.stopBits = value[0];
      break;
    case kServerOffset + kSetControl:
      // The same answer confirms modem lines and break; only flow control is kept.
      if (length == 1 && value[0] >= kNoFlowControl && value[0] <= kHardwareFlowControl)
        confirmed_.flowControl = value[0];
      break;
    default:  // line and modem state, flow suspended or resumed, masks, purges
      break;
  }
}

std::string TelnetStream::takeReplies() {
  std::string out = std::move(replies_);
  replies_.clear();
  return out;
}

bool TelnetStream::confirms(const LineSettings& s) const {
  const Confirmed& c = confirmed_;
  return c.baud == s.baud && c.dataBits == s.dataBits && c.parity == s.parity && c.stopBits == s.stopBits;
}

bool TelnetStream::contradicts(const LineSettings& s) const {
  const Confirmed& c = confirmed_;
  return (c.baud && *c.baud != s.baud) || (c.dataBits && *c.dataBits != s.dataBits) ||
         (c.parity && *c.parity != s.parity) || (c.stopBits && *c.stopBits != s.stopBits);
}

}  // namespace network
