#include "serial/quiet_gap_frame.h"

#include "serial/frame_receiver.h"

namespace serial {

void QuietGapFrame::add(std::string_view bytes, Clock::time_point at) {
  if (bytes.empty()) return;
  open_ = true;
  lastByte_ = at;
  // Bytes beyond the frame's room are dropped but still keep it open.
  bytes_.append(bytes.substr(0, keptBytes(bytes_.size(), bytes.size())));
}

std::string QuietGapFrame::take() {
  std::string frame =
      frameText(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
  bytes_.clear();
  open_ = false;
  return frame;
}

}  // namespace serial
