#include "shell/win32/save_dialog.h"

#include <algorithm>

#include "shell/core/trust.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

// Room for a long path (the \\?\ form allows 32767 characters).
constexpr std::size_t path_capacity = 32768;

}  // namespace

SaveDialogStart save_dialog_start(std::wstring_view engine_path) {
  SaveDialogStart start;
  std::size_t slash = engine_path.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) start.folder = engine_path.substr(0, slash);
  // The cleaning drops any folder part itself.
  start.name = to_wide(tessmaren::shell::safe_download_name(to_utf8(engine_path)));
  return start;
}

OPENFILENAMEW save_dialog_config(HWND owner, const SaveDialogStart& start,
                                 std::vector<wchar_t>& path) {
  path.assign(path_capacity, L'\0');
  std::copy_n(start.name.begin(), std::min(start.name.size(), path_capacity - 1), path.begin());
  OPENFILENAMEW config{};
  config.lStructSize = sizeof(config);
  config.hwndOwner = owner;
  config.lpstrFile = path.data();
  config.nMaxFile = static_cast<DWORD>(path.size());
  config.lpstrInitialDir = start.folder.empty() ? nullptr : start.folder.c_str();
  // Asks before an existing file is replaced; creates no test file; returns
  // a shortcut as itself rather than the file it points to (which would then
  // be overwritten); leaves the process's current folder alone.
  config.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN |
                 OFN_HIDEREADONLY | OFN_NOTESTFILECREATE | OFN_NODEREFERENCELINKS |
                 OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
  return config;
}

std::optional<std::wstring> ask_where_to_save(HWND owner, std::wstring_view engine_path) {
  SaveDialogStart start = save_dialog_start(engine_path);
  std::vector<wchar_t> path;
  OPENFILENAMEW config = save_dialog_config(owner, start, path);
  if (!GetSaveFileNameW(&config)) return std::nullopt;
  std::wstring chosen(path.data());
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

}  // namespace tessmaren::shell::win32
