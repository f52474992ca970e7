// The one way the program ends on a fatal error: one line on the standard
// error stream, then status 101, with no clean-up.
#pragma once

#include <string_view>

namespace tessmaren::shell {

inline constexpr int fatal_exit_status = 101;

// How the process writes its last line and ends. The backend is one; before
// there is a backend (while the settings are built), the standard one is.
class ProcessEnd {
 public:
  virtual ~ProcessEnd() = default;
  // The line and a line break on the standard error stream, flushed: every
  // platform's program writes it so (tests record it instead).
  virtual void write_error_line(std::string_view line);
  // Ends the process with the status; without clean-up, nothing after runs.
  [[noreturn]] virtual void exit_now(int status) = 0;
};

// The C++ runtime's immediate exit.
class StandardProcessEnd final : public ProcessEnd {
 public:
  [[noreturn]] void exit_now(int status) override;
};

[[noreturn]] void end_with_fatal_error(ProcessEnd& end, std::string_view line);

}  // namespace tessmaren::shell
