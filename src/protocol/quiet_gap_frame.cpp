#include "protocol/quiet_gap_frame.h"

namespace protocol {

std::string frameText(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    if (bytes[i] != 0) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

void QuietGapFrame::add(std::string_view bytes, Clock::time_point at) {
  if (bytes.empty()) return;
  open_ = true;
  lastByte_ = at;
  // Bytes beyond the frame's room are dropped but still keep it open.
  bytes_.append(bytes.substr(0, keptBytes(bytes_.size(), bytes.size())));
}

std::string QuietGapFrame::take() {
  std::string frame = frameText(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
  bytes_.clear();
  open_ = false;
  return frame;
}

}  // namespace protocol
