// A simulated instrument's record read back for a failed cycle or round: what
// went over the line and when, and the replies it cut short. The simulator
// paces a reply byte by byte; starved of the processor for 80 ms in the middle
// of one, it has made the quiet gap that ends a reply, the client closes the
// port, and the rest of the reply is never sent. That is the machine's load,
// not the client's fault, and the record shows it: a reply without its line
// end, followed by the close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "figure.h"
#include "instrument_sim.h"

namespace bench {

inline int repliesCutShort(const std::vector<sim::Event>& events) {
  int cut = 0;
  char last = 0;
  for (const auto& e : events) {
    if (e.kind == sim::Event::Kind::Sent && !e.bytes.empty()) last = e.bytes.back();
    if (e.kind == sim::Event::Kind::Closed && last && last != '\n') ++cut;
    if (e.kind != sim::Event::Kind::Sent) last = 0;
  }
  return cut;
}

// Opens, closes, commands and replies, in ms from startNs.
inline std::string timeline(const std::vector<sim::Event>& events, std::int64_t startNs) {
  std::string out, reply;
  double sentFrom = 0, sentTo = 0;
  for (const auto& e : events) {
    const double at = static_cast<double>(e.tNs - startNs) / 1e6;
    if (e.kind == sim::Event::Kind::Sent) {
      if (reply.empty()) sentFrom = at;
      sentTo = at;
      reply += e.bytes;
      continue;
    }
    if (!reply.empty()) {
      const bool cut = e.kind == sim::Event::Kind::Closed && reply.back() != '\n';
      out +=
          format(" | replied %zu bytes %.0f-%.0f%s", reply.size(), sentFrom, sentTo, cut ? " CUT SHORT" : "");
      reply.clear();
    }
    if (e.kind == sim::Event::Kind::Opened) out += format(" | open %.0f", at);
    if (e.kind == sim::Event::Kind::Closed) out += format(" | close %.0f", at);
    if (e.kind == sim::Event::Kind::Received)
      out += format(" | got %.24s %.0f", e.bytes.substr(0, e.bytes.find('\r')).c_str(), at);
  }
  if (!reply.empty()) out += format(" | replied %zu bytes %.0f-%.0f", reply.size(), sentFrom, sentTo);
  return out.empty() ? " (nothing)" : out;
}

}  // namespace bench
