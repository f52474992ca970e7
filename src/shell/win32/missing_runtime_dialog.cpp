#include "shell/win32/missing_runtime_dialog.h"

#include <shellapi.h>

namespace tessmaren::shell::win32 {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  return S_OK;
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Version 6 of the common controls (selected by the program's manifest) has
// the task dialog; without it the same text goes into a message box.
TaskDialogIndirectFn find_task_dialog() {
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace

std::wstring missing_runtime_text() {
  std::wstring url = webview2_download_url;
  return L"Could not find the WebView2 Runtime.\n\n"
         L"Make sure it is installed or download it from <a href=\"" +
         url + L"\">" + url +
         L"</a>\n\n"
         L"You may have it installed on another user account, but it is not available for this "
         L"one.";
}

TASKDIALOGCONFIG missing_runtime_dialog_config(const std::wstring& text) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = on_dialog_event;
  return config;
}

void show_missing_runtime_dialog() {
  std::wstring text = missing_runtime_text();
  if (TaskDialogIndirectFn task_dialog = find_task_dialog()) {
    TASKDIALOGCONFIG config = missing_runtime_dialog_config(text);
    if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
  }
  std::wstring plain =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " +
      std::wstring(webview2_download_url) +
      L"\n\nYou may have it installed on another user account, but it is not available for "
      L"this one.";
  MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
}

}  // namespace tessmaren::shell::win32
