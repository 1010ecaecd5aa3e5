// The Telnet / RFC 2217 reader against byte streams, among them what a real
// ser2net sent: the instrument's bytes handed on, the answers owed, what the
// server confirmed; each the same however the stream is cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "network/telnet.h"

using network::LineSettings;
using network::TelnetStream;

namespace {

// Bytes written as hex pairs, "ff fb 03".
std::string h(std::string_view hex) {
  // Feeds byte streams to TelnetStream and compares all it produced: the data handed on, the
  // replies owed, whether the COM port option was agreed or refused, and the settings the server
  // confirmed. Each case in kCases runs whole, one byte at a time and cut at every position, so
  // the reader must keep its parse state across receive() calls. The static builders are checked
  // against exact bytes. Two tests feed negotiation loops to show that replies stay bounded and a
  // mirrored exchange ends. h turns space-separated hex pairs into bytes, reading two digits every
  // three characters.
  std::string out;
  // The i + 1 bound stops before a lone final digit, while a last pair with no trailing space is
  // still read.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// What a stream made of the input.
struct Outcome {
  std::string data, replies;
  bool agreed = false, refused = false;
  TelnetStream::Confirmed confirmed;
  bool operator==(const Outcome&) const = default;

  // Each builder returns a changed copy, so a case reads as a chain from an empty Outcome. The
  // defaulted == compares all five members.
  Outcome giving(std::string d) const { return with([&](Outcome& o) { o.data = std::move(d); }); }
  Outcome answering(std::string r) const { return with([&](Outcome& o) { o.replies = std::move(r); }); }
  Outcome agreeing() const { return with([](Outcome& o) { o.agreed = true; }); }
  Outcome refusing() const { return with([](Outcome& o) { o.refused = true; }); }
  Outcome confirming(TelnetStream::Confirmed c) const { return with([&](Outcome& o) { o.confirmed = c; }); }
  template <typename F>
  Outcome with(F change) const {
    Outcome o = *this;
    change(o);
    return o;
  }
};

std::string hexOf(std::string_view bytes) {
  // Each byte is printed in h()'s own format, two lowercase digits and a space, so a failing value
  // can be pasted back as a case. pair holds the two digits, the space and the terminator.
  std::string out;
  char pair[4];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x ", b);
    out += pair;
  }
  return out;
}

template <typename T>
std::string maybe(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "-";
}

// gtest finds PrintTo through argument lookup to show a failing Outcome; a setting never confirmed
// prints as -.
void PrintTo(const Outcome& o, std::ostream* os) {
  const auto& c = o.confirmed;
  *os << "{data [" << hexOf(o.data) << "] replies [" << hexOf(o.replies) << "] agreed " << o.agreed << " refused "
      << o.refused << " confirmed " << maybe(c.baud) << ' ' << maybe(c.dataBits) << ' ' << maybe(c.parity) << ' '
      << maybe(c.stopBits) << " flow " << maybe(c.flowControl) << '}';
}

Outcome outcomeOf(TelnetStream& stream, std::string data) {
  // takeReplies() hands over the owed replies and leaves none behind, as the later empty
  // takeReplies() in the storm test shows.
  return {std::move(data), stream.takeReplies(), stream.comPortAgreed(), stream.comPortRefused(), stream.confirmed()};
}

// The input in pieces of the given size.
Outcome fed(std::string_view input, std::size_t piece = std::string_view::npos) {
  TelnetStream stream;
  std::string data;
  // With the default npos the loop runs once over the whole input, and substr shortens the last
  // piece to what remains. An empty input makes no receive() call at all.
  for (std::size_t at = 0; at < input.size(); at += piece) stream.receive(input.substr(at, piece), data);
  return outcomeOf(stream, std::move(data));
}

Outcome fedInTwo(std::string_view input, std::size_t cut) {
  TelnetStream stream;
  std::string data;
  // A single cut at each position reaches splits inside a command, inside a subnegotiation and
  // between the halves of a doubled 0xFF.
  stream.receive(input.substr(0, cut), data);
  stream.receive(input.substr(cut), data);
  return outcomeOf(stream, std::move(data));
}

// As Debian's ser2net 4.3 sent them, in front of a pseudo-terminal, to a client
// that sent opening(), then settingsRequest(9600 8N1), modemLinesOff() and
// DONT ECHO; then the instrument sent "A\xffB\r\0\r\n".
const std::string kSer2netGreeting = h("ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c");
const std::string kSer2netAfterOpening = h("ff fd 03 ff fa 2c 6b 00 ff f0");
// One confirmation each for baud, data size, parity, stop size and control, expected below as
// 9600, 8, 1, 1 and flow 1.
const std::string kSer2netConfirmations =
    h("ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 01 ff f0 ff fa 2c 68 01 ff f0 "
      "ff fa 2c 69 01 ff f0");
// The doubled 0xFF arrives as one 0xFF, and the NUL after CR survives because the greeting agrees
// binary mode.
const std::string kSer2netData = h("41 ff ff 42 0d 00 0d 0a");

const std::string kWillBinary = h("ff fb 00"), kWontBinary = h("ff fc 00");
const std::string kDontEcho = h("ff fe 01");

TelnetStream::Confirmed settings(std::uint32_t baud, std::uint8_t data, std::uint8_t parity, std::uint8_t stop,
                                 std::optional<std::uint8_t> flow = std::nullopt) {
  TelnetStream::Confirmed c;
  c.baud = baud;
  c.dataBits = data;
  c.parity = parity;
  c.stopBits = stop;
  c.flowControl = flow;
  return c;
}

TelnetStream::Confirmed baudOnly(std::uint32_t baud) {
  TelnetStream::Confirmed c;
  c.baud = baud;
  return c;
}

struct Case {
  const char* what;
  std::string input;
  Outcome expected;
};

// Each expected Outcome starts empty and names only what the case changes. The rules shown are
// that a data 0xFF is doubled, that each unwanted option is refused once per change, and that what
// the opening asked for is agreed without a reply.
const Case kCases[] = {
    {"ser2net's greeting: ECHO refused, the rest agreed or answers to the opening",
     kSer2netGreeting, Outcome{}.answering(kDontEcho).agreeing()},
    {"ser2net's whole session: confirmations, then data in binary mode (its NUL kept)",
     kSer2netGreeting + kSer2netAfterOpening + kSer2netConfirmations + kSer2netData,
     Outcome{}
         .giving("A\xff" "B\r" + std::string(1, '\0') + "\r\n")
         .answering(kDontEcho)
         .agreeing()
         .confirming(settings(9600, 8, 1, 1, 1))},
    {"data 0xFF arrives doubled", "a" + h("ff ff") + "b" + h("ff ff ff ff"), Outcome{}.giving("a\xff" "b\xff\xff")},
    {"outside binary mode CR NUL is CR", "a\r" + std::string(1, '\0') + "b\r\nc\r\r" + std::string(1, '\0') + "d",
     Outcome{}.giving("a\rb\r\nc\r\rd")},
    {"in binary mode every byte is data", kWillBinary + "a\r" + std::string(1, '\0') + "b",
     Outcome{}.giving("a\r" + std::string(1, '\0') + "b")},
    {"binary mode withdrawn: answered, and CR NUL is CR again",
     kWillBinary + "\r" + std::string(1, '\0') + kWontBinary + "\r" + std::string(1, '\0'),
     Outcome{}.giving("\r" + std::string(1, '\0') + "\r").answering(h("ff fe 00"))},
    {"commands carry no data",
     "a" + h("ff f1") + "b" + h("ff f2 ff f9 ff f6 ff f3 ff f4 ff f0 ff ef ff 00") + "c", Outcome{}.giving("abc")},
    {"other options refused, each once however often asked",
     h("ff fb 01 ff fb 01 ff fd 01 ff fd 01 ff fb 18 ff fb 18 ff fd 18 ff fd 1f"),
     Outcome{}.answering(h("ff fe 01 ff fc 01 ff fe 18 ff fc 18 ff fc 1f"))},
    {"a refused option asked for again after it was taken back is refused again",
     h("ff fb 18 ff fc 18 ff fb 18"), Outcome{}.answering(h("ff fe 18 ff fe 18"))},
    {"what the opening asked for, agreed, is not answered", h("ff fd 00 ff fd 00 ff fb 03 ff fb 03 ff fd 03"), {}},
    {"switching off what is off is not answered", h("ff fc 18 ff fe 18 ff fc 01 ff fe 2c ff fe 2c"),
     Outcome{}.refusing()},
    {"the server offering the COM port option", h("ff fb 2c"), Outcome{}.answering(h("ff fd 2c")).agreeing()},
    {"the server refusing the COM port option", h("ff fe 2c"), Outcome{}.refusing()},
    {"the COM port option withdrawn after it was agreed", h("ff fd 2c ff fe 2c"),
     Outcome{}.answering(h("ff fc 2c")).refusing()},
    {"the COM port option agreed after a refusal", h("ff fe 2c ff fb 2c"), Outcome{}.answering(h("ff fd 2c")).agreeing()},
    {"other settings confirmed",
     h("ff fa 2c 65 00 00 4b 00 ff f0 ff fa 2c 66 07 ff f0 ff fa 2c 67 02 ff f0 ff fa 2c 68 02 ff f0"),
     Outcome{}.confirming(settings(19200, 7, 2, 2))},
    {"0xFF inside a confirmation arrives doubled", h("ff fa 2c 65 00 00 ff ff ff ff ff f0"),
     Outcome{}.confirming(baudOnly(0xFFFF))},
    {"the latest confirmation holds", h("ff fa 2c 65 00 00 4b 00 ff f0 ff fa 2c 65 00 00 25 80 ff f0"),
     Outcome{}.confirming(baudOnly(9600))},
    {"confirmations of the wrong length are not confirmations",
     h("ff fa 2c 65 00 25 80 ff f0 ff fa 2c 66 ff f0 ff fa 2c 67 01 01 ff f0 ff fa 2c ff f0 ff fa ff f0"), {}},
    {"the client's own codes are not the server's confirmations",
     h("ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0"), {}},
    {"only flow control is kept of the control answers", h("ff fa 2c 69 09 ff f0 ff fa 2c 69 0c ff f0"), {}},
    {"notifications, flow and purges are consumed",
     "a" + h("ff fa 2c 6a 60 ff f0") + "b" +
         h("ff fa 2c 6b b0 ff f0 ff fa 2c 6c ff f0 ff fa 2c 6d ff f0 ff fa 2c 6e ff ff ff f0 "
           "ff fa 2c 6f 00 ff f0 ff fa 2c 70 03 ff f0") + "c",
     Outcome{}.giving("abc")},
    {"other options' subnegotiations are ignored",
     "a" + h("ff fa 18 01 ff f0") + "b" + h("ff fa 1f 00 50 00 18 ff f0 ff fa 2c 65 00 00 25 80 ff f0"),
     Outcome{}.giving("ab").confirming(baudOnly(9600))},
    {"an overlong subnegotiation is skipped whole",
     "a" + h("ff fa 2c 65") + std::string(40, 'x') + h("ff ff") + std::string(200, 'y') + h("ff f0") + "b",
     Outcome{}.giving("ab")},
    {"an overlong confirmation is none; the next one counts",
     h("ff fa 2c 65 00 00 25 80") + std::string(100, '\0') + h("ff f0 ff fa 2c 66 08 ff f0"),
     Outcome{}.confirming([] {
       // Only the data size remains: the overlong baud confirmation is dropped whole, and the
       // data-size confirmation after it still counts.
       TelnetStream::Confirmed c;
       c.dataBits = 8;
       return c;
     }())},
    {"a subnegotiation cut short by a command: the command holds",
     h("ff fa 2c 65 00 00 ff fb 18") + "x" + h("ff fa 2c 66 08 ff f9") + "y",
     Outcome{}.giving("xy").answering(h("ff fe 18"))},
};

}  // namespace

