#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "settings/shell_settings.h"
#include "shell/shell.h"
#include "shell/thread.h"

namespace tessmaren::app {
namespace {

constexpr std::size_t settings_stack_bytes = 8 * 1024 * 1024;

// Builds the settings on a thread with a large stack; ends the process with
// 101 when that fails.
shell::ShellSettings build_settings() {
  std::optional<shell::ShellSettings> built;
  auto started = shell::run_on_thread_and_wait("create-settings", settings_stack_bytes, [&built] {
    auto settings = settings::build_shell_settings(settings::shipped_settings_source());
    if (!settings) {
      std::fprintf(stderr, "failed to create the generated settings: %s\n",
                   settings.error().message.c_str());
      std::_Exit(101);
    }
    built = std::move(settings).value();
  });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 started.error().message.c_str());
    std::exit(101);
  }
  return std::move(*built);
}

}  // namespace

int start() {
  shell::Builder builder = assemble_shell();
  shell::Error error = shell::run(std::move(builder), build_settings());
  std::fprintf(stderr, "error while running tessmaren application: %s\n", error.message.c_str());
  return 101;
}

}  // namespace tessmaren::app
