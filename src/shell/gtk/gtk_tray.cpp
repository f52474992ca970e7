#include "shell/gtk/gtk_tray.h"

#include "shell/gtk/pixbuf.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tessmaren::shell::gtk {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// The indicator takes its image from a file: the icon is written at each start,
// atomically and always to the same name, to the user's private runtime
// directory (which the session clears at logout).
std::optional<std::string> write_icon_file(const RgbaIcon& icon, const char* name) {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/tessmaren";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::nullopt;
  std::string path = dir + "/" + name;
  std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
  gboolean saved = gdk_pixbuf_save(pixbuf, temp.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved || std::rename(temp.c_str(), path.c_str()) != 0) return std::nullopt;
  return path;
}

// The indicator library watches for the tray watcher and fetches its bus
// connection in two separate asynchronous steps; when the watcher's
// appearance is reported first (a loaded machine at start-up), the item is
// never offered to the watcher and nothing in the library tries again. The
// tray therefore looks again a little later: while a watcher is on the bus
// and the item has not connected to it, the item is made anew.
constexpr guint first_connection_check_ms = 2000;
constexpr guint last_connection_check_ms = 30000;

class StatusNotifierTray final : public NativeTray {
 public:
  StatusNotifierTray(NativeTrayOptions options, std::function<bool()> watcher_present)
      : options_(std::move(options)), watcher_present_(std::move(watcher_present)) {}
  ~StatusNotifierTray() override {
    if (check_source_ != 0) g_source_remove(check_source_);
    if (indicator_ != nullptr) g_object_unref(indicator_);
  }

  Status build() {
    icon_path_ = write_icon_file(options_.icon, "tray-icon.png");
    if (!icon_path_) return Error{"cannot store the tray icon image"};
    // Without an image of its own the item asks for attention with its
    // normal one: the status still tells the host.
    attention_icon_path_ = options_.attention_icon ? write_icon_file(*options_.attention_icon,
                                                                     "tray-attention-icon.png")
                                                   : icon_path_;
    if (!attention_icon_path_) return Error{"cannot store the tray attention icon image"};
    if (!make_indicator()) return Error{"cannot create the tray icon"};
    schedule_connection_check(first_connection_check_ms);
    return ok_status();
  }

  void set_attention(bool on) override {
    attention_ = on;
    if (indicator_ != nullptr) show_status();
  }

  // The item's title is what tray hosts show when the pointer rests on it.
  void set_status_text(const std::string& text) override {
    status_text_ = text;
    if (indicator_ != nullptr) show_title();
  }

