#include "shell/core/worker_pool.h"

namespace tessmaren::shell {

WorkerPool::WorkerPool(std::size_t threads) : size_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

// Threads start with the first task, so a program that never uses the pool
// never pays for it.
void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (threads_.empty()) start_threads();
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::start_threads() {
  for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace tessmaren::shell
