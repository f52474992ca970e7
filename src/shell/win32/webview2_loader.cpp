#include "shell/win32/webview2_loader.h"

#include <shlobj.h>

#include <algorithm>
#include <cwchar>

#include "shell/win32/program_path.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

// The Evergreen runtime's client key (per machine under the 32-bit view).
constexpr const wchar_t* runtime_client_key =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* runtime_install_folder = L"Microsoft\\EdgeWebView\\Application";

template <class Fn>
Fn export_of(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring joined(std::wstring folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + name;
}

const wchar_t* architecture_folder(Architecture architecture) {
  switch (architecture) {
    case Architecture::x86:
      return L"x86";
    case Architecture::arm64:
      return L"arm64";
    case Architecture::x64:
      break;
  }
  return L"x64";
}

std::optional<RuntimeCandidate> installed_runtime(const RuntimeClientKey& key,
                                                  const std::wstring& default_base,
                                                  RuntimeSource source, Architecture architecture) {
  if (!usable_runtime_version(key.pv)) return std::nullopt;
  std::wstring folder =
      key.location && !key.location->empty()
          ? *key.location
          : (default_base.empty() ? std::wstring() : joined(default_base, runtime_install_folder));
  if (!is_absolute_path(folder)) return std::nullopt;
  return RuntimeCandidate{
      runtime_library_path(folder, *key.pv, architecture), *key.pv, {}, source, {}};
}

std::optional<RuntimeCandidate> pinned_runtime(const std::optional<std::wstring>& folder,
                                               RuntimeSource source, std::wstring policy_value,
                                               Architecture architecture) {
  if (!folder || !is_absolute_path(*folder)) return std::nullopt;
  std::wstring version_file = joined(*folder, L"msedgewebview2.exe");
  std::replace(version_file.begin(), version_file.end(), L'/', L'\\');
  return RuntimeCandidate{fixed_runtime_library_path(*folder, architecture),
                          {},
                          std::move(version_file),
                          source,
                          std::move(policy_value)};
}

// A REG_SZ value, cut at its first NUL (RegGetValueW adds the terminator a
// stored string may lack); absent when missing or of another type.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* name) {
  // The value may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
  return std::nullopt;
}

// The policy values of one root under the names given, in their order; none
// when the key is missing. The program's own 64-bit view, as policies are
// written.
std::vector<PolicyValue> read_policy_values(HKEY root, const std::vector<std::wstring>& names) {
  std::vector<PolicyValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, browser_folder_policy_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return values;
  for (const auto& name : names) values.push_back({name, string_value(key, name.c_str())});
  RegCloseKey(key);
  return values;
}

// Absent when the variable is not set (or set empty: both are passed over).
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  // The variable may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) {
      value.resize(length);
      return value;
    }
  }
  return std::nullopt;
}

std::wstring executable_file_name() {
  auto path = program_path();
  if (!path) return {};
  auto separator = path->find_last_of(L"\\/");
  return separator == std::wstring::npos ? *path : path->substr(separator + 1);
}

// The file version of a program's version resource as a.b.c.d; empty when it
// has none.
std::wstring file_version(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    return {};
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionLS));
}

