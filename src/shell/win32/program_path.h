// Where the running program's own file is.
#pragma once

#include <optional>
#include <string>

namespace tessmaren::shell::win32 {

// The full path of the program's executable; nothing when Windows cannot
// tell (or it is longer than any path Windows takes).
std::optional<std::wstring> program_path();

}  // namespace tessmaren::shell::win32
