#include "lib/handlers.h"

namespace tessmaren::app {

void bring_main_window_back(const shell::ShellHandle& app) {
  if (auto main = app.get_window("main")) {
    // Both fail only once the loop has ended, when there is nothing to bring back.
    (void)main->show();
    (void)main->set_focus();
  }
}

void on_tray_menu(const shell::ShellHandle& app, std::string_view item_id) {
  if (item_id == "open") {
    bring_main_window_back(app);
  } else if (item_id == "quit") {
    app.exit_now(0);
  }
}

void on_main_window_event(const shell::WindowHandle& main, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::close_requested) return;
  event.prevent_close();
  (void)main.hide();  // fails only once the loop has ended: nothing left to hide
}

}  // namespace tessmaren::app
