// Where the web view environment comes from without WebView2Loader.dll: the
// rules that order the candidate runtimes (pinned folders, then the client
// keys), then the loader itself against policy values, the environment
// variable and keys written into the registry, pointing at a stand-in runtime
// library (runtime_recorder.cpp) that records its environment call.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime_recorder.h"
#include "shell/win32/text.h"
#include "shell/win32/webview2_loader.h"

namespace tessmaren::shell::win32 {
namespace {

namespace fs = std::filesystem;

const RuntimeBaseFolders bases{L"C:\\Program Files (x86)", L"C:\\Users\\op\\AppData\\Local"};
constexpr const wchar_t* machine_default =
    L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
constexpr const wchar_t* user_default =
    L"C:\\Users\\op\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

std::wstring library(const std::wstring& folder, const std::wstring& version) {
  return folder + L"\\" + version + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

RuntimeCandidate machine_runtime(const std::wstring& folder, const std::wstring& version) {
  return {library(folder, version), version, {}, RuntimeSource::machine_client_key, {}};
}

RuntimeCandidate user_runtime(const std::wstring& folder, const std::wstring& version) {
  return {library(folder, version), version, {}, RuntimeSource::user_client_key, {}};
}

// A Fixed Version folder as a candidate: its library and version file directly in it.
RuntimeCandidate pinned(const std::wstring& folder, RuntimeSource source,
                        const std::wstring& policy_value = {}) {
  return {folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll",
          {},
          folder + L"\\msedgewebview2.exe",
          source,
          policy_value};
}

TEST(RuntimeSearchRules, MachineKeyFirstThenUserKeyEachFromItsOwnFolder) {
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* what;
    RuntimeClientKey machine;
    RuntimeClientKey user;
    RuntimeBaseFolders bases;
    std::vector<RuntimeCandidate> expected;
  } cases[] = {
      {"both keys: the machine's first",
       {L"120.0.1.2", L"D:\\Runtime"},
       {L"121.0.0.1", L"E:\\Mine"},
       bases,
       {machine_runtime(L"D:\\Runtime", L"120.0.1.2"), user_runtime(L"E:\\Mine", L"121.0.0.1")}},
      {"no location: each key's default folder",
       {L"120.0.1.2", none},
       {L"121.0.0.1", none},
       bases,
       {machine_runtime(machine_default, L"120.0.1.2"), user_runtime(user_default, L"121.0.0.1")}},
      {"an empty location is no location",
       {L"120.0.1.2", L""},
       {},
       bases,
       {machine_runtime(machine_default, L"120.0.1.2")}},
      {"a location ending in a separator",
       {},
       {L"121.0.0.1", L"\\\\server\\share\\Runtime\\"},
       bases,
       {user_runtime(L"\\\\server\\share\\Runtime", L"121.0.0.1")}},
      {"missing pv: the machine key is skipped",
       {none, L"D:\\Runtime"},
       {L"121.0.0.1", none},
       bases,
       {user_runtime(user_default, L"121.0.0.1")}},
      {"empty and 0.0.0.0 pv: both skipped", {L"", L"D:\\Runtime"}, {L"0.0.0.0", none}, bases, {}},
      {"0.0.0.1 is a version",
       {L"0.0.0.1", none},
       {},
       bases,
       {machine_runtime(machine_default, L"0.0.0.1")}},
      {"no keys at all", {}, {}, bases, {}},
      {"a relative location is never used",
       {L"120.0.1.2", L"EdgeWebView\\Application"},
       {L"121.0.0.1", L"C:Application"},
       bases,
       {}},
      {"unknown default folders: only a named location",
       {L"120.0.1.2", none},
       {L"121.0.0.1", L"E:\\Mine"},
       {},
       {user_runtime(L"E:\\Mine", L"121.0.0.1")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_candidates({}, c.machine, c.user, c.bases, Architecture::x64), c.expected)
        << c.what;
}

// The pins come before the keys: the variable, the machine's policy values
// (in the order of their names), then the user's, as the loader library reads
// them; only absolute folders count.
TEST(RuntimeSearchRules, PinnedFoldersFirstVariableThenPolicy) {
  const std::nullopt_t none = std::nullopt;
  const RuntimeClientKey key{L"120.0.1.2", L"D:\\Runtime"};
  const auto keys_runtime = machine_runtime(L"D:\\Runtime", L"120.0.1.2");
  const auto machine = RuntimeSource::machine_policy;
  const auto user = RuntimeSource::user_policy;
  const auto variable = RuntimeSource::environment_variable;
  struct Case {
    const char* what;
    RuntimePins pins;
    std::vector<RuntimeCandidate> expected;
  } cases[] = {
      {"every source: variable, machine policy by name, user policy, then the keys",
       {{{L"com.tessmaren.runtime", L"P:\\Id"}, {L"tessmaren.exe", L"P:\\Exe"}, {L"*", L"P:\\All"}},
        {{L"com.tessmaren.runtime", L"Q:\\Id"}, {L"tessmaren.exe", L"Q:\\Exe"}},
        L"V:\\Pinned"},
       {pinned(L"V:\\Pinned", variable), pinned(L"P:\\Id", machine, L"com.tessmaren.runtime"),
        pinned(L"P:\\Exe", machine, L"tessmaren.exe"), pinned(L"P:\\All", machine, L"*"),
        pinned(L"Q:\\Id", user, L"com.tessmaren.runtime"),
        pinned(L"Q:\\Exe", user, L"tessmaren.exe"), keys_runtime}},
      {"the policy value only",
       {{}, {{L"tessmaren.exe", L"Q:\\Exe"}}, none},
       {pinned(L"Q:\\Exe", user, L"tessmaren.exe"), keys_runtime}},
      {"the variable only, a share's folder",
       {{}, {}, L"\\\\plant\\runtime\\124"},
       {pinned(L"\\\\plant\\runtime\\124", variable), keys_runtime}},
      {"missing values are passed over for the next name",
       {{{L"com.tessmaren.runtime", none}, {L"tessmaren.exe", none}, {L"*", L"P:\\All"}}, {}, none},
       {pinned(L"P:\\All", machine, L"*"), keys_runtime}},
      {"empty values and an empty variable name none",
       {{{L"tessmaren.exe", L""}}, {{L"*", L""}}, L""},
       {keys_runtime}},
      {"relative values and a relative variable name none",
       {{{L"tessmaren.exe", L"Runtime\\124"}}, {{L"*", L"C:Runtime"}}, L".\\Runtime"},
       {keys_runtime}},
      {"a trailing separator and forward slashes",
       {{}, {}, L"V:/Fixed/124/"},
       {pinned(L"V:\\Fixed\\124", variable), keys_runtime}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_candidates(c.pins, key, {}, bases, Architecture::x64), c.expected) << c.what;
  EXPECT_EQ(fixed_runtime_library_path(L"C:\\R", Architecture::arm64),
            L"C:\\R\\EBWebView\\arm64\\EmbeddedBrowserWebView.dll");
}

TEST(RuntimeSearchRules, LibraryPathNamesTheArchitectureWithBackslashesOnly) {
  EXPECT_EQ(runtime_library_path(L"C:\\R", L"1.2.3.4", Architecture::x64),
            L"C:\\R\\1.2.3.4\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(runtime_library_path(L"C:\\R\\", L"1.2.3.4", Architecture::x86),
            L"C:\\R\\1.2.3.4\\EBWebView\\x86\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(runtime_library_path(L"C:\\R", L"1.2.3.4", Architecture::arm64),
            L"C:\\R\\1.2.3.4\\EBWebView\\arm64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(runtime_library_path(L"C:/R/", L"1.2.3.4", Architecture::x64),
            L"C:\\R\\1.2.3.4\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // This program is built for x64; the test below places the library so.
  EXPECT_EQ(this_architecture, Architecture::x64);
}

TEST(RuntimeSearchRules, AbsolutePaths) {
  for (const wchar_t* path : {L"C:\\R", L"c:/R", L"Z:\\", L"\\\\server\\share"})
    EXPECT_TRUE(is_absolute_path(path)) << to_utf8(path);
  for (const wchar_t* path :
       {L"", L"R", L"R\\S", L"C:", L"C:R", L"\\R", L"/R", L"\\\\\\R", L"1:\\R"})
    EXPECT_FALSE(is_absolute_path(path)) << to_utf8(path);
}

// The runtime's client key, as the test writes it: the machine's at its
// 32-bit registry location, spelled out.
constexpr const wchar_t* user_key =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* machine_key =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-"
    L"00C3A9A7E4C5}";

// The policy key relative to HKLM and HKCU, and the program identity the tests
// hand the loader.
constexpr const wchar_t* policy_key = browser_folder_policy_key;
constexpr const wchar_t* app_id = L"com.tessmaren.runtime";
// The file version of runtime_recorder.rc.
constexpr const wchar_t* recorder_version = L"124.0.2478.51";

bool key_exists(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

fs::path this_program_folder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

std::wstring this_program_file_name() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).filename().wstring();
}

// Registry keys, the environment variable and a runtime folder of the test's
// own, removed afterwards. Refuses to start where a runtime is registered or
// pinned: it would be overwritten.
class InstalledRuntimeUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, user_key)) << "a runtime is registered for the user";
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, machine_key)) << "a runtime is registered";
    ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, policy_key)) << "a runtime is pinned for the user";
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, policy_key)) << "a runtime is pinned";
    ASSERT_EQ(GetEnvironmentVariableW(browser_folder_variable, nullptr, 0), 0u)
        << "a runtime is pinned by the environment";
    folder_ = fs::temp_directory_path() /
              ("tessmaren-runtime-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code error;
    fs::remove_all(folder_, error);
    ASSERT_TRUE(fs::create_directories(folder_, error)) << error.message();
  }

  void TearDown() override {
    SetEnvironmentVariableW(browser_folder_variable, nullptr);
    for (auto& [root, path] : written_) RegDeleteTreeW(root, path.c_str());
    // The loader keeps each library it found loaded (once per find); let them
    // go so that the folder can be removed.
    for (const auto& library : libraries_)
      while (HMODULE module = GetModuleHandleW(library.c_str()))
        if (!FreeLibrary(module)) break;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void write_key(HKEY root, const std::wstring& path, const std::wstring& pv,
                 const std::optional<std::wstring>& location) {
    std::vector<std::pair<std::wstring, std::wstring>> values{{L"pv", pv}};
    if (location) values.emplace_back(L"location", *location);
    write_values(root, path, values);
  }

  // Writes the key's string values, and remembers the first key the test
  // created on the way so that all it created is removed.
  void write_values(HKEY root, const std::wstring& path,
                    const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    std::wstring created = path;
    for (auto at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
      if (!key_exists(root, path.substr(0, at).c_str())) {
        created = path.substr(0, at);
        break;
      }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    written_.emplace_back(root, created);
    for (const auto& [name, value] : values)
      EXPECT_EQ(
          RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
          ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The stand-in laid out as a Fixed Version runtime in `folder`: its library
  // and, for the version, a copy as msedgewebview2.exe.
  fs::path place_fixed_runtime(const fs::path& folder) {
    fs::path target = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    fs::create_directories(target.parent_path());
    fs::copy_file(this_program_folder() / L"EmbeddedBrowserWebView.dll", target);
    fs::copy_file(this_program_folder() / L"EmbeddedBrowserWebView.dll",
                  folder / L"msedgewebview2.exe");
    libraries_.push_back(target.wstring());
    return target;
  }

  // The library let go and removed: its folder holds no runtime any more.
  static void remove_library(const fs::path& library) {
    while (HMODULE module = GetModuleHandleW(library.c_str()))
      if (!FreeLibrary(module)) break;
    fs::remove(library);
  }

  static bool loaded(const fs::path& library) {
    return GetModuleHandleW(library.c_str()) != nullptr;
  }

  // The stand-in library placed as the runtime of that version under `under`.
  fs::path place_library(const fs::path& under, const std::wstring& version) {
    fs::path target = under / version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    fs::create_directories(target.parent_path());
    fs::copy_file(this_program_folder() / L"EmbeddedBrowserWebView.dll", target);
    libraries_.push_back(target.wstring());
    return target;
  }

  static const RecordedEnvironmentCall* recorded(const fs::path& library) {
    HMODULE module = GetModuleHandleW(library.c_str());
    if (module == nullptr) return nullptr;
    auto get = reinterpret_cast<const RecordedEnvironmentCall* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "recorded_call")));
    return get == nullptr ? nullptr : get();
  }

  fs::path folder_;
  std::vector<std::pair<HKEY, std::wstring>> written_;
  std::vector<std::wstring> libraries_;
};

