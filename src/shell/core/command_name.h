// Command names that name an operation of a family, and their two parts.
#pragma once

#include <optional>
#include <string_view>

namespace tessmaren::shell {

// The separator of namespaced command names: "<family>|<operation>".
inline constexpr char command_separator = '|';

struct NamespacedName {
  std::string_view family;
  std::string_view operation;
};
std::optional<NamespacedName> split_namespaced(std::string_view command);

}  // namespace tessmaren::shell
