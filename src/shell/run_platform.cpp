#include "shell/shell.h"

namespace tessmaren::shell {

// Kept apart so code that brings its own backend does not link the platform's.
Error run(Builder builder, ShellSettings settings) {
  return run(std::move(builder), std::move(settings), make_platform_backend());
}

}  // namespace tessmaren::shell
