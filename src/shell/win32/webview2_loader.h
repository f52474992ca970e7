// Where the web view environment comes from: WebView2Loader.dll when it sits
// beside the program, otherwise the installed WebView2 runtime itself, found
// through its client registry keys (per machine, then per user).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.h"
#include "shell/win32/webview2_api.h"

namespace tessmaren::shell::win32 {

// The values of one runtime client key, as read (absent when the key or the
// value is missing or not a string).
struct RuntimeClientKey {
  std::optional<std::wstring> pv;
  std::optional<std::wstring> location;
};

// The base folders the runtime installs under when its key names no
// location: Program Files (x86) for the machine's, the user's local
// application data for the user's. Empty when unknown.
struct RuntimeBaseFolders {
  std::wstring program_files_x86;
  std::wstring local_app_data;
};

enum class Architecture { x86, x64, arm64 };

#if defined(__aarch64__) || defined(_M_ARM64)
inline constexpr Architecture this_architecture = Architecture::arm64;
#elif defined(__x86_64__) || defined(_M_X64)
inline constexpr Architecture this_architecture = Architecture::x64;
#else
inline constexpr Architecture this_architecture = Architecture::x86;
#endif

struct InstalledRuntime {
  std::wstring library;  // the runtime's own library, an absolute path
  std::wstring version;  // the key's pv
  friend bool operator==(const InstalledRuntime&, const InstalledRuntime&) = default;
};

// A pv names an installed runtime unless it is missing, empty or 0.0.0.0.
bool usable_runtime_version(const std::optional<std::wstring>& pv);

// Only an absolute path (a drive's or a share's) is used: a relative one would
// be resolved against the current directory.
bool is_absolute_path(const std::wstring& path);

// <folder>\<version>\EBWebView\<architecture>\EmbeddedBrowserWebView.dll
std::wstring runtime_library_path(const std::wstring& folder, const std::wstring& version,
                                  Architecture architecture);

// The runtimes the keys name, to be tried in this order: the machine's, then
// the user's; a key without a usable pv, or whose folder is unknown or not
// absolute, names none.
std::vector<InstalledRuntime> installed_runtimes(const RuntimeClientKey& machine,
                                                 const RuntimeClientKey& user,
                                                 const RuntimeBaseFolders& bases,
                                                 Architecture architecture);

class WebView2Loader {
 public:
  // The loader beside the program when it loads and has its exports (and
  // then its own answer on the runtime); otherwise the first installed
  // runtime whose library loads and has its export; otherwise the reason.
  static Result<WebView2Loader> find();
  // A loader over an environment function of the caller's, with no runtime
  // looked for (a stand-in engine, in the tests).
  explicit WebView2Loader(webview2::CreateEnvironmentWithOptionsFn create) : create_(create) {}

  // The environment for the given user data folder (an empty one is refused:
  // the engine would pick a folder of its own).
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
      webview2::ICoreWebView2EnvironmentOptions* options = nullptr) const;
  const std::wstring& runtime_version() const { return version_; }

 private:
  WebView2Loader() = default;
  webview2::CreateEnvironmentWithOptionsFn create_ = nullptr;               // the loader's
  webview2::CreateWebViewEnvironmentInternalFn create_internal_ = nullptr;  // the runtime's
  std::wstring version_;
};

}  // namespace tessmaren::shell::win32
