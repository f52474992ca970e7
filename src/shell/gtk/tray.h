// The tray on Linux: a StatusNotifierItem with its menu, and a watch on
// whether any tray host is there to show it.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "shell/backend.h"

namespace tessmaren::shell::gtk {

// Follows org.kde.StatusNotifierWatcher on the session bus: a host is present
// while the watcher is there and reports a registered host.
class TrayHostMonitor {
 public:
  TrayHostMonitor();
  ~TrayHostMonitor();
  TrayHostMonitor(const TrayHostMonitor&) = delete;
  TrayHostMonitor& operator=(const TrayHostMonitor&) = delete;

  bool host_present() const { return host_present_; }

 private:
  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer self);
  void refresh(GDBusConnection* connection);

  GCancellable* cancellable_;  // the monitor's questions to the watcher
  guint watch_id_ = 0;
  guint signal_id_ = 0;
  GDBusConnection* connection_ = nullptr;
  bool host_present_ = false;
};

// The program's StatusNotifierItem with its menu.
Result<std::unique_ptr<NativeTray>> create_status_notifier_tray(NativeTrayOptions options);

}  // namespace tessmaren::shell::gtk
