// The page-side scripts, compiled in from src/shell/js at build time.
#pragma once

#include <string_view>

namespace tessmaren::shell {

std::string_view bridge_script_template();
std::string_view notification_script();
std::string_view page_guard_template();
std::string_view frame_guard_script();

}  // namespace tessmaren::shell
