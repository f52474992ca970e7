#include "shell/win32/engine_events.h"

#include "shell/core/origin.h"

namespace tessmaren::shell::win32 {

bool from_committed_document(std::string_view source, std::string_view committed) {
  auto from = origin_of(source);
  auto shown = origin_of(committed);
  return from && shown && *from == *shown;
}

std::optional<NavigationRequest> navigation_to_judge(std::string_view uri, bool user_initiated,
                                                     bool redirected, bool top_level) {
  bool click = user_initiated && !redirected;
  if (!top_level && !click) return std::nullopt;
  return NavigationRequest{uri, click, false};
}

bool process_failure_needs_reload(int kind) {
  return kind == 1 || kind == 2;  // RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE
}

}  // namespace tessmaren::shell::win32
