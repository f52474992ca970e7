// Where the web view environment comes from without WebView2Loader.dll: the
// rules that pick the installed runtime from its client keys, then the loader
// itself against keys written into the registry, pointing at a stand-in runtime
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

TEST(InstalledRuntimeRules, MachineKeyFirstThenUserKeyEachFromItsOwnFolder) {
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* what;
    RuntimeClientKey machine;
    RuntimeClientKey user;
    RuntimeBaseFolders bases;
    std::vector<InstalledRuntime> expected;
  } cases[] = {
      {"both keys: the machine's first",
       {L"120.0.1.2", L"D:\\Runtime"},
       {L"121.0.0.1", L"E:\\Mine"},
       bases,
       {{library(L"D:\\Runtime", L"120.0.1.2"), L"120.0.1.2"},
        {library(L"E:\\Mine", L"121.0.0.1"), L"121.0.0.1"}}},
      {"no location: each key's default folder",
       {L"120.0.1.2", none},
       {L"121.0.0.1", none},
       bases,
       {{library(machine_default, L"120.0.1.2"), L"120.0.1.2"},
        {library(user_default, L"121.0.0.1"), L"121.0.0.1"}}},
      {"an empty location is no location",
       {L"120.0.1.2", L""},
       {},
       bases,
       {{library(machine_default, L"120.0.1.2"), L"120.0.1.2"}}},
      {"a location ending in a separator",
       {},
       {L"121.0.0.1", L"\\\\server\\share\\Runtime\\"},
       bases,
       {{library(L"\\\\server\\share\\Runtime", L"121.0.0.1"), L"121.0.0.1"}}},
      {"missing pv: the machine key is skipped",
       {none, L"D:\\Runtime"},
       {L"121.0.0.1", none},
       bases,
       {{library(user_default, L"121.0.0.1"), L"121.0.0.1"}}},
      {"empty and 0.0.0.0 pv: both skipped", {L"", L"D:\\Runtime"}, {L"0.0.0.0", none}, bases, {}},
      {"0.0.0.1 is a version",
       {L"0.0.0.1", none},
       {},
       bases,
       {{library(machine_default, L"0.0.0.1"), L"0.0.0.1"}}},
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
       {{library(L"E:\\Mine", L"121.0.0.1"), L"121.0.0.1"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installed_runtimes(c.machine, c.user, c.bases, Architecture::x64), c.expected)
        << c.what;
}

TEST(InstalledRuntimeRules, LibraryPathNamesTheArchitectureWithBackslashesOnly) {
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

TEST(InstalledRuntimeRules, AbsolutePaths) {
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

// Registry keys and a runtime folder of the test's own, removed afterwards.
// Refuses to start where a runtime is registered: it would be overwritten.
class InstalledRuntimeUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, user_key)) << "a runtime is registered for the user";
    ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, machine_key)) << "a runtime is registered";
    folder_ = fs::temp_directory_path() /
              ("tessmaren-runtime-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code error;
    fs::remove_all(folder_, error);
    ASSERT_TRUE(fs::create_directories(folder_, error)) << error.message();
  }

  void TearDown() override {
    for (auto& [root, path] : written_) RegDeleteTreeW(root, path.c_str());
    // The loader keeps each library it found loaded (once per find); let them
    // go so that the folder can be removed.
    for (const auto& library : libraries_)
      while (HMODULE module = GetModuleHandleW(library.c_str()))
        if (!FreeLibrary(module)) break;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Writes the key's values, and remembers the first key the test created on
  // the way so that all it created is removed.
  void write_key(HKEY root, const std::wstring& path, const std::wstring& pv,
                 const std::optional<std::wstring>& location) {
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
    auto set = [&](const wchar_t* name, const std::wstring& value) {
      ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    };
    set(L"pv", pv);
    if (location) set(L"location", *location);
    RegCloseKey(key);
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

  auto loader = WebView2Loader::find();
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
    auto loader = WebView2Loader::find();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(loader.value().runtime_version(), L"200.0.0.1");
  }
  // The machine's library gone: the user's runtime is used.
  FreeLibrary(GetModuleHandleW(machine_library.c_str()));
  fs::remove(machine_library);
  auto loader = WebView2Loader::find();
  ASSERT_TRUE(loader) << loader.error().message;
  EXPECT_EQ(loader.value().runtime_version(), L"100.0.0.1");
}

TEST_F(InstalledRuntimeUnderWine, KeysWithoutALibraryNameIt) {
  write_key(HKEY_CURRENT_USER, user_key, L"123.4.5.6", folder_.wstring());
  auto loader = WebView2Loader::find();
  ASSERT_FALSE(loader);
  std::string expected = to_utf8(library(folder_.wstring(), L"123.4.5.6")) + " cannot be loaded: ";
  EXPECT_TRUE(loader.error().message.starts_with(expected)) << loader.error().message;
}

TEST_F(InstalledRuntimeUnderWine, NoKeysAndNoLoaderIsNoRuntime) {
  auto loader = WebView2Loader::find();
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().message, "no WebView2 runtime is installed");

  // A key whose pv is 0.0.0.0 counts as none, whatever its folder holds.
  place_library(folder_, L"0.0.0.0");
  write_key(HKEY_CURRENT_USER, user_key, L"0.0.0.0", folder_.wstring());
  loader = WebView2Loader::find();
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().message, "no WebView2 runtime is installed");
}

}  // namespace
}  // namespace tessmaren::shell::win32
