// The standard save dialog a download is offered through: it opens in the
// folder the engine would have used, with the page's suggested name cleaned
// of anything a file name must not carry, and asks before an existing file
// is replaced.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessmaren::shell::win32 {

struct SaveDialogStart {
  std::wstring folder;  // empty: the dialog's own choice
  std::wstring name;
};

// From the path the engine would save to (its download folder and the
// page's suggested name).
SaveDialogStart save_dialog_start(std::wstring_view engine_path);

// The dialog's configuration for GetSaveFileNameW. The file name is written
// into path, which the dialog fills with the chosen path; start and path must
// outlive the configuration.
OPENFILENAMEW save_dialog_config(HWND owner, const SaveDialogStart& start,
                                 std::vector<wchar_t>& path);

// Shows the dialog and returns the path the operator confirmed; nothing when
// the dialog was cancelled. The dialog itself creates no file.
std::optional<std::wstring> ask_where_to_save(HWND owner, std::wstring_view engine_path);

}  // namespace tessmaren::shell::win32
