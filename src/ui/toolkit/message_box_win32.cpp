#include <windows.h>

#include <string>

#include "platform/wide_text.h"
#include "ui/texts/texts.h"
#include "ui/toolkit/toolkit.h"

namespace toolkit {

void messageBox(std::string_view text) {
  if (!mainWindowExists()) return;  // nobody is left to read it
  const std::wstring title = platform::widen(texts::kMessageBoxTitle);
  MessageBoxW(nullptr, platform::widen(text).c_str(), title.c_str(), MB_OK | MB_TASKMODAL);
}

}  // namespace toolkit