TEST_F(InstalledRuntimeUnderWine, UserKeysRuntimeIsCalledWithTheDataFolder) {
  fs::path library = place_library(folder_, L"123.4.5.6");
  write_key(HKEY_CURRENT_USER, user_key, L"123.4.5.6", folder_.wstring());

  auto loader = WebView2Loader::find(app_id);
  ASSERT_TRUE(loader) << loader.error().message;
  EXPECT_EQ(loader.value().runtime_version(), L"123.4.5.6");
  const RecordedEnvironmentCall* call = recorded(library);
  ASSERT_NE(call, nullptr) << "the library was not loaded from the key's folder";
  EXPECT_EQ(call->calls, 0);

  int token = 0;
  auto* handler =
      reinterpret_cast<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(
          &token);
  EXPECT_EQ(
      loader.value().create_environment(L"C:\\Users\\op\\AppData\\Local\\com.example", handler),
      recorder_result);
  ASSERT_EQ(call->calls, 1);
  EXPECT_TRUE(call->check_running_instance);
  EXPECT_EQ(call->runtime_type, 0);
  ASSERT_TRUE(call->user_data_folder_given);
  EXPECT_STREQ(call->user_data_folder, L"C:\\Users\\op\\AppData\\Local\\com.example");
  EXPECT_EQ(call->environment_options, nullptr);
  EXPECT_EQ(call->handler, handler);

  // No data folder is never handed on as none.
  EXPECT_TRUE(FAILED(loader.value().create_environment(L"", handler)));
  EXPECT_EQ(call->calls, 1);
}