 private:
  // The attention image is given to the item the first time it asks: given
  // at start, the library's handling of it held up the main loop for a second
  // or more on a loaded machine.
  void show_status() {
    if (attention_ && !attention_icon_given_) {
      app_indicator_set_attention_icon_full(indicator_, attention_icon_path_->c_str(),
                                            "Needs attention");
      attention_icon_given_ = true;
    }
    app_indicator_set_status(
        indicator_, attention_ ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
  }

  void show_title() {
    const char* title = !status_text_.empty() ? status_text_.c_str()
                        : options_.title      ? options_.title->c_str()
                                              : nullptr;
    if (title != nullptr || titled_) app_indicator_set_title(indicator_, title ? title : "");
    titled_ = title != nullptr;
  }

  bool make_indicator() {
    attention_icon_given_ = false;
    titled_ = false;
    indicator_ = app_indicator_new(("tessmaren-" + options_.id).c_str(), icon_path_->c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return false;
    show_title();
    // Each indicator gets a menu of its own: the menu's bus export belongs to
    // the indicator that published it.
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : options_.menu) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      g_object_set_data_full(G_OBJECT(widget), "tessmaren-item-id", g_strdup(item.id.c_str()),
                             g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
      gtk_widget_show(widget);
    }
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    show_status();
    return true;
  }

  // An item stuck that way holds a reference to itself that the library never
  // gives back: disposing it takes the item and its menu off the bus all the
  // same. The menu's server is let go first, as disposing lets it go without
  // forgetting it and would let it go twice when the last reference goes.
  void drop_stuck_indicator() {
    g_object_set(indicator_, "dbus-menu-server", nullptr, nullptr);
    g_object_run_dispose(G_OBJECT(indicator_));
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }

  bool connected() const {
    gboolean connected = FALSE;
    g_object_get(indicator_, "connected", &connected, nullptr);
    return connected != FALSE;
  }

  void schedule_connection_check(guint delay_ms) {
    check_delay_ms_ = delay_ms;
    check_source_ = g_timeout_add(delay_ms, on_connection_check, this);
  }

  static gboolean on_connection_check(gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    tray->check_source_ = 0;
    // Once connected, the library itself follows the watcher's restarts.
    if (tray->connected()) return G_SOURCE_REMOVE;
    if (tray->watcher_present_()) {
      tray->drop_stuck_indicator();
      if (!tray->make_indicator()) return G_SOURCE_REMOVE;
    }
    tray->schedule_connection_check(std::min(tray->check_delay_ms_ * 2, last_connection_check_ms));
    return G_SOURCE_REMOVE;
  }

  static void on_activate(GtkMenuItem* widget, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const char* id =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "tessmaren-item-id"));
    if (id != nullptr && tray->options_.on_menu_item) tray->options_.on_menu_item(id);
  }

  NativeTrayOptions options_;
  std::function<bool()> watcher_present_;
  AppIndicator* indicator_ = nullptr;
  std::optional<std::string> icon_path_;
  std::optional<std::string> attention_icon_path_;
  bool attention_ = false;
  bool attention_icon_given_ = false;  // to this indicator
  std::string status_text_;            // in place of the title while not ""
  bool titled_ = false;                // this indicator has a title
  guint check_source_ = 0;
  guint check_delay_ms_ = first_connection_check_ms;
};

}  // namespace

Result<std::unique_ptr<NativeTray>> create_status_notifier_tray(
    NativeTrayOptions options, std::function<bool()> watcher_present) {
  auto tray = std::make_unique<StatusNotifierTray>(std::move(options), std::move(watcher_present));
  if (auto built = tray->build(); !built) return built.error();
  return std::unique_ptr<NativeTray>(std::move(tray));
}

TrayHostMonitor::TrayHostMonitor() : cancellable_(g_cancellable_new()) {
  watch_id_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                               on_appeared, on_vanished, this, nullptr);
}

TrayHostMonitor::~TrayHostMonitor() {
  // A question still on its way is answered "cancelled", and its callback
  // then never touches this monitor.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (connection_ != nullptr) {
    if (signal_id_ != 0) g_dbus_connection_signal_unsubscribe(connection_, signal_id_);
    g_object_unref(connection_);
  }
}

void TrayHostMonitor::on_appeared(GDBusConnection* connection, const gchar*, const gchar*,
                                  gpointer self) {
  auto* m = static_cast<TrayHostMonitor*>(self);
  m->watcher_present_ = true;
  if (m->connection_ == nullptr) {
    m->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    m->signal_id_ = g_dbus_connection_signal_subscribe(
        connection, nullptr, watcher_name, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, m, nullptr);
  }
  m->refresh(connection);
}

void TrayHostMonitor::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* m = static_cast<TrayHostMonitor*>(self);
  m->watcher_present_ = false;
  m->host_present_ = false;
}

void TrayHostMonitor::on_signal(GDBusConnection* connection, const gchar*, const gchar*,
                                const gchar*, const gchar*, GVariant*, gpointer self) {
  static_cast<TrayHostMonitor*>(self)->refresh(connection);
}

void TrayHostMonitor::refresh(GDBusConnection* connection) {
  g_dbus_connection_call(
      connection, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) return;  // failed, or cancelled with the monitor gone
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
          static_cast<TrayHostMonitor*>(self)->host_present_ = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

}  // namespace tessmaren::shell::gtk
