#include <windows.h>

#include "platform/wide_text.h"
#include "ui/toolkit/toolkit.h"

namespace toolkit {

void messageBox(std::string_view text) {
  if (!mainWindowExists()) return;  // nobody is left to read it
  MessageBoxW(nullptr, platform::widen(text).c_str(), L"信息：", MB_OK | MB_TASKMODAL);
}

}  // namespace toolkit
