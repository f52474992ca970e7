// A thread with an explicit stack size, for work that needs a deep stack.
#pragma once

#include <cstddef>
#include <functional>

#include "shell/backend.h"

namespace tessmaren::shell {

// Runs the work on a new thread with that name and stack size and waits for it
// without a time limit. Fails, with the system's description, when the thread
// cannot be started.
Status run_on_thread_and_wait(const char* name, std::size_t stack_bytes,
                              std::function<void()> work);

}  // namespace tessmaren::shell
