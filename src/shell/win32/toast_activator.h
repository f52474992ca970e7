// The program's toast activator: the COM class Windows starts or calls when
// the operator clicks a toast, in its popup or in the notification centre.
// Windows keeps a toast there after its popup only for an identity whose
// shortcut carries the class (System.AppUserModel.ToastActivatorCLSID) and
// whose registration names it (CustomActivator). Its CLSID is fixed for the
// program's life; the installer reads it from here.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <functional>
#include <memory>

#include "shell/core/result.h"

namespace tessmaren::shell::win32 {

// {F65D87C3-E031-4CA0-905F-2D445023AE86}
inline constexpr const wchar_t* toast_activator_clsid_text =
    L"{F65D87C3-E031-4CA0-905F-2D445023AE86}";
inline constexpr GUID toast_activator_clsid = {
    0xf65d87c3, 0xe031, 0x4ca0, {0x90, 0x5f, 0x2d, 0x44, 0x50, 0x23, 0xae, 0x86}};

// What the operator entered into a toast's inputs (none in the program's).
struct NotificationUserInputData {
  LPCWSTR key;
  LPCWSTR value;
};

// INotificationActivationCallback, as Windows calls it on the class's object.
struct INotificationActivationCallback : IUnknown {
  static constexpr IID iid = {
      0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_user_model_id, LPCWSTR invoked_args,
                                             const NotificationUserInputData* data,
                                             ULONG count) = 0;
};

// The class object, registered for other processes (Windows' notification
// platform) from the calling thread's apartment until this goes. Each
// activation calls `activated` on the thread COM calls in on.
class ToastActivatorRegistration {
 public:
  static Result<std::unique_ptr<ToastActivatorRegistration>> register_class(
      std::function<void()> activated);
  ~ToastActivatorRegistration();
  ToastActivatorRegistration(const ToastActivatorRegistration&) = delete;
  ToastActivatorRegistration& operator=(const ToastActivatorRegistration&) = delete;

 private:
  explicit ToastActivatorRegistration(DWORD cookie) : cookie_(cookie) {}
  DWORD cookie_;
};

}  // namespace tessmaren::shell::win32
