/*
 * The Winsock side of the resolver's per-OS hooks. A Winsock error code is turned into the
 * system's message text. Winsock is started exactly once per process, and that start's result is
 * given to every later caller. A getaddrinfo status is classed as NotFound or Other. startSockets
 * has to succeed before any socket or lookup call.
 */
#include <winsock2.h>

#include <cwctype>
#include <mutex>
#include <string>

#include "network/resolve_system.h"
#include "platform/scoped_win32.h"
#include "platform/wide_text.h"

namespace network::detail {

// The system's words for a Winsock error (gai_strerror's buffer is shared
// between threads).
std::string systemWords(int error) {
  wchar_t* words = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
  // words.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  const platform::ScopedLocal owner(words);
  // Without a message the text is "error " and the code in decimal; trailing spaces, line breaks
  // and periods are then trimmed.
  std::wstring text = length ? std::wstring(words, length) : L"error " + std::to_wstring(error);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  return platform::narrow(text);
}

// Started once for the process and left running to its end.
bool startSockets(std::string& why) {
  static std::once_flag once;
  static int status = 0;
  std::call_once(once, [] {
    WSADATA data;
    status = WSAStartup(MAKEWORD(2, 2), &data);
  });
  // A failed start is reported again to every caller, with its words each time.
  if (status != 0) why = systemWords(status);
  return status == 0;
}

Resolution lookUpFailure(int status) {
  Resolution resolution;
  resolution.error = status == WSAHOST_NOT_FOUND || status == WSANO_DATA ? ResolveError::NotFound : ResolveError::Other;
  resolution.why = systemWords(status);
  return resolution;
}

}  // namespace network::detail
