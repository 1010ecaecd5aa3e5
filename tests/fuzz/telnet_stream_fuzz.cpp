// The server's side of an rfc2217:// connection, read by the Telnet layer:
// whatever a server sends, the reader hands on no more than it got, owes only
// well-formed answers within their bound, reads the same however the stream
// is cut, and gives back byte for byte what the client's escape made of data.
//
// Input: a first byte that picks where the stream is cut, then the stream.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "network/telnet.h"

namespace {

using network::LineSettings;
using network::TelnetStream;

struct Read {
  std::string data, replies;
  bool agreed, refused;
  TelnetStream::Confirmed confirmed;
  bool operator==(const Read&) const = default;
};

// Pieces of 1 to longest bytes, their sizes drawn from the seed.
Read readInPieces(std::string_view stream, std::uint32_t seed, std::size_t longest = 16) {
  TelnetStream reader;
  std::string data;
  for (std::size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = 1 + (seed >> 16) % longest;
    const std::string_view bytes = stream.substr(at, piece);
    const std::size_t before = data.size();
    reader.receive(bytes, data);
    FUZZ_CHECK(data.size() - before <= bytes.size(), "no more data out than bytes in");
    at += bytes.size();
  }
  return {data, reader.takeReplies(), reader.comPortAgreed(), reader.comPortRefused(), reader.confirmed()};
}

void checkReplies(std::string_view replies) {
  FUZZ_CHECK(replies.size() <= TelnetStream::kRepliesLimit, "the answers owed stay within their bound");
  FUZZ_CHECK(replies.size() % 3 == 0, "answers are whole IAC verb option triples");
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto iac = static_cast<std::uint8_t>(replies[i]), verb = static_cast<std::uint8_t>(replies[i + 1]),
               option = static_cast<std::uint8_t>(replies[i + 2]);
    FUZZ_CHECK(iac == 255 && verb >= 251 && verb <= 254, "an answer is IAC WILL, WONT, DO or DONT");
    if (verb == 251 || verb == 253)
      FUZZ_CHECK(option == 0 || option == 3 || option == 44, "only binary, SGA and the COM port are agreed to");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t seed = bytes[0];
  const std::string_view stream = fuzz::asText(bytes + 1, size - 1);

  TelnetStream whole;
  std::string data;
  whole.receive(stream, data);
  FUZZ_CHECK(data.size() <= stream.size(), "no more data out than bytes in");
  const Read read{data, whole.takeReplies(), whole.comPortAgreed(), whole.comPortRefused(), whole.confirmed()};
  checkReplies(read.replies);
  FUZZ_CHECK(!(read.agreed && read.refused), "the COM port option is not agreed and refused at once");
  const LineSettings asked;
  FUZZ_CHECK(!(whole.confirms(asked) && whole.contradicts(asked)), "a confirmation does not contradict itself");

  FUZZ_CHECK(readInPieces(stream, seed) == read, "the stream reads the same cut anywhere");
  FUZZ_CHECK(readInPieces(stream, seed, 1) == read, "the stream reads the same a byte at a time");

  // The same bytes as the instrument's data, escaped as the client escapes,
  // in binary mode: exactly those bytes come out, and nothing is owed.
  const std::string escaped = std::string("\xff\xfb\x00", 3) + TelnetStream::escape(stream);
  const Read echoed = readInPieces(escaped, seed);
  FUZZ_CHECK(echoed.data == stream, "escaped data in binary mode reads back as it was");
  FUZZ_CHECK(echoed.replies.empty(), "plain data owes no answer");
  return 0;
}