TEST_F(InstalledRuntimeUnderWine, MachineKeyWinsOverTheUsersAndAMissingLibraryIsPassedOver) {
  fs::path machine_library = place_library(folder_ / L"machine", L"200.0.0.1");
  place_library(folder_ / L"user", L"100.0.0.1");
  write_key(HKEY_LOCAL_MACHINE, machine_key, L"200.0.0.1", (folder_ / L"machine").wstring());
  write_key(HKEY_CURRENT_USER, user_key, L"100.0.0.1", (folder_ / L"user").wstring());
  {
    auto loader = WebView2Loader::find(app_id);
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(loader.value().runtime_version(), L"200.0.0.1");
  }
  // The machine's library gone: the user's runtime is used.
  FreeLibrary(GetModuleHandleW(machine_library.c_str()));
  fs::remove(machine_library);
  auto loader = WebView2Loader::find(app_id);
  ASSERT_TRUE(loader) << loader.error().message;
  EXPECT_EQ(loader.value().runtime_version(), L"100.0.0.1");
}

TEST_F(InstalledRuntimeUnderWine, KeysWithoutALibraryNameIt) {
  write_key(HKEY_CURRENT_USER, user_key, L"123.4.5.6", folder_.wstring());
  auto loader = WebView2Loader::find(app_id);
  ASSERT_FALSE(loader);
  std::string expected = to_utf8(library(folder_.wstring(), L"123.4.5.6")) + " cannot be loaded: ";
  EXPECT_TRUE(loader.error().message.starts_with(expected)) << loader.error().message;
}

