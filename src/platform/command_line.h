// The program's arguments as the user typed them, UTF-8: argv holds them in
// the system's code page, which loses what that page cannot hold.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's own name first, as in argv.
std::vector<std::string> commandLineArguments();

}  // namespace platform
