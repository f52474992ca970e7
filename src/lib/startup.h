#pragma once

#include "shell/shell.h"

namespace tessmaren::app {

// The shell builder with the program's three registrations, in order: the
// notification service, the page command dispatcher, the setup hook.
shell::Builder assemble_shell();

// Assembles the shell, builds the settings on their own thread and runs the
// event loop. Returns only when start-up failed, with the exit status.
int start();

}  // namespace tessmaren::app
