#include "lib/handlers.h"

namespace tessmaren::app {

shell::Status setup(const shell::ShellHandle& app) {
  auto open = app.make_menu_item("open", "Open SCADA", true, std::nullopt);
  if (!open) return open.error();
  auto quit = app.make_menu_item("quit", "Quit", true, std::nullopt);
  if (!quit) return quit.error();
  auto menu = app.make_menu({std::move(open).value(), std::move(quit).value()});
  if (!menu) return menu.error();

  shell::TrayIconBuilder tray = app.new_tray_icon();
  const shell::RgbaIcon* icon = app.default_window_icon();
  if (icon == nullptr) app.fatal_error("the application has no default window icon for the tray");
  tray.icon = *icon;
  tray.attention_icon = app.settings().tray_attention_icon;
  tray.menu = std::move(menu).value();
  tray.on_menu_event = on_tray_menu;
  if (auto built = app.build_tray_icon(std::move(tray)); !built) return built;

  auto main = app.get_window("main");
  if (!main) app.fatal_error("the main window `main` was not found");
  // The listener keeps its own copy of the handle; a failed registration is ignored.
  (void)main->on_window_event(
      [main = *main](shell::WindowEvent& event) { on_main_window_event(main, event); });
  // An alarm's notification the operator clicks, in its popup or where the
  // desktop keeps it, leads to the window as "Open SCADA" does.
  (void)app.on_notification_activated(bring_main_window_back);
  return shell::ok_status();
}

}  // namespace tessmaren::app
