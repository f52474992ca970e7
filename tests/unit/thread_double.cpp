// The settings thread for the platform-free tests: a plain thread, waited for,
// and what was asked of it recorded.
// The backends' versions (src/shell/gtk, src/shell/win32) also reserve the
// stack asked for and name the thread; this one cannot size the stack, so it
// refuses what no system could reserve (a quarter of the address space and
// more), where theirs fail too, for the start-up's road without that thread.
// The Windows version is tested on its own (tests/windows/thread_test.cpp).
#include <cstdint>
#include <string>
#include <thread>

#include "shell/thread.h"
#include "thread_double.h"

namespace tessmaren::testing {

std::vector<ThreadAsked>& threads_asked() {
  static std::vector<ThreadAsked> asked;
  return asked;
}

}  // namespace tessmaren::testing

namespace tessmaren::shell {

Status run_on_thread_and_wait(const char* name, std::size_t stack_bytes,
                              std::function<void()> work) {
  testing::threads_asked().push_back({name, stack_bytes});
  if (stack_bytes > SIZE_MAX / 4)
    return Error{"cannot reserve a stack of " + std::to_string(stack_bytes) + " bytes"};
  std::thread(std::move(work)).join();
  return ok_status();
}

}  // namespace tessmaren::shell
