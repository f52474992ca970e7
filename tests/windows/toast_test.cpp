// Toasts: the identity from the real program path, a delivery that leaves
// the calling thread's runtime state as it found it, and what the toast
// platform is handed, through the stand-in platform (toast_standin.cpp) that
// wine_checks.py registers in the prefix.
#include <gtest/gtest.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/core/notification_content.h"
#include "shell/win32/notifications.h"
#include "shell/win32/text.h"
#include "toast_standin.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(Win32Toast, IdentityComesFromTheProgramsDirectory) {
  auto backend = make_platform_backend();
  auto path = backend->executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->ends_with("\\tessmaren_windows_tests.exe")) << *path;
  std::string directory = directory_of(*path);
  EXPECT_EQ(directory + "\\tessmaren_windows_tests.exe", *path);
  EXPECT_EQ(notification_identity(directory, "com.tessmaren.runtime"), "com.tessmaren.runtime");
  EXPECT_EQ(notification_identity(directory + "\\target\\release", "com.tessmaren.runtime"),
            powershell_app_id);
}

TEST(Win32Toast, DeliveryLeavesTheThreadsApartmentUntouched) {
  ToastSender toasts;
  PreparedNotification notification{"com.tessmaren.runtime", "Title <&>", "Body \"quoted\""};
  // On a fresh worker thread, as the shell's pool runs it.
  HRESULT after = E_FAIL;
  std::thread worker([&] {
    (void)toasts.show(notification);
    (void)toasts.show(notification);
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after)) CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(after, S_OK) << "the delivery uninitialised what it initialised";
}

const std::string runtime_id = "com.tessmaren.runtime";
const std::string powershell =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
}

// On a thread of its own, as the shell's worker pool runs a delivery.
template <class Work>
void on_worker(Work work) {
  std::thread worker(work);
  worker.join();
}

struct Shown {
  std::string identity;
  std::string xml;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.identity << ", " << shown.xml << "}";
}

class Win32ToastPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = environment(toast_standin::record_variable);
    if (record_.empty())
      GTEST_SKIP() << "needs the stand-in toast platform that wine_checks.py installs";
    // The library the platform resolves the class to, held so that its
    // count of live objects can be asked after each delivery.
    wchar_t dll[MAX_PATH];
    DWORD size = sizeof dll;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\"
                           L"Windows.UI.Notifications.ToastNotificationManager",
                           L"DllPath", RRF_RT_REG_SZ, nullptr, dll, &size),
              ERROR_SUCCESS)
        << "the stand-in toast platform is not registered";
    standin_ = LoadLibraryW(dll);
    ASSERT_NE(standin_, nullptr);
    fail(nullptr);
    DeleteFileW(record_.c_str());
  }

  void TearDown() override {
    fail(nullptr);
    if (standin_ != nullptr) FreeLibrary(standin_);
  }

  static void fail(const wchar_t* step) {
    SetEnvironmentVariableW(toast_standin::fail_variable, step);
  }

  // The toasts recorded since the test began, in order.
  std::vector<Shown> shown() const {
    std::vector<Shown> out;
    std::ifstream in{std::filesystem::path(record_)};
    for (std::string line; std::getline(in, line);) {
      auto json = nlohmann::json::parse(line);
      out.push_back({json.at("identity").get<std::string>(), json.at("xml").get<std::string>()});
    }
    return out;
  }

  // Whether every object the platform handed out has been released.
  bool platform_objects_released() const {
    using CanUnloadFn = HRESULT(WINAPI*)();
    auto can_unload = reinterpret_cast<CanUnloadFn>(
        reinterpret_cast<void*>(GetProcAddress(standin_, "DllCanUnloadNow")));
    return can_unload != nullptr && can_unload() == S_OK;
  }

  void clear() const { DeleteFileW(record_.c_str()); }

  std::unique_ptr<Backend> backend_ = make_platform_backend();

 private:
  std::wstring record_;
  HMODULE standin_ = nullptr;
};

