#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text.h"

namespace platform {

std::vector<std::string> commandLineArguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; ++i) arguments.push_back(narrow(wide[i]));
  if (wide) LocalFree(wide);
  return arguments;
}

}  // namespace platform
