#include "shell/gtk/fullscreen_notice.h"

#include <string>

#include "shell/core/trust.h"

namespace tessmaren::shell::gtk {
namespace {

// The notice lives as data on its parent, so it goes with the window.
constexpr const char* notice_key = "tessmaren-fullscreen-notice";
constexpr const char* timer_key = "tessmaren-fullscreen-notice-timer";

void drop_timer(GtkWindow* parent) {
  auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(parent), timer_key));
  if (id != 0) g_source_remove(id);
  g_object_set_data(G_OBJECT(parent), timer_key, nullptr);
}

GtkWidget* make_notice(GtkWindow* parent) {
  GtkWidget* notice = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(notice), std::string(fullscreen_notice).c_str());
  gtk_window_set_transient_for(GTK_WINDOW(notice), parent);
  gtk_window_set_type_hint(GTK_WINDOW(notice), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(GTK_WINDOW(notice), FALSE);
  GtkWidget* label = gtk_label_new(std::string(fullscreen_notice).c_str());
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "label { background: #0d2b33; color: #ffffff; padding: 14px 28px; font-size: 16px; }",
      -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(notice), label);
  gtk_widget_show(label);
  g_object_set_data_full(G_OBJECT(parent), notice_key, notice,
                         reinterpret_cast<GDestroyNotify>(gtk_widget_destroy));
  return notice;
}

}  // namespace

void show_fullscreen_notice(GtkWindow* parent) {
  auto* notice = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parent), notice_key));
  if (notice == nullptr) notice = make_notice(parent);
  // At the top of the monitor the window is on, centred.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(parent));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(parent));
  GdkMonitor* monitor = gdk_window != nullptr
                            ? gdk_display_get_monitor_at_window(display, gdk_window)
                            : gdk_display_get_primary_monitor(display);
  GdkRectangle area{0, 0, 1280, 800};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  int width = 0, height = 0;
  gtk_widget_get_preferred_width(notice, nullptr, &width);
  gtk_widget_get_preferred_height(notice, nullptr, &height);
  gtk_window_move(GTK_WINDOW(notice), area.x + (area.width - width) / 2, area.y + 24);
  gtk_widget_show(notice);
  gdk_window_raise(gtk_widget_get_window(notice));
  drop_timer(parent);
  guint id = g_timeout_add(
      static_cast<guint>(fullscreen_notice_shown.count()),
      [](gpointer data) -> gboolean {
        auto* window = static_cast<GtkWindow*>(data);
        g_object_set_data(G_OBJECT(window), timer_key, nullptr);
        if (auto* n = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), notice_key)))
          gtk_widget_hide(n);
        return G_SOURCE_REMOVE;
      },
      parent);
  g_object_set_data(G_OBJECT(parent), timer_key, GUINT_TO_POINTER(id));
}

void hide_fullscreen_notice(GtkWindow* parent) {
  drop_timer(parent);
  if (auto* n = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parent), notice_key)))
    gtk_widget_hide(n);
}

}  // namespace tessmaren::shell::gtk
