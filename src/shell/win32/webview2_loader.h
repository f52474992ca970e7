// WebView2Loader.dll, loaded at run time from the program's own folder (or
// the system's), and the check that a WebView2 runtime is installed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "shell/core/result.h"
#include "shell/win32/webview2_api.h"

namespace tessmaren::shell::win32 {

class WebView2Loader {
 public:
  // The loader, when it can be loaded, has both exports and finds a runtime;
  // otherwise the reason.
  static Result<WebView2Loader> find();
  // A loader over an environment function of the caller's, with no runtime
  // looked for (a stand-in engine, in the tests).
  explicit WebView2Loader(webview2::CreateEnvironmentWithOptionsFn create) : create_(create) {}

  HRESULT create_environment(
      const std::wstring& user_data_folder,
      webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;
  const std::wstring& runtime_version() const { return version_; }

 private:
  WebView2Loader() = default;
  webview2::CreateEnvironmentWithOptionsFn create_ = nullptr;
  std::wstring version_;
};

}  // namespace tessmaren::shell::win32
