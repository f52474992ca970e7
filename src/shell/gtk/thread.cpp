#include "shell/thread.h"

#include <pthread.h>

#include <cstring>

namespace tessmaren::shell {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()> work;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name);
  start->work();
  return nullptr;
}

}  // namespace

Status run_on_thread_and_wait(const char* name, std::size_t stack_bytes,
                              std::function<void()> work) {
  ThreadStart start{name, std::move(work)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return Error{std::strerror(rc) + std::string(" (os error ") + std::to_string(rc) + ")"};
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace tessmaren::shell
