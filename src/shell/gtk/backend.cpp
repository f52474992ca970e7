// The Linux backend: GTK's main loop, WebKitGTK web views, a
// StatusNotifierItem tray and freedesktop notifications.
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/core/embedded_content.h"
#include "shell/core/preferred_languages.h"
#include "shell/gtk/engine_settings.h"
#include "shell/gtk/native_window.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/tray.h"

namespace tessmaren::shell::gtk {
namespace {

// The shell's own content: a scheme of its own, which the web context serves.
const std::string content_scheme_name("tessmaren");
const std::string content_host_name("localhost");

// Answers requests under the shell's content address from the embedded table.
void serve_content_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* content = static_cast<const EmbeddedContent*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = serve_content(*content, path ? path : "/");
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::vector<std::uint8_t>(std::move(file->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  std::string mime = file->content_type();
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The engine takes the locale as it is and would give the page "C" under the
// C locale, a tag Intl rejects; it is given well-formed tags instead.
void set_preferred_languages(WebKitWebContext* context) {
  auto value = [](const char* name) {
    const char* v = g_getenv(name);
    return std::string_view(v != nullptr ? v : "");
  };
  std::vector<std::string> tags = preferred_languages(
      {value("LANGUAGE"), value("LC_ALL"), value("LC_MESSAGES"), value("LANG")});
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// Without a GPU, accelerated compositing only costs memory: the web process
// would composite in software into large extra buffers.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

constexpr std::chrono::milliseconds heap_trim_interval{60'000};

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    if (context_ != nullptr) g_object_unref(context_);
  }

  Status initialise(const ShellSettings& settings) override {
    if (!gtk_init_check(nullptr, nullptr))
      return Error{"failed to initialise GTK: cannot open the display"};
    ui_thread_ = std::this_thread::get_id();
    product_name_ = settings.product_name;
    content_ = &settings.content;

    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + settings.identifier;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + settings.identifier;
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    // A server whose certificate does not verify is never shown, and nothing
    // offers a way around it.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    // The sign-in dialog offers no "remember": a control room often shares
    // one account, whose password must not land in one user's keyring.
    webkit_website_data_manager_set_persistent_credential_storage_enabled(data, FALSE);
    // Cookies are kept in memory only unless given a store: the sign-in
    // survives a restart as in a browser profile. Local storage and IndexedDB
    // already live under the base data directory.
    std::string cookie_store = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), cookie_store.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // A page that grows without bound has its content process ended by the
    // engine (reported as over its memory limit) and is reloaded.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, gtk_engine::memory_limit_mib);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, gtk_engine::memory_check_seconds);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                               data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, gtk_engine::cache_model);
    set_preferred_languages(context_);
    webkit_web_context_register_uri_scheme(context_, content_scheme_name.c_str(),
                                           serve_content_request,
                                           const_cast<EmbeddedContent*>(content_), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context_), content_scheme_name.c_str());
    gpu_available_ = has_gpu_render_node();
    tray_hosts_ = std::make_unique<TrayHostMonitor>();
    notifier_ = std::make_unique<NotificationSender>(product_name_);
    return ok_status();
  }

  std::string content_scheme() const override { return content_scheme_name; }
  std::string content_host() const override { return content_host_name; }

  void run_loop(std::function<void()> on_ready) override {
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    // The window runs for weeks through many short-lived allocations; the
    // allocator keeps what they freed unless asked to give it back.
    g_timeout_add_seconds(
        static_cast<guint>(
            std::chrono::duration_cast<std::chrono::seconds>(heap_trim_interval).count()),
        [](gpointer) -> gboolean {
          malloc_trim(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_main();
  }

  void quit_loop() override { gtk_main_quit(); }

  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  bool post_to_ui(std::function<void()> work) override {
    auto* task = new std::function<void()>(std::move(work));
    // Sources of one priority run in the order they were added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return true;
  }

  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
    auto* task = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  Result<std::unique_ptr<NativeWindow>> create_window(NativeWindowOptions options) override {
    TrayHostMonitor* hosts = tray_hosts_.get();
    return std::unique_ptr<NativeWindow>(std::make_unique<GtkNativeWindow>(
        std::move(options), context_, gpu_available_, [hosts] { return hosts->host_present(); }));
  }

  Result<std::unique_ptr<NativeTray>> create_tray(NativeTrayOptions options) override {
    return create_status_notifier_tray(std::move(options));
  }

  void deliver_notification(const PreparedNotification& notification) override {
    notifier_->send(notification);
  }

  void on_notification_activated(std::function<void()> activated) override {
    notifier_->on_activated(std::move(activated));
  }

  void open_in_browser(const std::string& url) override {
    // The address is one argument of the desktop's handler, never a command line.
    g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
  }

  std::optional<std::string> executable_path() const override {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }

  std::vector<std::uint8_t> random_bytes(std::size_t count) override {
    std::vector<std::uint8_t> out(count);
    std::size_t filled = 0;
    while (filled < count) {
      ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
      if (n <= 0) return {};
      filled += static_cast<std::size_t>(n);
    }
    return out;
  }

  [[noreturn]] void exit_now(int status) override { ::_exit(status); }

 private:
  std::thread::id ui_thread_;
  bool gpu_available_ = false;
  std::string product_name_;
  const EmbeddedContent* content_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<TrayHostMonitor> tray_hosts_;
  std::unique_ptr<NotificationSender> notifier_;
};

}  // namespace
}  // namespace tessmaren::shell::gtk

namespace tessmaren::shell {
std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<gtk::GtkBackend>();
}
}  // namespace tessmaren::shell