TEST(TelnetStream, HandsOnDataAnswersAndKeepsConfirmations) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fed(c.input), c.expected);
  }
}

// The server's bytes reach the reader cut wherever the network cut them.
TEST(TelnetStream, SameWhereverTheStreamIsCut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Outcome whole = fed(c.input);
    EXPECT_EQ(fed(c.input, 1), whole) << "one byte at a time";
    // ASSERT ends the case at the first cut that differs, so one fault gives one message rather
    // than one per position.
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
      ASSERT_EQ(fedInTwo(c.input, cut), whole) << "cut at " << cut;
    }
  }
}

TEST(TelnetStream, WhatTheClientSends) {
  // The opening both offers and requests options 00 and 03, and offers 2c, the COM port option the
  // reader's cases negotiate.
  EXPECT_EQ(TelnetStream::opening(), h("ff fb 00 ff fd 00 ff fb 03 ff fd 03 ff fb 2c"));
  // settingsRequest({}) takes LineSettings' defaults, which these bytes carry as 9600, 8, 1, 1 and
  // a control value of 1.
  EXPECT_EQ(TelnetStream::settingsRequest({}),
            h("ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 01 ff f0 ff fa 2c 04 01 ff f0 "
              "ff fa 2c 05 01 ff f0"));
  // 0xFF in a value is doubled, wherever it stands.
  EXPECT_EQ(TelnetStream::settingsRequest({0xFF00FF01, 0xFF, 2, 0xFF}),
            h("ff fa 2c 01 ff ff 00 ff ff 01 ff f0 ff fa 2c 02 ff ff ff f0 ff fa 2c 03 02 ff f0 "
              "ff fa 2c 04 ff ff ff f0 ff fa 2c 05 01 ff f0"));
  EXPECT_EQ(TelnetStream::modemLinesOff(), h("ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0"));
  // escape doubles each 0xFF and leaves CR LF untouched.
  EXPECT_EQ(TelnetStream::escape("a" + h("ff") + "\r\n" + h("ff ff")), "a" + h("ff ff") + "\r\n" + h("ff ff ff ff"));
  EXPECT_EQ(TelnetStream::escape(""), "");
}

