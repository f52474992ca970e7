// Toast notifications through Windows.UI.Notifications, with the runtime's
// functions taken from combase.dll when the backend starts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/backend.h"
#include "shell/core/notification_content.h"
#include "shell/win32/winrt_api.h"

namespace tessmaren::shell::win32 {

class ToastSender {
 public:
  // Looks the runtime's functions up; a system without them shows no toasts.
  ToastSender();

  // Builds the toast document for the notification and shows it under its
  // identity. Safe on any thread; the result is S_OK or the first failure.
  HRESULT show(const PreparedNotification& notification) const;

  // The major version of the running Windows (10 on Windows 10 and 11).
  static unsigned windows_major_version();

 private:
  using RoInitializeFn = HRESULT(WINAPI*)(int);
  using RoUninitializeFn = void(WINAPI*)();
  using RoGetActivationFactoryFn = HRESULT(WINAPI*)(winrt::HString, REFIID, void**);
  using RoActivateInstanceFn = HRESULT(WINAPI*)(winrt::HString, winrt::Inspectable**);
  using WindowsCreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, winrt::HString*);
  using WindowsDeleteStringFn = HRESULT(WINAPI*)(winrt::HString);

  class String;
  HRESULT show_on_this_thread(const PreparedNotification& notification) const;

  RoInitializeFn initialize_ = nullptr;
  RoUninitializeFn uninitialize_ = nullptr;
  RoGetActivationFactoryFn get_factory_ = nullptr;
  RoActivateInstanceFn activate_ = nullptr;
  WindowsCreateStringFn create_string_ = nullptr;
  WindowsDeleteStringFn delete_string_ = nullptr;
};

}  // namespace tessmaren::shell::win32
