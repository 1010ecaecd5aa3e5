// Owners of Win32 handles: each closes its handle exactly once, when it goes.
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

template <class H, BOOL (*Close)(H), H (*Invalid)()>
class Scoped {
 public:
  Scoped() = default;
  explicit Scoped(H h) : h_(h) {}
  ~Scoped() { reset(); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  Scoped(Scoped&& other) noexcept : h_(std::exchange(other.h_, Invalid())) {}
  Scoped& operator=(Scoped&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, Invalid());
    }
    return *this;
  }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != Invalid(); }
  void reset(H h = Invalid()) {
    if (h_ != Invalid()) Close(h_);
    h_ = h;
  }
  H release() { return std::exchange(h_, Invalid()); }

 private:
  H h_ = Invalid();
};

namespace detail {
inline HANDLE nullHandle() { return nullptr; }
inline HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }
inline HKEY nullKey() { return nullptr; }
inline BOOL closeKey(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }
inline HFONT nullFont() { return nullptr; }
inline BOOL deleteFont(HFONT font) { return DeleteObject(font); }
inline HLOCAL nullLocal() { return nullptr; }
inline BOOL freeLocal(HLOCAL memory) { return LocalFree(memory) == nullptr; }
}  // namespace detail

// Events, threads, timers: null when empty.
using ScopedHandle = Scoped<HANDLE, CloseHandle, detail::nullHandle>;
// CreateFile's result: INVALID_HANDLE_VALUE when empty.
using ScopedFile = Scoped<HANDLE, CloseHandle, detail::invalidHandle>;
using ScopedKey = Scoped<HKEY, detail::closeKey, detail::nullKey>;
using ScopedFont = Scoped<HFONT, detail::deleteFont, detail::nullFont>;
// What the system allocated for the caller (FormatMessage, CommandLineToArgvW).
using ScopedLocal = Scoped<HLOCAL, detail::freeLocal, detail::nullLocal>;

}  // namespace platform