RuntimeClientKey read_client_key(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, runtime_client_key, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return {};
  RuntimeClientKey values{string_value(key, L"pv"), string_value(key, L"location")};
  RegCloseKey(key);
  return values;
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

struct RuntimeEntry {
  webview2::CreateWebViewEnvironmentInternalFn create;
  int runtime_type;
  std::wstring version;
};

// The runtime's overrides are read here, and only for the runtime: the
// program itself reads no environment variable and no setting of its own from
// the registry.
RuntimePins read_runtime_pins(const std::wstring& app_user_model_id) {
  std::vector<std::wstring> names;
  if (!app_user_model_id.empty()) names.push_back(app_user_model_id);
  if (std::wstring executable = executable_file_name(); !executable.empty())
    names.push_back(std::move(executable));
  names.push_back(L"*");
  return {read_policy_values(HKEY_LOCAL_MACHINE, names),
          read_policy_values(HKEY_CURRENT_USER, names),
          environment_variable(browser_folder_variable)};
}

std::string joined_reasons(const std::vector<std::string>& reasons) {
  std::string text;
  for (const auto& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

Result<RuntimeEntry> find_runtime_library(const std::wstring& app_user_model_id) {
  auto candidates = runtime_candidates(
      read_runtime_pins(app_user_model_id), read_client_key(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY),
      read_client_key(HKEY_CURRENT_USER, 0),
      {known_folder(FOLDERID_ProgramFilesX86), known_folder(FOLDERID_LocalAppData)},
      this_architecture);
  // Every pinned folder passed over is named, so that a pin that is ignored
  // says why; of the installed runtimes only the last one's reason is kept.
  std::vector<std::string> pins_passed_over;
  std::string last = "no WebView2 runtime is installed";
  for (const auto& candidate : candidates) {
    std::string library = to_utf8(candidate.library);
    if (candidate.pinned()) library += " (pinned by " + describe_source(candidate) + ")";
    std::string reason;
    // The library's own dependencies are looked for in its folder.
    HMODULE module =
        LoadLibraryExW(candidate.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      reason = library + " cannot be loaded: " + system_error_text(GetLastError());
    } else if (auto create = export_of<webview2::CreateWebViewEnvironmentInternalFn>(
                   module, "CreateWebViewEnvironmentWithOptionsInternal")) {
      if (!candidate.pinned()) return RuntimeEntry{create, 0, candidate.version};
      return RuntimeEntry{create, 1, file_version(candidate.version_file)};
    } else {
      FreeLibrary(module);
      reason = library + " lacks the environment function";
    }
    if (candidate.pinned())
      pins_passed_over.push_back(std::move(reason));
    else
      last = std::move(reason);
  }
  pins_passed_over.push_back(std::move(last));
  return Error{joined_reasons(pins_passed_over)};
}

}  // namespace

bool usable_runtime_version(const std::optional<std::wstring>& pv) {
  return pv && !pv->empty() && *pv != L"0.0.0.0";
}

bool is_absolute_path(const std::wstring& path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  bool drive = path.size() >= 3 &&
               ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
               path[1] == L':' && separator(path[2]);
  bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || share;
}

// Backslashes only: LoadLibraryExW's altered search takes no forward slashes.
std::wstring runtime_library_path(const std::wstring& folder, const std::wstring& version,
                                  Architecture architecture) {
  std::wstring path =
      joined(joined(joined(folder, version), L"EBWebView"), architecture_folder(architecture)) +
      L"\\EmbeddedBrowserWebView.dll";
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring fixed_runtime_library_path(const std::wstring& folder, Architecture architecture) {
  std::wstring path = joined(joined(folder, L"EBWebView"), architecture_folder(architecture)) +
                      L"\\EmbeddedBrowserWebView.dll";
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// The variable before the policy values, as WebView2Loader.dll reads them:
// the program picks the same runtime whether or not the loader sits beside
// it (and the loader, given a folder, would still take the variable's). A
// pinned folder that holds no runtime is passed over rather than fatal, so
// that the program still starts on another runtime; the reason names it when
// none is found at all.
std::vector<RuntimeCandidate> runtime_candidates(const RuntimePins& pins,
                                                 const RuntimeClientKey& machine,
                                                 const RuntimeClientKey& user,
                                                 const RuntimeBaseFolders& bases,
                                                 Architecture architecture) {
  std::vector<RuntimeCandidate> candidates;
  auto add = [&](std::optional<RuntimeCandidate> candidate) {
    if (candidate) candidates.push_back(std::move(*candidate));
  };
  add(pinned_runtime(pins.environment_variable, RuntimeSource::environment_variable, {},
                     architecture));
  for (const auto& value : pins.machine_policy)
    add(pinned_runtime(value.folder, RuntimeSource::machine_policy, value.name, architecture));
  for (const auto& value : pins.user_policy)
    add(pinned_runtime(value.folder, RuntimeSource::user_policy, value.name, architecture));
  add(installed_runtime(machine, bases.program_files_x86, RuntimeSource::machine_client_key,
                        architecture));
  add(installed_runtime(user, bases.local_app_data, RuntimeSource::user_client_key, architecture));
  return candidates;
}

std::string describe_source(const RuntimeCandidate& candidate) {
  switch (candidate.source) {
    case RuntimeSource::machine_policy:
      return "the policy value " + to_utf8(candidate.policy_value) + " under HKLM\\" +
             to_utf8(browser_folder_policy_key);
    case RuntimeSource::user_policy:
      return "the policy value " + to_utf8(candidate.policy_value) + " under HKCU\\" +
             to_utf8(browser_folder_policy_key);
    case RuntimeSource::environment_variable:
      return to_utf8(browser_folder_variable);
    case RuntimeSource::machine_client_key:
      return "the machine's runtime client key";
    case RuntimeSource::user_client_key:
      break;
  }
  return "the user's runtime client key";
}

Result<WebView2Loader> WebView2Loader::find(const std::wstring& app_user_model_id) {
  WebView2Loader loader;
  // Only the program's folder and the system's; never the current directory.
  if (HMODULE module =
          LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                         LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    loader.create_ = export_of<webview2::CreateEnvironmentWithOptionsFn>(
        module, "CreateCoreWebView2EnvironmentWithOptions");
    auto version_of = export_of<webview2::GetAvailableBrowserVersionStringFn>(
        module, "GetAvailableCoreWebView2BrowserVersionString");
    if (loader.create_ != nullptr && version_of != nullptr) {
      LPWSTR version = nullptr;
      HRESULT hr = version_of(nullptr, &version);
      if (FAILED(hr))
        return Error{"no WebView2 runtime found: " +
                     system_error_text(static_cast<unsigned long>(hr))};
      if (version == nullptr) return Error{"no WebView2 runtime is installed"};
      loader.version_ = version;
      CoTaskMemFree(version);
      return loader;
    }
    loader.create_ = nullptr;
    FreeLibrary(module);
  }
  auto runtime = find_runtime_library(app_user_model_id);
  if (!runtime) return runtime.error();
  loader.create_internal_ = runtime.value().create;
  loader.runtime_type_ = runtime.value().runtime_type;
  loader.version_ = std::move(runtime.value().version);
  return loader;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
    webview2::ICoreWebView2EnvironmentOptions* options) const {
  if (user_data_folder.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  if (create_ != nullptr) return create_(nullptr, user_data_folder.c_str(), options, handler);
  return create_internal_(true, runtime_type_, user_data_folder.c_str(), options, handler);
}

}  // namespace tessmaren::shell::win32
