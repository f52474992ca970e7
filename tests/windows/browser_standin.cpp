// A stand-in default browser for the Wine tests: registered in a test prefix
// as the https handler, it appends its command line, as one line of UTF-8, to
// the file TESSMAREN_BROWSER_RECORD names, then stays a few seconds, so that
// the stand-in runtime sees it among the program's children if it was started
// from inside one of the web view's handlers.
#include <windows.h>

#include <string>

#include "shell/win32/text.h"

int wmain() {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TESSMAREN_BROWSER_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  std::string line = tessmaren::shell::win32::to_utf8(GetCommandLineW()) + "\n";
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  Sleep(5000);
  return 0;
}
