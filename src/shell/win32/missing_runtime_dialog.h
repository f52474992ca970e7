// The dialog shown when the WebView2 runtime (or its loader) cannot be found.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace tessmaren::shell::win32 {

// Where the runtime can be downloaded.
inline constexpr const wchar_t* webview2_download_url =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The dialog's three paragraphs, the download address as a link.
std::wstring missing_runtime_text();

// A task dialog titled "Error" with the error icon, an OK button and no
// parent; a click on the link opens it with the system's default handler.
// The text must outlive the configuration.
TASKDIALOGCONFIG missing_runtime_dialog_config(const std::wstring& text);

// Shows the dialog and returns once it has been dismissed.
void show_missing_runtime_dialog();

}  // namespace tessmaren::shell::win32
