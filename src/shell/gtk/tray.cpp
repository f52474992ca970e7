/*
 * Puts a status notifier item and its menu on the session bus, and separately tracks whether a
 * tray host is registered. GLib's main loop drives both: bus callbacks set flags, store the
 * connection, and trigger the next step. The item exports its object, gains its name, and is then
 * offered to the watcher; hosts read its state through property calls and are told of changes by
 * signals. Menu clicks come back through the callback in the options. Both classes pass their own
 * address to the bus, so their destructors must withdraw each registration before the object goes
 * away.
 */
#include "shell/gtk/tray.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>

#include "shell/gtk/desktop_activation.h"
#include "shell/gtk/status_notifier_pixmap.h"

namespace tessmaren::shell::gtk {
namespace {

// Serves both as the bus name to watch and call and as the interface name in those calls.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
// The menu server is created at this path and the Menu property reports it, so a host finds the
// entries only while both use the same constant.
constexpr const char* menu_path = "/MenuBar";

// GDBus checks incoming calls against this description before they reach the handlers below. A
// property added here needs a branch in on_get_property that returns the same type, and a new
// method is answered by on_method_call with an empty reply.
constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Returns a floating variant, which the caller has to sink or hand to something that does. An icon
// that yields no pixels gives an empty array, still of the declared type, rather than an entry
// without data.
GVariant* pixmap_variant(const RgbaIcon& icon) {
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  std::vector<std::uint8_t> pixels = argb32_network_order(icon);
  if (!pixels.empty()) {
    // The pixels are copied into the variant, so the vector may go at the end of the function. The
    // "@ay" below takes over the floating reference, so there is nothing to release here.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(),
                                                sizeof(std::uint8_t));
    g_variant_builder_add(&images, "(ii@ay)", static_cast<gint32>(icon.width),
                          static_cast<gint32>(icon.height), bytes);
  }
  return g_variant_builder_end(&images);
}

// The item on the session bus under a name of its own, its menu beside it
// (com.canonical.dbusmenu). It offers itself to the tray watcher whenever
// both hold: the name is the item's and a watcher is on the bus, so a
// watcher that comes late or starts again gets it too. The images travel as
// pixels: nothing is written to disk.
class StatusNotifierTray final : public NativeTray {
 public:
  // The parameter has been moved from by the time the name is built, so the id is read from
  // options_, which must stay declared before bus_name_. An id of "line4" gives
  // "org.kde.StatusNotifierItem-line4".
  explicit StatusNotifierTray(NativeTrayOptions options)
      : options_(std::move(options)),
        bus_name_("org.kde.StatusNotifierItem-" + options_.id),
        cancellable_(g_cancellable_new()) {}

