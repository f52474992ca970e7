// Runs the program's shell, assembled as start-up does, over a fake desktop.
#pragma once

#include "fake_backend.h"
#include "shell/core/settings.h"

namespace tessmaren::testing {

// The settings as shipped.
shell::ShellSettings shipped_settings();

// Runs until the process would end; returns its exit status, or -1 when the
// shell could not be built (its error is added to the desktop's error lines).
int run_program(FakeDesktop& desktop, shell::ShellSettings settings = shipped_settings());

}  // namespace tessmaren::testing
