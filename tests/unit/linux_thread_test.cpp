// The Linux settings thread: the stack asked for reserved, the thread named,
// waited for, and the system's reason when it cannot be made.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <string>

#include "shell/thread.h"

namespace tessmaren::shell {
namespace {

TEST(LinuxThread, RunsTheWorkOnANamedThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t eight_mib = std::size_t{8} << 20;
  std::size_t stack = 0;
  char name[16] = {};
  pthread_t thread{};
  auto started = run_on_thread_and_wait("create-settings", eight_mib, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread = pthread_self();
  });
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_FALSE(pthread_equal(thread, pthread_t{})) << "the work ran before the call returned";
  EXPECT_FALSE(pthread_equal(thread, pthread_self()));
  EXPECT_GE(stack, eight_mib);
  EXPECT_LT(stack, 2 * eight_mib);
  EXPECT_EQ(std::string(name), "create-settings");
}

TEST(LinuxThread, AThreadThatCannotBeMadeIsAnErrorWithTheSystemsReason) {
  bool ran = false;
  auto started = run_on_thread_and_wait("too-big", SIZE_MAX / 2, [&] { ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(started.error().message.find("(os error "), std::string::npos)
      << started.error().message;
}

}  // namespace
}  // namespace tessmaren::shell
