#include "shell/builtin_operations.h"

#include <algorithm>
#include <array>

#include "shell/build_values.h"
#include "shell/running_shell.h"

namespace tessmaren::shell {
namespace {

constexpr std::array<std::string_view, 9> families = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

bool answer_app(std::string_view op, Invocation& call, RunningShell& core) {
  const ShellSettings& s = core.settings();
  if (op == "name") return call.reply.resolve(s.product_name), true;
  if (op == "identifier") return call.reply.resolve(s.identifier), true;
  if (op == "version") return call.reply.resolve(s.version), true;
  if (op == "shell_version") return call.reply.resolve(build_values::shell_version), true;
  if (op == "bundle_type") return call.reply.resolve(nullptr), true;  // not run from a package
  return false;
}

Json position(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}
Json size(int w, int h) {
  return Json{{"width", w}, {"height", h}};
}

// The window an operation addresses: its `label` argument, else the caller's.
RunningShell::Window* target_window(Invocation& call, RunningShell& core) {
  if (const Json* args = std::get_if<Json>(&call.args); args && args->is_object()) {
    if (auto label = args->find("label"); label != args->end() && label->is_string())
      return core.find_window(label->get_ref<const std::string&>());
  }
  return core.find_window(call.webview.window_label);
}

bool answer_window(std::string_view op, Invocation& call, RunningShell& core) {
  if (op == "list") {
    Json labels = Json::array();
    core.for_each_window([&labels](RunningShell::Window& w) { labels.push_back(w.label); });
    return call.reply.resolve(std::move(labels)), true;
  }
  RunningShell::Window* window = target_window(call, core);
  if (window == nullptr) return call.reply.reject("window not found"), true;
  if (op == "toggle_maximize")
    return window->native->toggle_maximize(), call.reply.resolve(nullptr), true;
  if (op == "is_visible") return call.reply.resolve(window->record.visible), true;
  if (op == "is_minimized") return call.reply.resolve(window->native->is_minimized()), true;
  NativeWindowState st = window->native->state();
  const std::pair<std::string_view, Json> answers[] = {
      {"title", st.title},
      {"scale_factor", st.scale_factor},
      {"inner_position", position(st.inner_x, st.inner_y)},
      {"outer_position", position(st.outer_x, st.outer_y)},
      {"inner_size", size(st.inner_width, st.inner_height)},
      {"outer_size", size(st.outer_width, st.outer_height)},
      {"is_fullscreen", st.fullscreen},
      {"is_maximized", st.maximized},
      {"is_focused", st.focused},
      {"is_decorated", st.decorated},
      {"is_resizable", st.resizable},
      {"is_maximizable", st.maximizable},
      {"is_minimizable", st.minimizable},
      {"is_closable", st.closable},
      {"is_enabled", st.enabled},
      {"is_always_on_top", st.always_on_top},
      {"theme", st.dark_theme ? "dark" : "light"},
  };
  for (const auto& [name, value] : answers)
    if (op == name) return call.reply.resolve(value), true;
  return false;
}

}  // namespace

bool is_builtin_family(std::string_view family) {
  return std::find(families.begin(), families.end(), family) != families.end();
}

void run_builtin_operation(const NamespacedName& name, Invocation& call, RunningShell& core) {
  bool answered = (name.family == "app" && answer_app(name.operation, call, core)) ||
                  (name.family == "window" && answer_window(name.operation, call, core));
  if (!answered)  // granted, but this shell does not carry it
    call.reply.reject("operation " + std::string(name.family) + "|" + std::string(name.operation) +
                      " is not available in this shell");
}

}  // namespace tessmaren::shell
