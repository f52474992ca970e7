// The page-side scripts as the shell hands them to the engine: the bridge
// script with its channel key, and any script inside the page guard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessmaren::shell {

// The page-side bridge script with the channel key written in.
std::string bridge_script_with_key(std::string_view script_template, std::string_view key);

// A page-side script inside the page guard: it runs only in a top-level
// document of one of the origins (as origin_text writes them).
std::string guarded_page_script(std::string_view guard_template,
                                const std::vector<std::string>& origins, std::string_view script);

}  // namespace tessmaren::shell
