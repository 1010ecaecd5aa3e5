#include "cli/quiet_gap_frame.h"

#include "serial/frame_receiver.h"

namespace cli {

void QuietGapFrame::add(std::string_view bytes, Clock::time_point at) {
  if (bytes.empty()) return;
  open_ = true;
  lastByte_ = at;
  // Bytes beyond the frame's room are dropped but still keep it open.
  const std::size_t room = kMaxBytes - std::min(bytes_.size(), kMaxBytes);
  bytes_.append(bytes.substr(0, room));
}

std::string QuietGapFrame::take() {
  std::string frame =
      serial::frameText(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
  bytes_.clear();
  open_ = false;
  return frame;
}

}  // namespace cli
