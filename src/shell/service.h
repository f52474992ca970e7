// A service registered with the shell: its own page scripts and its own
// namespaced page commands ("<name>|<operation>").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/invocation.h"
#include "shell/shell_handle.h"

namespace tessmaren::shell {

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs when the shell is built; an error fails the build.
  virtual Status initialise(const ShellHandle& app) = 0;
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A command addressed to this service that passed the grant check. Returns
  // false for an operation the service does not have.
  virtual bool handle(std::string_view operation, Invocation& call, const ShellHandle& app) = 0;
};

}  // namespace tessmaren::shell
