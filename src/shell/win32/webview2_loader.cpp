#include "shell/win32/webview2_loader.h"

#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

template <class Fn>
Fn export_of(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

Result<WebView2Loader> WebView2Loader::find() {
  // The program's folder first (where the loader is shipped), then the
  // system's; never the current directory.
  HMODULE module =
      LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr)
    return Error{"WebView2Loader.dll cannot be loaded: " + system_error_text(GetLastError())};
  WebView2Loader loader;
  loader.create_ = export_of<webview2::CreateEnvironmentWithOptionsFn>(
      module, "CreateCoreWebView2EnvironmentWithOptions");
  auto version_of = export_of<webview2::GetAvailableBrowserVersionStringFn>(
      module, "GetAvailableCoreWebView2BrowserVersionString");
  if (loader.create_ == nullptr || version_of == nullptr)
    return Error{"WebView2Loader.dll lacks the environment functions"};
  LPWSTR version = nullptr;
  HRESULT hr = version_of(nullptr, &version);
  if (FAILED(hr))
    return Error{"no WebView2 runtime found: " + system_error_text(static_cast<unsigned long>(hr))};
  if (version == nullptr) return Error{"no WebView2 runtime is installed"};
  loader.version_ = version;
  CoTaskMemFree(version);
  return loader;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  return create_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), nullptr,
                 handler);
}

}  // namespace tessmaren::shell::win32
