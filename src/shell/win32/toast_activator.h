// The program's toast activator: the COM class Windows starts or calls when
// the operator clicks a toast, or one kept in the notification centre. Its
// CLSID is fixed for the program's life: the Start-menu shortcut carries it
// (System.AppUserModel.ToastActivatorCLSID) and the identity's registration
// names it (CustomActivator), so the installer reads it from here.
#pragma once

#include <windows.h>

namespace tessmaren::shell::win32 {

// {F65D87C3-E031-4CA0-905F-2D445023AE86}
inline constexpr const wchar_t* toast_activator_clsid_text =
    L"{F65D87C3-E031-4CA0-905F-2D445023AE86}";
inline constexpr GUID toast_activator_clsid = {
    0xf65d87c3, 0xe031, 0x4ca0, {0x90, 0x5f, 0x2d, 0x44, 0x50, 0x23, 0xae, 0x86}};

}  // namespace tessmaren::shell::win32
