#include "shell/core/command_name.h"

namespace tessmaren::shell {

std::optional<NamespacedName> split_namespaced(std::string_view command) {
  auto at = command.find(command_separator);
  if (at == std::string_view::npos) return std::nullopt;
  return NamespacedName{command.substr(0, at), command.substr(at + 1)};
}

}  // namespace tessmaren::shell
