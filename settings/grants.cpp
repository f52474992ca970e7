#include "settings/shell_settings.h"

namespace tessmaren::settings {

const std::vector<std::string>& granted_operation_names() {
  static const std::vector<std::string> names = {};
  return names;
}

shell::Result<shell::GrantTable> build_grants(const std::vector<std::string>& window_patterns) {
  std::vector<shell::LabelPattern> windows;
  for (const auto& text : window_patterns) {
    auto pattern = shell::LabelPattern::parse(text);
    if (!pattern) return pattern.error();
    windows.push_back(std::move(pattern).value());
  }
  shell::GrantTable table;
  for (const auto& name : granted_operation_names())
    table.allowed[name].push_back(shell::OperationGrant{{shell::ContentKind::local, {}}, windows, {}, {}});
  table.has_own_command_manifest = false;
  return table;
}

}  // namespace tessmaren::settings
