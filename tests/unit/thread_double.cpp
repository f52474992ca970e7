// The settings thread for the platform-free tests: a plain thread, waited for.
// The backends' versions (src/shell/gtk, src/shell/win32) also reserve the
// stack asked for and name the thread; this one cannot size the stack, so it
// refuses what no system could reserve (a quarter of the address space and
// more), where theirs fail too, for the start-up's road without that thread.
// The Windows version is tested on its own (tests/windows/thread_test.cpp).
#include <cstdint>
#include <string>
#include <thread>

#include "shell/thread.h"

namespace tessmaren::shell {

Status run_on_thread_and_wait(const char*, std::size_t stack_bytes, std::function<void()> work) {
  if (stack_bytes > SIZE_MAX / 4)
    return Error{"cannot reserve a stack of " + std::to_string(stack_bytes) + " bytes"};
  std::thread(std::move(work)).join();
  return ok_status();
}

}  // namespace tessmaren::shell
