// The GtkWindow of the native window: made from the window's settings, the
// window-operation primitives, its state, and what its window manager tells.
#include <gtk/gtk.h>

#include "shell/gtk/desktop_activation.h"
#include "shell/gtk/icon.h"
#include "shell/gtk/native_window.h"
#include "shell/gtk/server_probe.h"
#include "shell/gtk/stale_bar.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessmaren::shell::gtk {
namespace {

void apply_window_settings(GtkWindow* window, const WindowSettings& ws, const RgbaIcon* icon) {
  gtk_window_set_title(window, ws.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(ws.width), static_cast<int>(ws.height));
  // The minimum is the web view's (see GtkNativeWindow): hints for the
  // window would count the decorations GTK draws itself.
  GdkGeometry geometry{};
  int hints = 0;
  if (ws.max_width || ws.max_height) {
    geometry.max_width = static_cast<int>(ws.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(ws.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
  if (ws.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (ws.x && ws.y) gtk_window_move(window, static_cast<int>(*ws.x), static_cast<int>(*ws.y));
  gtk_window_set_resizable(window, ws.resizable);
  gtk_window_set_deletable(window, ws.closable);
  gtk_window_set_decorated(window, ws.decorations);
  gtk_window_set_skip_taskbar_hint(window, ws.skip_taskbar);
  gtk_window_set_keep_above(window, ws.always_on_top);
  gtk_window_set_keep_below(window, ws.always_on_bottom);
  gtk_window_set_accept_focus(window, ws.focusable);
  gtk_window_set_focus_on_map(window, ws.focus);
  if (ws.maximized) gtk_window_maximize(window);
  if (ws.fullscreen) gtk_window_fullscreen(window);
  if (icon != nullptr && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    GdkPixbuf* pixbuf = pixbuf_from_rgba(*icon);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

guint32 current_server_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
    return gdk_x11_get_server_time(gdk_window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

void GtkNativeWindow::make_window(const WindowSettings& ws, const RgbaIcon* icon) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  apply_window_settings(GTK_WINDOW(window_), ws, icon);
}

// The bar of the program's own above the view, outside the page.
void GtkNativeWindow::lay_out(const WindowSettings& ws) {
  stale_bar_ = std::make_unique<StaleBar>([this] {
    if (events_.reload_requested) events_.reload_requested();
  });
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), stale_bar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(webview_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_widget_show(column);
  server_probes_ = std::make_unique<ServerProbes>();
  g_object_set_data(G_OBJECT(webview_), window_key, this);
  // The page's own area keeps the minimum size, whoever draws the title bar.
  if (ws.min_width || ws.min_height)
    gtk_widget_set_size_request(GTK_WIDGET(webview_), static_cast<int>(ws.min_width.value_or(-1)),
                                static_cast<int>(ws.min_height.value_or(-1)));
}

void GtkNativeWindow::connect_window_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // Only an X server without a compositing manager tells a window it is
  // wholly covered; elsewhere the event never says so.
  gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(on_visibility), this);
}

void GtkNativeWindow::show_at_start(bool focus) {
  gtk_widget_show(window_);
  if (focus) gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
}

// A window that was minimised when it was hidden comes back minimised.
void GtkNativeWindow::show_window() {
  if (hidden_while_minimized_) gtk_window_iconify(GTK_WINDOW(window_));
  iconified_ = hidden_while_minimized_;
  hidden_while_minimized_ = false;
  gtk_widget_show(window_);
  report_sight();
}

// The widget is only unmapped: the web view and its page keep running. The
// X server tells a mapped window again whether it is covered.
void GtkNativeWindow::hide_window() {
  hidden_while_minimized_ = iconified_;
  covered_ = false;
  gtk_widget_hide(window_);
}

bool GtkNativeWindow::is_minimized() {
  return iconified_;
}

bool GtkNativeWindow::is_foreground() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

// With the X server's current time: a window manager that prevents focus
// stealing lets a request carrying the latest time through.
void GtkNativeWindow::bring_to_foreground() {
  gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
}

bool GtkNativeWindow::is_active() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

// On X11 the urgency hint, cleared again when the window becomes active (see
// on_active_changed); GTK sends no urgency to a Wayland compositor, which is
// asked through an activation request it will not grant instead (and clears
// the mark itself when the window becomes active).
void GtkNativeWindow::demand_attention_until_foreground() {
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  request_attention_by_activation(window_);
}

NativeWindowState GtkNativeWindow::state() {
  NativeWindowState st;
  GtkWindow* window = GTK_WINDOW(window_);
  const char* title = gtk_window_get_title(window);
  st.title = title ? title : "";
  int scale = gtk_widget_get_scale_factor(window_);
  st.scale_factor = scale;
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  st.inner_width = w * scale;
  st.inner_height = h * scale;
  st.outer_width = st.inner_width;
  st.outer_height = st.inner_height;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    st.inner_x = x * scale;
    st.inner_y = y * scale;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    st.outer_x = frame.x * scale;
    st.outer_y = frame.y * scale;
    st.outer_width = frame.width * scale;
    st.outer_height = frame.height * scale;
  }
  st.fullscreen = (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  st.maximized = gtk_window_is_maximized(window);
  st.focused = gtk_window_is_active(window);
  st.decorated = gtk_window_get_decorated(window);
  st.resizable = gtk_window_get_resizable(window);
  st.closable = gtk_window_get_deletable(window);
  st.enabled = gtk_widget_get_sensitive(window_);
  st.always_on_top = (window_state_ & GDK_WINDOW_STATE_ABOVE) != 0;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  st.dark_theme = dark;
  return st;
}

void GtkNativeWindow::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkNativeWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
}

gboolean GtkNativeWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  return w->events_.close_requested && w->events_.close_requested() ? TRUE : FALSE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (w->events_.destroyed) w->events_.destroyed();
}

void GtkNativeWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (gtk_window_is_active(GTK_WINDOW(w->window_)))
    gtk_window_set_urgency_hint(GTK_WINDOW(w->window_), FALSE);
}

gboolean GtkNativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->window_state_ = event->new_window_state;
  // While hidden the window manager reports it withdrawn, not restored.
  if (!gtk_widget_get_visible(w->window_)) return FALSE;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    w->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  w->report_sight();
  return FALSE;
}

gboolean GtkNativeWindow::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->covered_ = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  w->report_sight();
  return FALSE;
}

void GtkNativeWindow::report_sight() {
  if (events_.sight_changed) events_.sight_changed(WindowSight{iconified_, covered_});
}

// The view unmapped but kept in the window: the engine takes its page for a
// hidden one (no frames; timers as the engine's settings keep them), and
// draws it again, at the same size, once mapped.
void GtkNativeWindow::set_page_drawn(bool drawn) {
  gtk_widget_set_child_visible(GTK_WIDGET(webview_), drawn);
}

}  // namespace tessmaren::shell::gtk
