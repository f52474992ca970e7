#include "shell/win32/webview2_loader.h"

#include <shlobj.h>

#include <algorithm>
#include <cwchar>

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

std::optional<InstalledRuntime> runtime_of(const RuntimeClientKey& key,
                                           const std::wstring& default_base,
                                           Architecture architecture) {
  if (!usable_runtime_version(key.pv)) return std::nullopt;
  std::wstring folder =
      key.location && !key.location->empty()
          ? *key.location
          : (default_base.empty() ? std::wstring() : joined(default_base, runtime_install_folder));
  if (!is_absolute_path(folder)) return std::nullopt;
  return InstalledRuntime{runtime_library_path(folder, *key.pv, architecture), *key.pv};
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
  std::wstring version;
};

Result<RuntimeEntry> find_installed_runtime() {
  auto runtimes = installed_runtimes(
      read_client_key(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY), read_client_key(HKEY_CURRENT_USER, 0),
      {known_folder(FOLDERID_ProgramFilesX86), known_folder(FOLDERID_LocalAppData)},
      this_architecture);
  Error last{"no WebView2 runtime is installed"};
  for (const auto& runtime : runtimes) {
    // The library's own dependencies are looked for in its folder.
    HMODULE module =
        LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      last = Error{to_utf8(runtime.library) +
                   " cannot be loaded: " + system_error_text(GetLastError())};
      continue;
    }
    auto create = export_of<webview2::CreateWebViewEnvironmentInternalFn>(
        module, "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr) {
      FreeLibrary(module);
      last = Error{to_utf8(runtime.library) + " lacks the environment function"};
      continue;
    }
    return RuntimeEntry{create, runtime.version};
  }
  return last;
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

std::vector<InstalledRuntime> installed_runtimes(const RuntimeClientKey& machine,
                                                 const RuntimeClientKey& user,
                                                 const RuntimeBaseFolders& bases,
                                                 Architecture architecture) {
  std::vector<InstalledRuntime> runtimes;
  if (auto runtime = runtime_of(machine, bases.program_files_x86, architecture))
    runtimes.push_back(std::move(*runtime));
  if (auto runtime = runtime_of(user, bases.local_app_data, architecture))
    runtimes.push_back(std::move(*runtime));
  return runtimes;
}

Result<WebView2Loader> WebView2Loader::find() {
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
  auto runtime = find_installed_runtime();
  if (!runtime) return runtime.error();
  loader.create_internal_ = runtime.value().create;
  loader.version_ = std::move(runtime.value().version);
  return loader;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
    webview2::ICoreWebView2EnvironmentOptions* options) const {
  if (user_data_folder.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  if (create_ != nullptr) return create_(nullptr, user_data_folder.c_str(), options, handler);
  return create_internal_(true, 0, user_data_folder.c_str(), options, handler);
}

}  // namespace tessmaren::shell::win32
