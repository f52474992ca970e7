// Toasts: the identity from the real program path, and a delivery that
// leaves the calling thread's runtime state as it found it.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "shell/backend.h"
#include "shell/core/notification_content.h"
#include "shell/win32/toast.h"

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

}  // namespace
}  // namespace tessmaren::shell::win32
