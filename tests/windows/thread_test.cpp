// The settings thread: a stack of 8 MiB reserved, waited for, and the
// system's reason when the thread cannot be made.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "shell/thread.h"

namespace tessmaren::shell {
namespace {

TEST(Win32Thread, RunsTheWorkWithTheReservedStackAndWaits) {
  constexpr std::size_t eight_mib = 8 * 1024 * 1024;
  ULONG_PTR low = 0, high = 0;
  DWORD thread = 0;
  auto started = run_on_thread_and_wait("create-settings", eight_mib, [&] {
    GetCurrentThreadStackLimits(&low, &high);
    thread = GetCurrentThreadId();
  });
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_NE(thread, 0u) << "the work ran before the call returned";
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_GE(high - low, eight_mib);
  EXPECT_LT(high - low, 2 * eight_mib);
}

TEST(Win32Thread, ThreadThatCannotBeMadeIsAnErrorWithTheSystemsReason) {
  bool ran = false;
  auto started = run_on_thread_and_wait("too-big", std::size_t{1} << 62, [&] { ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(started.error().message.find("(os error "), std::string::npos)
      << started.error().message;
}

}  // namespace
}  // namespace tessmaren::shell