TEST_F(InstalledRuntimeUnderWine, NoKeysAndNoLoaderIsNoRuntime) {
  auto loader = WebView2Loader::find(app_id);
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().message, "no WebView2 runtime is installed");

  // A key whose pv is 0.0.0.0 counts as none, whatever its folder holds.
  place_library(folder_, L"0.0.0.0");
  write_key(HKEY_CURRENT_USER, user_key, L"0.0.0.0", folder_.wstring());
  loader = WebView2Loader::find(app_id);
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().message, "no WebView2 runtime is installed");
}

TEST_F(InstalledRuntimeUnderWine, PinnedFolderIsUsedAsAFixedVersionRuntimeBeforeTheKeys) {
  fs::path installed = place_library(folder_ / L"installed", L"123.4.5.6");
  write_key(HKEY_CURRENT_USER, user_key, L"123.4.5.6", (folder_ / L"installed").wstring());
  fs::path fixed = place_fixed_runtime(folder_ / L"fixed");
  int token = 0;
  auto* handler =
      reinterpret_cast<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(
          &token);

  // Pinned by the policy value named after the program's file, then by the
  // environment variable alone.
  write_values(HKEY_CURRENT_USER, policy_key,
               {{this_program_file_name(), (folder_ / L"fixed").wstring()}});
  for (int pin = 0; pin < 2; ++pin) {
    if (pin == 1) {
      RegDeleteTreeW(HKEY_CURRENT_USER, policy_key);
      ASSERT_TRUE(
          SetEnvironmentVariableW(browser_folder_variable, (folder_ / L"fixed").wstring().c_str()));
    }
    auto loader = WebView2Loader::find(app_id);
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(loader.value().runtime_version(), recorder_version) << pin;
    EXPECT_FALSE(loaded(installed)) << pin;
    const RecordedEnvironmentCall* call = recorded(fixed);
    ASSERT_NE(call, nullptr) << "the pinned library was not loaded";
    int calls = call->calls;
    EXPECT_EQ(loader.value().create_environment(L"C:\\Data", handler), recorder_result);
    ASSERT_EQ(call->calls, calls + 1);
    EXPECT_EQ(call->runtime_type, 1) << "not created as a Fixed Version runtime";
    EXPECT_STREQ(call->user_data_folder, L"C:\\Data");
  }

  // Without its msedgewebview2.exe the version is not known.
  remove_library(fixed);
  place_fixed_runtime(folder_ / L"unversioned");
  fs::remove(folder_ / L"unversioned" / L"msedgewebview2.exe");
  ASSERT_TRUE(SetEnvironmentVariableW(browser_folder_variable,
                                      (folder_ / L"unversioned").wstring().c_str()));
  auto loader = WebView2Loader::find(app_id);
  ASSERT_TRUE(loader) << loader.error().message;
  EXPECT_EQ(loader.value().runtime_version(), L"");
  EXPECT_FALSE(loaded(installed));
}

