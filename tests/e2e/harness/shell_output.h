// What a shell command prints, for the tools the rig's display is read with
// (ImageMagick, xdotool).
#pragma once

#include <string>

namespace e2e {

// Standard output of `sh -c command`; empty when it could not be run.
std::string shellOutput(const std::string& command);

}  // namespace e2e
