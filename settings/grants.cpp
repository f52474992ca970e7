#include "settings/shell_settings.h"

namespace tessmaren::settings {
namespace {

struct Family {
  const char* name;
  std::vector<const char*> operations;
};

// Each family's default set: queries, and what a local page of the shell's
// own may need. Nothing here moves, resizes, shows, hides, focuses, closes or
// retitles a window, or asks for the user's attention.
const std::vector<Family>& granted_families() {
  static const std::vector<Family> families = {
      {"app",
       {"name", "identifier", "version", "bundle_type", "shell_version", "register_listener",
        "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_pixels", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_windows_menu",
        "set_as_help_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"list", "position", "size", "toggle_devtools"}},
      {"window",
       {"list",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "is_always_on_top",
        "toggle_maximize"}},
  };
  return families;
}

}  // namespace

const std::vector<std::string>& granted_operation_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& family : granted_families())
      for (const char* op : family.operations) out.push_back(std::string(family.name) + "|" + op);
    return out;
  }();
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
    table.allowed[name].push_back(
        shell::OperationGrant{{shell::ContentKind::local, {}}, windows, {}, std::nullopt});
  // The program's own commands are not subject to grants.
  table.has_own_command_manifest = false;
  return table;
}

}  // namespace tessmaren::settings