TEST_F(Win32ToastPlatform, ShowsTheExactDocumentUnderTheProgramsIdentity) {
  // The runtime's, unless wine_checks.py runs a copy of this program from a
  // development build directory and says which it expects then.
  std::wstring expected = environment(L"TESSMAREN_EXPECTED_TOAST_IDENTITY");
  std::string expected_identity = expected.empty() ? runtime_id : to_utf8(expected);
  auto program = backend_->executable_path();
  ASSERT_TRUE(program.has_value());
  std::string identity = notification_identity(directory_of(*program), runtime_id);
  const std::string head =
      "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text id=\"1\">";
  const std::string tail = "</text></binding></visual><audio silent=\"true\" /></toast>";
  struct Case {
    const char* what;
    std::string title, body, texts;
  } cases[] = {
      {"plain", "Pump 3", "Pressure back to normal",
       "Pump 3</text><text id=\"2\"></text><text id=\"3\">Pressure back to normal"},
      {"every character markup gives a meaning to", "<b>\"Tank\" & 'Pump'</b>", "a<b>c&d'e\"f&amp;",
       "&lt;b&gt;&quot;Tank&quot; &amp; &apos;Pump&apos;&lt;/b&gt;</text><text id=\"2\"></text>"
       "<text id=\"3\">a&lt;b&gt;c&amp;d&apos;e&quot;f&amp;amp;"},
      {"non-ASCII, outside the basic plane too", "\u00dcberdruck \u2013 Kessel 2",
       "\u6e29\u5ea6 \u2265 90 \u00b0C \U0001f525",
       "\u00dcberdruck \u2013 Kessel 2</text><text id=\"2\"></text><text id=\"3\">"
       "\u6e29\u5ea6 \u2265 90 \u00b0C \U0001f525"},
      {"no body", "Alarm", "", "Alarm</text><text id=\"2\"></text><text id=\"3\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    PreparedNotification notification{identity, c.title, c.body};
    on_worker([&] { backend_->deliver_notification(notification); });
    EXPECT_EQ(shown(), (std::vector<Shown>{{expected_identity, head + c.texts + tail}}));
    EXPECT_TRUE(platform_objects_released());
  }
}

TEST_F(Win32ToastPlatform, DevelopmentBuildShowsUnderPowerShellsIdentity) {
  auto program = backend_->executable_path();
  ASSERT_TRUE(program.has_value());
  std::string directory = directory_of(*program);
  struct Case {
    std::string program;
    const std::string& identity;
  } cases[] = {
      {directory + "\\target\\release\\tessmaren.exe", powershell},
      {directory + "\\target\\debug\\tessmaren.exe", powershell},
      {directory + "\\target\\release\\bin\\tessmaren.exe", runtime_id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    clear();
    PreparedNotification notification{notification_identity(directory_of(c.program), runtime_id),
                                      "Title", "Body"};
    on_worker([&] { backend_->deliver_notification(notification); });
    auto toasts = shown();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].identity, c.identity);
  }
}

TEST_F(Win32ToastPlatform, FailingPlatformCostsNothing) {
  PreparedNotification notification{runtime_id, "Title", "Body"};
  ToastSender toasts;
  for (const auto& step : toast_standin::failing_steps) {
    SCOPED_TRACE(testing::Message() << "failing at " << std::filesystem::path(step.name));
    fail(step.name);
    HRESULT result = S_OK;
    on_worker([&] { result = toasts.show(notification); });
    EXPECT_EQ(result, step.result) << "the delivery goes no further than the failure";
    on_worker([&] { backend_->deliver_notification(notification); });
    EXPECT_EQ(shown(), std::vector<Shown>{});
    EXPECT_TRUE(platform_objects_released());
  }
  // And the platform that works again shows the next one.
  fail(nullptr);
  on_worker([&] { backend_->deliver_notification(notification); });
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_TRUE(platform_objects_released());
}

}  // namespace
}  // namespace tessmaren::shell::win32
