#include "program_runner.h"

#include <gtest/gtest.h>

#include "lib/startup.h"
#include "settings/shell_settings.h"

namespace tessmaren::testing {

shell::ShellSettings shipped_settings() {
  auto s = settings::build_shell_settings(settings::shipped_settings_source());
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

int run_program(FakeDesktop& desktop, shell::ShellSettings settings) {
  try {
    shell::Error e = shell::run(app::assemble_shell(), std::move(settings),
                                std::make_unique<FakeBackend>(desktop));
    desktop.error_lines.push_back("run returned: " + e.message);
    return -1;
  } catch (const ProcessExit& exit) {
    return exit.status;
  }
}

}  // namespace tessmaren::testing
