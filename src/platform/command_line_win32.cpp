#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace platform {

std::vector<std::string> commandLineArguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  const ScopedLocal owner(wide);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; ++i) arguments.push_back(narrow(wide[i]));
  return arguments;
}

}  // namespace platform
