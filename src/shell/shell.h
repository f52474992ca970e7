// The shell API: assemble a builder, then run it with the settings.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/backend.h"
#include "shell/invocation.h"
#include "shell/service.h"
#include "shell/shell_handle.h"

namespace tessmaren::shell {

// Called for every page command not addressed to a shell service. Returns
// false, without answering, for a name it does not know.
using CommandHandler = std::function<bool(Invocation& call)>;
using SetupHook = std::function<Status(const ShellHandle& app)>;

class Builder {
 public:
  Builder& register_service(std::unique_ptr<Service> service);
  Builder& set_command_handler(CommandHandler handler);
  Builder& set_setup_hook(SetupHook hook);

 private:
  friend class RunningShell;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
};

// Builds the shell and runs its event loop on the calling thread. Once built
// it never returns: the process ends from within the loop (status 0 when the
// loop ends, 101 when the ready phase fails). Returns only the error that kept
// the shell from being built.
Error run(Builder builder, ShellSettings settings);
Error run(Builder builder, ShellSettings settings, std::unique_ptr<Backend> backend);

// The shell's handle, taken from a page command's calling web view.
inline ShellHandle app_of(const Invocation& call) {
  return ShellHandle(call.webview.shell);
}

}  // namespace tessmaren::shell
