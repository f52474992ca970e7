// The bar across the top of the window that says the values shown may be
// out of date: a GTK widget of the program's own beside the web view, not in
// it, so no page or frame can hide, move or imitate it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tessmaren::shell::gtk {

class StaleBar {
 public:
  // `reload` runs when the operator presses the bar's reload button.
  explicit StaleBar(std::function<void()> reload);
  ~StaleBar();
  StaleBar(const StaleBar&) = delete;
  StaleBar& operator=(const StaleBar&) = delete;

  // Packed above the view; hidden until there is something to say.
  GtkWidget* widget() const { return bar_; }
  // Puts the bar up with `text`, or takes it down ("").
  void show(const std::string& text, bool reload_button);

 private:
  static void on_response(GtkInfoBar*, gint response, gpointer self);

  std::function<void()> reload_;
  GtkWidget* bar_;
  GtkWidget* label_;
  GtkWidget* reload_button_;
};

}  // namespace tessmaren::shell::gtk