  // Also runs after a build that failed early, hence the checks for null and zero. The name is
  // given up before the object is unregistered, and the connection is released last of the three
  // because unregistering still needs it.
  ~StatusNotifierTray() override {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (own_id_ != 0) g_bus_unown_name(own_id_);
    if (connection_ != nullptr) {
      if (object_id_ != 0) g_dbus_connection_unregister_object(connection_, object_id_);
      g_object_unref(connection_);
    }
    if (menu_server_ != nullptr) g_object_unref(menu_server_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (icon_ != nullptr) g_variant_unref(icon_);
    if (attention_icon_ != nullptr) g_variant_unref(attention_icon_);
  }

  // Success means the requests were started, not that an icon is visible: the name and the watcher
  // are reported later through the main loop. By then the node, the images and the menu are in
  // place, which the callbacks rely on. Only a description that cannot be parsed makes it fail.
  Status build() {
    node_ = g_dbus_node_info_new_for_xml(item_xml, nullptr);
    if (node_ == nullptr) return Error{"cannot create the tray icon"};
    // Sunk and kept for the life of the item, because a host may ask for the image at any time and
    // each answer shares this one variant.
    icon_ = g_variant_ref_sink(pixmap_variant(options_.icon));
    // Without an image of its own the item asks for attention with its
    // normal one: the status still tells the host.
    attention_icon_ = options_.attention_icon
                          ? g_variant_ref_sink(pixmap_variant(*options_.attention_icon))
                          : g_variant_ref(icon_);
    build_menu();
    // Without queueing, a name already held by another connection is reported as lost at once
    // instead of being waited for, and the item is then not offered.
    own_id_ =
        g_bus_own_name(G_BUS_TYPE_SESSION, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                       on_bus_acquired, on_name_acquired, on_name_lost, this, nullptr);
    watch_id_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return ok_status();
  }

  // The value is stored before the connection is checked, so a change made before the item is
  // exported is not lost: the host finds it when it first reads Status. Setting the same value
  // again sends nothing.
  void set_attention(bool on) override {
    if (attention_ == on) return;
    attention_ = on;
    if (connection_ == nullptr || object_id_ == 0) return;
    g_dbus_connection_emit_signal(connection_, nullptr, item_path, item_interface, "NewStatus",
                                  g_variant_new("(s)", status()), nullptr);
  }

  // The item's title and tooltip are what tray hosts show when the pointer
  // rests on it.
  void set_status_text(const std::string& text) override {
    // An empty text is a valid change: it brings back the title and tooltip from the options.
    if (status_text_ == text) return;
    status_text_ = text;
    if (connection_ == nullptr || object_id_ == 0) return;
    // These signals carry no value. They tell hosts to read Title and ToolTip again, so
    // status_text_ has to be updated before they go out.
    for (const char* signal : {"NewTitle", "NewToolTip"})
      g_dbus_connection_emit_signal(connection_, nullptr, item_path, item_interface, signal,
                                    nullptr, nullptr);
  }

 private:
  const char* status() const { return attention_ ? "NeedsAttention" : "Active"; }

  void build_menu() {
    menu_server_ = dbusmenu_server_new(menu_path);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& item : options_.menu) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      // The entry owns this copy of the id and frees it when it is itself finalized; on_menu_entry
      // reads it back under the same key.
      g_object_set_data_full(G_OBJECT(entry), "tessmaren-item-id", g_strdup(item.id.c_str()),
                             g_free);
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_entry),
                       this);
      dbusmenu_menuitem_child_append(root, entry);
      // The parent took its own reference when the entry was appended, so the local one is
      // dropped. The root is handed to the server in the same way.
      g_object_unref(entry);
    }
    dbusmenu_server_set_root(menu_server_, root);
    g_object_unref(root);
  }

  // Called from both sides, since the name and the watcher may arrive in either order. If the
  // watcher appears first, name_owned_ is still false and nothing is sent; on_name_acquired then
  // makes the offer. The bus is told not to start a watcher just for this call, which gives up
  // after 5000 milliseconds.
  void offer_to_watcher() {
    if (!name_owned_ || !watcher_present_ || connection_ == nullptr) return;
    g_dbus_connection_call(connection_, watcher_name, watcher_path, watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable_,
                           on_registered, nullptr);
  }

  // Receives no pointer to the tray, so it can still run after a cancelled call whose tray is
  // gone.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    // A watcher that refuses or goes away is offered the item again when it
    // (or the next one) appears.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  // GDBus calls this before it requests the name, so the object already answers when others can
  // see the name. The connection is only lent to the callback, hence the reference of our own;
  // once it is set, a further call leaves the registration as it is.
  static void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    if (tray->connection_ != nullptr) return;
    tray->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    tray->object_id_ = g_dbus_connection_register_object(
        connection, item_path, tray->node_->interfaces[0], &vtable, tray, nullptr, nullptr);
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    tray->name_owned_ = true;
    tray->offer_to_watcher();
  }

  // Also called when the session bus cannot be reached at all. A later on_name_acquired makes the
  // offer again.
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<StatusNotifierTray*>(self)->name_owned_ = false;
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    tray->watcher_present_ = true;
    tray->offer_to_watcher();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<StatusNotifierTray*>(self)->watcher_present_ = false;
  }

  // Each call gets exactly one reply, empty for every method, and replying uses up the invocation.
  // The token branch therefore falls through to the shared reply instead of answering itself.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer) {
    // The host hands over the activation token of the click that is about
    // to reach the menu; the window shown next presents itself with it.
    if (g_strcmp0(method, "ProvideXdgActivationToken") == 0) {
      const gchar* token = nullptr;
      // The "&s" form borrows the string from the parameters, so the token is not freed here.
      g_variant_get(parameters, "(&s)", &token);
      hand_over_activation_token(token);
    }
    // The item is a menu (ItemIsMenu): clicks and scrolls on the icon itself
    // do nothing of their own.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // GDBus takes over the returned value: a floating one is consumed, any other loses one
  // reference. That is why the stored images are returned with an extra reference; without it,
  // repeated reads would free them while the tray still holds them.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const std::string property(name);
    // The status text wins over the configured title. With the title "Press 4" and the text
    // "Offline", hosts read "Offline"; once the text is cleared they read "Press 4" again.
    const std::string title =
        !tray->status_text_.empty() ? tray->status_text_ : tray->options_.title.value_or("");
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(("tessmaren-" + tray->options_.id).c_str());
    if (property == "Title") return g_variant_new_string(title.c_str());
    if (property == "Status") return g_variant_new_string(tray->status());
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return g_variant_ref(tray->icon_);
    if (property == "AttentionIconPixmap") return g_variant_ref(tray->attention_icon_);
    if (property == "OverlayIconPixmap")
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
        property == "AttentionIconName" || property == "AttentionMovieName")
      return g_variant_new_string("");
    if (property == "ToolTip") {
      // Falls back in three steps: status text, configured tooltip, then title. With no status
      // text and no tooltip, a title of "Press 4" is the tip as well; with no title either, the
      // tip is empty.
      const std::string tip =
          !tray->status_text_.empty() ? tray->status_text_ : tray->options_.tooltip.value_or(title);
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), tip.c_str(),
                           "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(tray->options_.menu_on_left_click);
    if (property == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // The id points into data owned by the entry, so it is good only as long as the entry lives.
  static void on_menu_entry(DbusmenuMenuitem* entry, guint, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const char* id =
        static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tessmaren-item-id"));
    if (id != nullptr && tray->options_.on_menu_item) tray->options_.on_menu_item(id);
  }

  NativeTrayOptions options_;
  std::string bus_name_;
  GCancellable* cancellable_;  // the offers to the watcher under way
  GDBusNodeInfo* node_ = nullptr;
  GVariant* icon_ = nullptr;
  GVariant* attention_icon_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  // Zero until the object is registered, and still zero if that fails; the setters then store
  // their value without sending a signal.
  guint object_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool attention_ = false;
  std::string status_text_;  // in place of the title and tooltip while set
};

}  // namespace

