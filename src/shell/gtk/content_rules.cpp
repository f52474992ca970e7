#include "shell/gtk/content_rules.h"

#include <cstdio>

namespace tessmaren::shell::gtk {

namespace {

constexpr const char* rules_identifier = "frame-requests";

void on_compiled(GObject* source, GAsyncResult* result, gpointer data) {
  auto* manager = static_cast<WebKitUserContentManager*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (filter != nullptr) {
    webkit_user_content_manager_add_filter(manager, filter);
    webkit_user_content_filter_unref(filter);
  } else {
    std::fprintf(stderr, "tessmaren: the engine refused the frames' request rules: %s\n",
                 error != nullptr ? error->message : "no reason given");
    g_clear_error(&error);
  }
  g_object_unref(manager);
  g_object_unref(source);
}

}  // namespace

void add_content_rules(WebKitUserContentManager* manager, WebKitWebContext* context,
                       const std::string& rules) {
  const gchar* cache = webkit_website_data_manager_get_base_cache_directory(
      webkit_web_context_get_website_data_manager(context));
  gchar* path =
      g_build_filename(cache != nullptr ? cache : g_get_user_cache_dir(), "content-rules", nullptr);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(path);
  g_free(path);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  // The store and the manager are held until the rules are in.
  webkit_user_content_filter_store_save(store, rules_identifier, source, nullptr, on_compiled,
                                        g_object_ref(manager));
  g_bytes_unref(source);
}

}  // namespace tessmaren::shell::gtk
