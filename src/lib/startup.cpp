#include "lib/startup.h"

#include <optional>

#include "shell/thread.h"

namespace tessmaren::app {
namespace {

// Builds the settings on a thread with a large stack. A failure there is
// carried back and ends the process from the starting thread.
shell::ShellSettings build_settings(const StartupParts& parts, shell::ProcessEnd& end) {
  std::optional<shell::Result<shell::ShellSettings>> built;
  auto started = shell::run_on_thread_and_wait(
      "create-settings", parts.settings_stack_bytes,
      [&built, &parts] { built = settings::build_shell_settings(parts.source); });
  if (!started)
    shell::end_with_fatal_error(
        end, "unable to create thread with 8MiB stack: " + started.error().message);
  if (!*built)
    shell::end_with_fatal_error(
        end, "failed to create the generated settings: " + built->error().message);
  return std::move(*built).value();
}

}  // namespace

void start(StartupParts parts) {
  shell::StandardProcessEnd standard;
  shell::ProcessEnd& end = parts.end != nullptr ? *parts.end : standard;
  shell::Builder builder = assemble_shell();
  shell::ShellSettings settings = build_settings(parts, end);
  shell::Error error = shell::run(std::move(builder), std::move(settings), parts.make_backend());
  shell::end_with_fatal_error(end, "error while running tessmaren application: " + error.message);
}

}  // namespace tessmaren::app