// The tray is on the heap before build runs because build gives its address to the bus callbacks.
// Moving the unique_ptr into the base type leaves that address unchanged. On failure the
// destructor releases what was already made.
Result<std::unique_ptr<NativeTray>> create_status_notifier_tray(NativeTrayOptions options) {
  auto tray = std::make_unique<StatusNotifierTray>(std::move(options));
  if (auto built = tray->build(); !built) return built.error();
  return std::unique_ptr<NativeTray>(std::move(tray));
}
// The first answer comes through the main loop, so host_present() is false right after
// construction even when a host is running.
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

// Runs each time a watcher takes the name. The signal subscription is made once and outlives a
// watcher's restart, while the question about the host is put to each new watcher.
void TrayHostMonitor::on_appeared(GDBusConnection* connection, const gchar*, const gchar*,
                                  gpointer self) {
  auto* m = static_cast<TrayHostMonitor*>(self);
  if (m->connection_ == nullptr) {
    m->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    // No signal name is given, so any signal of the watcher's interface on its path leads to a new
    // question, whether a host came or went.
    m->signal_id_ = g_dbus_connection_signal_subscribe(
        connection, nullptr, watcher_name, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, m, nullptr);
  }
  m->refresh(connection);
}

// With the watcher gone there is nobody to ask, so the answer is set directly.
void TrayHostMonitor::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* m = static_cast<TrayHostMonitor*>(self);
  m->host_present_ = false;
}

// The signal is only a cue: its name and arguments are ignored, and the property is read afresh.
void TrayHostMonitor::on_signal(GDBusConnection* connection, const gchar*, const gchar*,
                                const gchar*, const gchar*, GVariant*, gpointer self) {
  static_cast<TrayHostMonitor*>(self)->refresh(connection);
}

// Asynchronous: host_present_ keeps its former value until the reply arrives, and also when the
// call fails or takes longer than 2000 milliseconds. A reply of another shape than "(v)" counts as
// a failure, so the unpacking below can rely on it.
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
        // The reply type only promises a variant, whose content may be of any type, so it is
        // checked before being read as a boolean. Any other type leaves the last known value.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
          static_cast<TrayHostMonitor*>(self)->host_present_ = g_variant_get_boolean(value);
        // Unpacking "v" gave a reference of its own, so the value and the reply are released
        // separately.
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

}  // namespace tessmaren::shell::gtk
