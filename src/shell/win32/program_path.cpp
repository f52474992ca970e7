#include "shell/win32/program_path.h"

#include <windows.h>

namespace tessmaren::shell::win32 {

std::optional<std::wstring> program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Cut off: the buffer was too small.
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace tessmaren::shell::win32
