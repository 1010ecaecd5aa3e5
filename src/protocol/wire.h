// What both clients do on the line, so that the window and mmsctl cannot
// drift apart: the port is closed for a pause before every command, a reply is
// a frame that a quiet gap closes and that keeps its first bytes, and a reply
// must close within the wait.
#pragma once

#include <chrono>
#include <cstddef>

namespace protocol {

inline constexpr std::chrono::milliseconds kReopenPause{200};
inline constexpr std::chrono::milliseconds kQuietGap{80};
inline constexpr std::size_t kFrameLimit = 250;  // bytes kept; later ones only keep the frame open
inline constexpr std::chrono::milliseconds kReplyWait{2000};

}  // namespace protocol
