// A stand-in for WebView2Loader.dll, for tests under Wine only (never shipped):
// the two exports the program looks for beside itself. The environment call
// goes on to the stand-in runtime's library named by TESSMAREN_LOADER_RUNTIME,
// so the same stand-in engine runs behind it; each call is appended to the
// file named by TESSMAREN_LOADER_LOG, the test's proof the loader was used.
#include <windows.h>

#include <objbase.h>

#include <cwchar>
#include <string>

namespace {

using CreateInternalFn = HRESULT(WINAPI*)(bool, int, PCWSTR, IUnknown*, IUnknown*);

constexpr const wchar_t* version_text = L"1.0.0.0-loader-standin";

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return {};
  return std::wstring(value, length);
}

// One UTF-8 line; the test reads the file once the program is up.
void log_line(const std::wstring& line) {
  std::wstring path = environment(L"TESSMAREN_LOADER_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\n";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring or_null(PCWSTR text) {
  return text ? std::wstring(text) : std::wstring(L"(null)");
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_executable_folder,
                                                 LPWSTR* version_info) {
  log_line(L"version " + or_null(browser_executable_folder));
  if (version_info == nullptr) return E_POINTER;
  size_t bytes = (wcslen(version_text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  memcpy(copy, version_text, bytes);
  *version_info = copy;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_executable_folder,
                                             PCWSTR user_data_folder, IUnknown* environment_options,
                                             IUnknown* environment_created_handler) {
  log_line(L"create " + or_null(browser_executable_folder) + L" " + or_null(user_data_folder));
  std::wstring library = environment(L"TESSMAREN_LOADER_RUNTIME");
  HMODULE module = library.empty()
                       ? nullptr
                       : LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto create = reinterpret_cast<CreateInternalFn>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return create(true, 0, user_data_folder, environment_options, environment_created_handler);
}
