// The shell's own page operations, in families ("app|name", "window|title").
#pragma once

#include <string_view>

#include "shell/core/bridge_protocol.h"
#include "shell/invocation.h"

namespace tessmaren::shell {

class RunningShell;

bool is_builtin_family(std::string_view family);

// Runs a granted operation and answers it; one this shell does not carry is
// answered with an error saying so.
void run_builtin_operation(const NamespacedName& name, Invocation& call, RunningShell& core);

}  // namespace tessmaren::shell