// The variable, then the machine's policy, then the user's; a pinned folder
// without the runtime is passed over, down to the installed runtime, and named
// when nothing is found at all.
TEST_F(InstalledRuntimeUnderWine, PinsInOrderAndAFolderWithoutTheRuntimeIsPassedOver) {
  fs::path by_machine = place_fixed_runtime(folder_ / L"machine");
  fs::path by_user = place_fixed_runtime(folder_ / L"user");
  fs::path by_variable = place_fixed_runtime(folder_ / L"variable");
  write_values(HKEY_LOCAL_MACHINE, policy_key, {{app_id, (folder_ / L"machine").wstring()}});
  write_values(HKEY_CURRENT_USER, policy_key, {{L"*", (folder_ / L"user").wstring()}});
  ASSERT_TRUE(
      SetEnvironmentVariableW(browser_folder_variable, (folder_ / L"variable").wstring().c_str()));

  for (const fs::path& expected : {by_variable, by_machine, by_user}) {
    auto loader = WebView2Loader::find(app_id);
    ASSERT_TRUE(loader) << loader.error().message;
    for (const fs::path& library : {by_machine, by_user, by_variable})
      EXPECT_EQ(loaded(library), library == expected) << to_utf8(library.wstring());
    remove_library(expected);
  }

  auto loader = WebView2Loader::find(app_id);
  ASSERT_FALSE(loader);
  const std::string& message = loader.error().message;
  for (const auto& [library, source] :
       {std::pair{by_machine,
                  "the policy value com.tessmaren.runtime under HKLM\\" + to_utf8(policy_key)},
        std::pair{by_user, "the policy value * under HKCU\\" + to_utf8(policy_key)},
        std::pair{by_variable, std::string("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")}})
    EXPECT_NE(
        message.find(to_utf8(library.wstring()) + " (pinned by " + source + ") cannot be loaded: "),
        std::string::npos)
        << message;
  EXPECT_TRUE(message.ends_with("; no WebView2 runtime is installed")) << message;

  // An installed runtime after them is used.
  place_library(folder_ / L"installed", L"123.4.5.6");
  write_key(HKEY_CURRENT_USER, user_key, L"123.4.5.6", (folder_ / L"installed").wstring());
  loader = WebView2Loader::find(app_id);
  ASSERT_TRUE(loader) << loader.error().message;
  EXPECT_EQ(loader.value().runtime_version(), L"123.4.5.6");
}

// Relative pins are never resolved, not even against a current folder that
// holds the runtime; empty ones name nothing either.
TEST_F(InstalledRuntimeUnderWine, EmptyAndRelativePinsAreNotUsed) {
  place_fixed_runtime(folder_ / L"fixed");
  std::error_code error;
  fs::path previous = fs::current_path();
  fs::current_path(folder_, error);
  ASSERT_FALSE(error) << error.message();
  for (const wchar_t* pin : {L"fixed", L".\\fixed", L""}) {
    write_values(HKEY_CURRENT_USER, policy_key, {{this_program_file_name(), pin}, {L"*", pin}});
    if (*pin != L'\0') SetEnvironmentVariableW(browser_folder_variable, pin);
    auto loader = WebView2Loader::find(app_id);
    EXPECT_FALSE(loader) << to_utf8(pin);
    if (!loader) {
      EXPECT_EQ(loader.error().message, "no WebView2 runtime is installed") << to_utf8(pin);
    }
    SetEnvironmentVariableW(browser_folder_variable, nullptr);
  }
  fs::current_path(previous, error);
}

}  // namespace
}  // namespace tessmaren::shell::win32
