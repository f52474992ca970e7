#include "shell/core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tessmaren::shell {

void ProcessEnd::write_error_line(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void StandardProcessEnd::exit_now(int status) {
  std::_Exit(status);
}

void end_with_fatal_error(ProcessEnd& end, std::string_view line) {
  end.write_error_line(line);
  end.exit_now(fatal_exit_status);
  std::abort();  // exit_now does not return
}

}  // namespace tessmaren::shell
