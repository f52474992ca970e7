#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "shell/core/worker_pool.h"

namespace tessmaren::shell {
namespace {

TEST(WorkerPool, ABurstRunsEveryTaskOnABoundedNumberOfThreads) {
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    WorkerPool pool(4);
    for (int i = 0; i < 10000; ++i)
      pool.submit([&] {
        ran.fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
  }  // the pool runs what is queued before it ends
  EXPECT_EQ(ran.load(), 10000);
  EXPECT_LE(threads.size(), 4u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, TasksSubmittedAfterStopAreDropped) {
  std::atomic<int> ran{0};
  WorkerPool pool(2);
  pool.stop();
  pool.submit([&] { ran.fetch_add(1); });
  pool.stop();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace tessmaren::shell