// What the client escapes, the reader gives back byte for byte in binary mode.
TEST(TelnetStream, EscapedBytesComeBackAsTheyWere) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Every byte value appears twice, then a doubled 0xFF, CR NUL and a trailing 0xFF, so nothing
  // may change in binary mode.
  all += all + h("ff ff 0d 00 ff");
  const std::string wire = kWillBinary + TelnetStream::escape(all);
  // The whole stream, then pieces of 1, 2 and 7 bytes, put cuts both inside and between escaped
  // pairs.
  for (std::size_t piece : {wire.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(fed(wire, piece).data, all);
  }
}

TEST(TelnetStream, ConfirmsAndContradicts) {
  const LineSettings wanted;  // 9600 8N1
  struct Row {
    const char* what;
    std::string confirmations;
    bool confirms, contradicts;
  };
  const std::string all = h("ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 01 ff f0 "
                            "ff fa 2c 68 01 ff f0");
  // confirms needs baud, data size, parity and stop size all confirmed as wanted. contradicts
  // needs just one confirmed value that differs. A partial set that agrees is therefore neither,
  // and a four-byte baud with an extra 00 reads as 2457600, not 9600.
  const Row rows[] = {
      {"nothing confirmed", "", false, false},
      {"all four as asked", all, true, false},
      {"all but the stop bits", all.substr(0, all.size() - 6), false, false},
      {"the baud rate alone, as asked", all.substr(0, 10), false, false},
      {"another baud rate", h("ff fa 2c 65 00 00 4b 00 ff f0"), false, true},
      {"another data size", h("ff fa 2c 66 07 ff f0"), false, true},
      {"even parity", all + h("ff fa 2c 67 03 ff f0"), false, true},
      {"two stop bits", all + h("ff fa 2c 68 02 ff f0"), false, true},
      {"a baud rate 256 times too high", h("ff fa 2c 65 00 25 80 00 ff f0"), false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TelnetStream stream;
    std::string data;
    stream.receive(r.confirmations, data);
    EXPECT_EQ(stream.confirms(wanted), r.confirms);
    EXPECT_EQ(stream.contradicts(wanted), r.contradicts);
  }
}

// A server that toggles an option without end: each change is answered once,
// what is owed never outgrows its bound, and data between keeps flowing.
TEST(TelnetStream, NegotiationStormStaysBounded) {
  // Each round turns binary on and off, with one data byte between, and offers and asks for two
  // unwanted options.
  const std::string toggle = kWillBinary + "d" + kWontBinary + h("ff fb 18 ff fc 18 ff fd 01 ff fe 01");
  TelnetStream taken, left;
  std::string data, leftData;
  // The first WILL BINARY answers the opening's DO BINARY.
  taken.receive(toggle, data);
  // The first round's WILL BINARY is agreed silently, WONT BINARY is answered DONT, and the two
  // other options are refused.
  EXPECT_EQ(taken.takeReplies(), h("ff fe 00 ff fe 18 ff fc 01"));
  left.receive(toggle, leftData);
  for (int i = 1; i < 10000; ++i) {
    taken.receive(toggle, data);
    // From then on binary was withdrawn, so each WILL BINARY is answered DO again.
    ASSERT_EQ(taken.takeReplies(), h("ff fd 00 ff fe 00 ff fe 18 ff fc 01")) << "round " << i;
    left.receive(toggle, leftData);
  }
  EXPECT_EQ(data, std::string(10000, 'd'));
  EXPECT_EQ(leftData, data);
  // The answers owed are the first that fit, whole; the rest were dropped.
  std::string all = h("ff fe 00 ff fe 18 ff fc 01");
  while (all.size() < TelnetStream::kRepliesLimit) all += h("ff fd 00 ff fe 00 ff fe 18 ff fc 01");
  // Replies are three bytes each and whole ones are kept until kRepliesLimit, so the owed buffer
  // holds the largest multiple of three not above the limit.
  EXPECT_EQ(left.takeReplies(), all.substr(0, TelnetStream::kRepliesLimit / 3 * 3));
  EXPECT_EQ(left.takeReplies(), "");
}

// A server that sends back whatever it receives, as a naive peer using the
// same rules would: the exchange falls silent at once instead of looping.
TEST(TelnetStream, MirroredNegotiationFallsSilent) {
  TelnetStream stream;
  std::string sent = TelnetStream::opening(), data;
  int rounds = 0;
  // Replies become the next input, the way an echoing peer would send them. The ten-round cap
  // makes a looping reader fail the test instead of hanging it.
  while (!sent.empty() && rounds < 10) {
    stream.receive(sent, data);
    sent = stream.takeReplies();
    ++rounds;
  }
  EXPECT_EQ(rounds, 2);  // the server's WILL COM-PORT-OPTION answered with DO, then nothing
  EXPECT_TRUE(stream.comPortAgreed());
  EXPECT_EQ(data, "");
}
