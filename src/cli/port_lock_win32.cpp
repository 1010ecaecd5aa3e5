#include "cli/port_lock.h"

#include <windows.h>

#include "platform/scoped_win32.h"
#include "platform/wide_text.h"
#include "serial/port_names.h"

namespace cli {

// A mutex belongs to the thread that took it: the lock is taken and dropped on
// the port's own thread.
struct PortLock::Held {
  platform::ScopedHandle mutex;
  ~Held() { ReleaseMutex(mutex.get()); }
};

std::string portIdentity(const std::string& port) { return serial::portKey(port); }

PortLock::PortLock(const std::string& port) { take("mmsctl-port-" + serial::portKey(port)); }

PortLock::PortLock(Named, const std::string& key) {
  std::string name = "mmsctl-net-";
  for (const char c : key) name += c == '\\' ? '_' : c;
  take(name);
}

void PortLock::take(const std::string& lockName) {
  // Global, so that mmsctl in another session of this PC is kept out too;
  // where that namespace is closed to us, this session's.
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const std::wstring name = space + platform::widen(lockName);
    platform::ScopedHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) continue;
    // An abandoned mutex is a dead holder's: ours now.
    const DWORD got = WaitForSingleObject(mutex.get(), 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
      held_.reset(new Held{std::move(mutex)});
      return;
    }
    inUse_ = got == WAIT_TIMEOUT;
    return;
  }
}

PortLock::~PortLock() = default;

}  // namespace cli
