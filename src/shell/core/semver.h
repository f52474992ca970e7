// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH[-pre][+build].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace tessmaren::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace tessmaren::shell
