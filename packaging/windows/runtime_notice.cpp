// The installer's custom action for a machine without the web view runtime: it
// hands the installer the text of TESSMAREN_RUNTIME_NOTICE as a warning, which the
// installer shows in a message box (full or basic UI) or writes to its log (a
// silent install). wixl has no dialogs of its own, and a warning through the
// installer keeps to the UI level plant IT chose. The installation goes on.
#include <windows.h>

// After windows.h, which they build on.
#include <msi.h>
#include <msiquery.h>

extern "C" __declspec(dllexport) UINT __stdcall RuntimeNotice(MSIHANDLE install) {
  MSIHANDLE record = MsiCreateRecord(1);
  if (record == 0) return ERROR_SUCCESS;
  // Field 0 is the template: the installer puts the property's text in.
  MsiRecordSetStringW(record, 0, L"[TESSMAREN_RUNTIME_NOTICE]");
  MsiProcessMessage(install,
                    static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING),
                    record);
  MsiCloseHandle(record);
  return ERROR_SUCCESS;
}
