#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "settings/shell_settings.h"
#include "shell/shell.h"

namespace tessmaren::app {

// The shell builder with the program's three registrations, in order: the
// notification service, the page command dispatcher, the setup hook.
shell::Builder assemble_shell();

// What start-up is made of: the program's own unless a test swaps a part.
struct StartupParts {
  settings::SettingsSource source = settings::shipped_settings_source();
  std::size_t settings_stack_bytes = std::size_t{8} * 1024 * 1024;
  std::function<std::unique_ptr<shell::Backend>()> make_backend;  // the platform's, from main
  // How the process ends before the shell has a backend of its own.
  shell::ProcessEnd* end = nullptr;  // nullptr: the standard error stream and _Exit
};

// Assembles the shell, builds the settings on their own thread and runs the
// event loop. Never returns: the process ends within the loop, or with a
// fatal error (one line, status 101) when start-up fails.
[[noreturn]] void start(StartupParts parts);

}  // namespace tessmaren::app
