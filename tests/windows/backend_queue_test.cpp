// The backend's message loop: work posted from other threads runs on the UI
// thread, in the order each thread posted it. (That nothing is queued once
// the loop has ended is the shell's rule, tested over the fake backend.)
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/win32/ui_queue.h"

namespace tessmaren::shell {
namespace {

TEST(Win32Backend, WorkFromOtherThreadsRunsOnTheLoopInOrder) {
  auto backend = make_platform_backend();
  ShellSettings settings;
  settings.identifier = "com.tessmaren.test";
  ASSERT_TRUE(backend->initialise(settings).ok());
  constexpr int threads = 3, pieces = 500;
  DWORD ui_thread = GetCurrentThreadId();
  std::map<int, std::vector<int>> seen;  // touched on the UI thread only
  int off_thread_runs = 0, done = 0;
  bool ready_ran = false;
  std::vector<std::thread> posters;

  backend->run_loop([&] {
    ready_ran = true;
    EXPECT_TRUE(backend->on_ui_thread());
    for (int t = 0; t < threads; ++t) {
      posters.emplace_back([&, t] {
        EXPECT_FALSE(backend->on_ui_thread());
        for (int i = 0; i < pieces; ++i) {
          EXPECT_TRUE(backend->post_to_ui([&, t, i] {
            if (GetCurrentThreadId() != ui_thread) ++off_thread_runs;
            seen[t].push_back(i);
            if (++done == threads * pieces) backend->quit_loop();
          }));
        }
      });
    }
  });
  for (auto& p : posters) p.join();

  EXPECT_TRUE(ready_ran);
  EXPECT_EQ(off_thread_runs, 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads));
  for (auto& [t, order] : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(pieces)) << t;
    for (int i = 0; i < pieces; ++i) EXPECT_EQ(order[i], i) << "thread " << t;
  }
}

TEST(Win32Backend, ContentAddressIsHttpUnderItsOwnLocalhostName) {
  auto backend = make_platform_backend();
  EXPECT_EQ(backend->content_scheme(), "http");
  EXPECT_EQ(backend->content_host(), "tessmaren.localhost");
}

TEST(Win32Backend, RandomBytesAreFreshEachTime) {
  auto backend = make_platform_backend();
  auto a = backend->random_bytes(32), b = backend->random_bytes(32);
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Win32UiQueue, WorkRunsWhenTheThreadHandlesItsMessages) {
  for (int round = 0; round < 2; ++round) {  // a second queue after the first is gone
    auto queue = win32::UiQueue::create();
    ASSERT_TRUE(queue.ok()) << queue.error().message;
    int runs = 0;
    EXPECT_TRUE(queue.value()->post([&] { ++runs; }));
    EXPECT_TRUE(queue.value()->post([&] { ++runs; }));
    EXPECT_EQ(runs, 0) << "nothing runs before the messages are handled";
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(runs, 2);
  }
}

}  // namespace
}  // namespace tessmaren::shell
