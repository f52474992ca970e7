// Where the web view environment comes from: WebView2Loader.dll when it sits
// beside the program, otherwise the WebView2 runtime itself: a Fixed Version
// folder pinned through the runtime's own overrides (the environment variable,
// then the policy values), then the installed runtime's client registry keys (per
// machine, then per user).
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

// Where a candidate runtime came from, in the order they are tried.
enum class RuntimeSource {
  environment_variable,  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  machine_policy,        // HKLM\<browser_folder_policy_key>, a value named below
  user_policy,           // HKCU\<browser_folder_policy_key>
  machine_client_key,
  user_client_key,
};

// The policy key plant IT pins a Fixed Version runtime with (under HKLM and
// HKCU); each value names a folder, the value's name the program it is for.
inline constexpr const wchar_t* browser_folder_policy_key =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
inline constexpr const wchar_t* browser_folder_variable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// One value under the policy key, as read (absent when missing or not a
// string).
struct PolicyValue {
  std::wstring name;
  std::optional<std::wstring> folder;
};

// The runtime's own overrides of which runtime is used: not settings of this
// program. The policy values of each root in the order the runtime reads their
// names: the program's application user model ID, its executable's file name,
// then * (every program).
struct RuntimePins {
  std::vector<PolicyValue> machine_policy;
  std::vector<PolicyValue> user_policy;
  std::optional<std::wstring> environment_variable;
};

struct RuntimeCandidate {
  std::wstring library;  // the runtime's own library, an absolute path
  // The client key's pv; empty for a pinned folder, whose version is the file
  // version of its msedgewebview2.exe (version_file).
  std::wstring version;
  std::wstring version_file;
  RuntimeSource source = RuntimeSource::user_client_key;
  std::wstring policy_value;  // the policy value's name, for a policy's
  bool pinned() const {
    return source != RuntimeSource::machine_client_key && source != RuntimeSource::user_client_key;
  }
  friend bool operator==(const RuntimeCandidate&, const RuntimeCandidate&) = default;
};

// A pv names an installed runtime unless it is missing, empty or 0.0.0.0.
bool usable_runtime_version(const std::optional<std::wstring>& pv);

// Only an absolute path (a drive's or a share's) is used: a relative one would
// be resolved against the current directory.
bool is_absolute_path(const std::wstring& path);

// <folder>\<version>\EBWebView\<architecture>\EmbeddedBrowserWebView.dll
std::wstring runtime_library_path(const std::wstring& folder, const std::wstring& version,
                                  Architecture architecture);

// A Fixed Version runtime's folder holds msedgewebview2.exe and
// EBWebView\<architecture>\EmbeddedBrowserWebView.dll directly.
std::wstring fixed_runtime_library_path(const std::wstring& folder, Architecture architecture);

// The runtimes to try, in this order: each pinned folder (the machine's policy
// values, the user's, the environment variable), then the installed runtimes
// the client keys name (the machine's, then the user's). An empty or relative
// pin names none; so does a key without a usable pv, or whose folder is
// unknown or not absolute. Whether a folder holds a runtime is seen only when
// its library is loaded: one that does not is passed over for the next.
std::vector<RuntimeCandidate> runtime_candidates(const RuntimePins& pins,
                                                 const RuntimeClientKey& machine,
                                                 const RuntimeClientKey& user,
                                                 const RuntimeBaseFolders& bases,
                                                 Architecture architecture);

// Where a candidate came from, in words, for the reason no runtime was found.
std::string describe_source(const RuntimeCandidate& candidate);

class WebView2Loader {
 public:
  // The loader beside the program when it loads and has its exports (and
  // then its own answer on the runtime); otherwise the first candidate runtime
  // whose library loads and has its export; otherwise the reason, naming
  // every pinned folder passed over. app_user_model_id is the program's, the
  // first policy value name looked for.
  static Result<WebView2Loader> find(const std::wstring& app_user_model_id);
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
  int runtime_type_ = 0;  // the runtime's own argument: 0 installed (Evergreen), 1 Fixed Version
  std::wstring version_;
};

}  // namespace tessmaren::shell::win32
