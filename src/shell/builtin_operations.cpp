#include "shell/builtin_operations.h"

#include <algorithm>
#include <array>

#include "shell/shell_core.h"

namespace tessmaren::shell {
namespace {

constexpr std::array<std::string_view, 9> families = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

bool answer_app(std::string_view op, Invocation& call, ShellCore& core) {
  const ShellSettings& s = core.settings();
  if (op == "name") return call.reply.resolve(s.product_name), true;
  if (op == "version") return call.reply.resolve(s.version), true;
  if (op == "identifier") return call.reply.resolve(s.identifier), true;
  return false;
}

// Queries of the calling window.
bool answer_window(std::string_view op, Invocation& call, ShellCore& core) {
  auto* window = core.find_window(call.webview.window_label);
  if (window == nullptr) return false;
  NativeWindow& native = *window->native;
  if (op == "title") return call.reply.resolve(native.title()), true;
  if (op == "is_visible") return call.reply.resolve(window->record.visible), true;
  if (op == "is_minimized") return call.reply.resolve(native.is_minimized()), true;
  if (op == "is_maximized") return call.reply.resolve(native.is_maximized()), true;
  if (op == "is_focused") return call.reply.resolve(native.is_focused()), true;
  if (op == "scale_factor") return call.reply.resolve(native.scale_factor()), true;
  if (op == "inner_size") {
    auto [w, h] = native.inner_size();
    return call.reply.resolve(Json{{"width", w}, {"height", h}}), true;
  }
  return false;
}

}  // namespace

bool is_builtin_family(std::string_view family) {
  return std::find(families.begin(), families.end(), family) != families.end();
}

bool run_builtin_operation(const NamespacedName& name, Invocation& call, ShellCore& core) {
  bool answered = (name.family == "app" && answer_app(name.operation, call, core)) ||
                  (name.family == "window" && answer_window(name.operation, call, core));
  if (answered) return true;
  // Granted but not built into this shell.
  call.reply.reject("operation " + std::string(name.family) + "|" + std::string(name.operation) +
                    " is not available in this shell");
  return true;
}

}  // namespace tessmaren::shell
