#include "shell/core/script_templates.h"

#include "shell/core/page_call.h"

namespace tessmaren::shell {

std::string bridge_script_with_key(std::string_view script_template, std::string_view key) {
  static constexpr std::string_view token = "__TESSMAREN_CHANNEL_KEY__";
  std::string out(script_template);
  if (auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), key);
  return out;
}

std::string guarded_page_script(std::string_view guard_template,
                                const std::vector<std::string>& origins, std::string_view script) {
  static constexpr std::string_view origins_token = "__TESSMAREN_PAGE_ORIGINS__";
  static constexpr std::string_view script_token = "/* __TESSMAREN_PAGE_SCRIPT__ */";
  std::string out(guard_template);
  if (auto at = out.find(origins_token); at != std::string::npos)
    out.replace(at, origins_token.size(), Json(origins).dump());
  if (auto at = out.find(script_token); at != std::string::npos)
    out.replace(at, script_token.size(), script);
  return out;
}

}  // namespace tessmaren::shell
