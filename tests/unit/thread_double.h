// What the start-up asked of the settings thread, as the platform-free
// tests' thread records it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessmaren::testing {

struct ThreadAsked {
  std::string name;
  std::size_t stack_bytes;
};

// Every thread asked for so far, in order.
std::vector<ThreadAsked>& threads_asked();

}  // namespace tessmaren::testing
