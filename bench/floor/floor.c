// The floor: the least a GTK 3 + WebKitGTK program does to show one page and
// answer a script message. The benchmarks hold the program against it.
//
//   floor URL [--cache-model=web-browser|document-viewer|document-browser]
//             [--hw-accel=never|on-demand|always] [--redirect-page=FILE]
//             [--decode-reply] [--feature=IDENTIFIER=0|1 ...]
//   floor --list-features
//
// With --redirect-page the window first loads FILE from a local scheme, as the
// program loads its own redirect page, instead of loading URL itself. With
// --decode-reply the answer is {"ok":null} and the page is told (by
// window.__FLOOR_DECODE_REPLY) to decode it. Each --feature turns one of the
// engine's features (webkit_settings_get_all_features) on or off;
// --list-features prints them (identifier, default, status, category, name)
// and exits, to find which ones a variant may set.
//
// The page reaches the handler as window.webkit.messageHandlers.floor; every
// message is answered at once with the text "null". The engine settings in
// force are printed on standard error.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  JSCValue* answer =
      jsc_value_new_string(jsc_value_get_context(value), data ? (const char*)data : "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Every request under the local scheme gets the redirect page.
static void serve_redirect_page(WebKitURISchemeRequest* request, gpointer page) {
  GBytes* bytes = page;
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(bytes),
                                   "text/html; charset=utf-8");
  g_object_unref(stream);
}

static const char* option(int argc, char** argv, const char* name) {
  size_t n = strlen(name);
  for (int i = 2; i < argc; ++i)
    if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return NULL;
}

static const char* status_name(WebKitFeatureStatus status) {
  switch (status) {
    case WEBKIT_FEATURE_STATUS_EMBEDDER:
      return "embedder";
    case WEBKIT_FEATURE_STATUS_UNSTABLE:
      return "unstable";
    case WEBKIT_FEATURE_STATUS_INTERNAL:
      return "internal";
    case WEBKIT_FEATURE_STATUS_DEVELOPER:
      return "developer";
    case WEBKIT_FEATURE_STATUS_TESTABLE:
      return "testable";
    case WEBKIT_FEATURE_STATUS_PREVIEW:
      return "preview";
    case WEBKIT_FEATURE_STATUS_STABLE:
      return "stable";
    case WEBKIT_FEATURE_STATUS_MATURE:
      return "mature";
  }
  return "?";
}

static int list_features(void) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize k = 0; k < webkit_feature_list_get_length(features); ++k) {
    WebKitFeature* feature = webkit_feature_list_get(features, k);
    const char* name = webkit_feature_get_name(feature);
    g_print("%s\t%d\t%s\t%s\t%s\n", webkit_feature_get_identifier(feature),
            (int)webkit_feature_get_default_value(feature),
            status_name(webkit_feature_get_status(feature)),
            webkit_feature_get_category(feature) ? webkit_feature_get_category(feature) : "",
            name ? name : "");
  }
  webkit_feature_list_unref(features);
  return 0;
}

static gboolean flag(int argc, char** argv, const char* name) {
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], name) == 0) return TRUE;
  return FALSE;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--list-features") == 0) return list_features();
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: floor URL [--cache-model=...] [--hw-accel=...]\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  const char* cache = option(argc, argv, "--cache-model");
  if (cache && strcmp(cache, "document-viewer") == 0)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  else if (cache && strcmp(cache, "document-browser") == 0)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  else if (cache)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);

  const char* redirect_page = option(argc, argv, "--redirect-page");
  if (redirect_page) {
    gchar* text = NULL;
    gsize length = 0;
    if (!g_file_get_contents(redirect_page, &text, &length, NULL)) {
      g_printerr("floor: cannot read %s\n", redirect_page);
      return 2;
    }
    webkit_web_context_register_uri_scheme(context, "tessmaren", serve_redirect_page,
                                           g_bytes_new_take(text, length), NULL);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "tessmaren");
  }

  gboolean decode_reply = flag(argc, argv, "--decode-reply");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (decode_reply) {
    WebKitUserScript* script = webkit_user_script_new(
        "window.__FLOOR_DECODE_REPLY = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   decode_reply ? "{\"ok\":null}" : NULL);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const char* hw = option(argc, argv, "--hw-accel");
  if (hw && strcmp(hw, "never") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  else if (hw && strcmp(hw, "always") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  else if (hw)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (int i = 2; i < argc; ++i) {
    if (strncmp(argv[i], "--feature=", 10) != 0) continue;
    const char* setting = argv[i] + 10;
    const char* equals = strrchr(setting, '=');
    gboolean found = FALSE;
    for (gsize k = 0; equals && k < webkit_feature_list_get_length(features); ++k) {
      WebKitFeature* feature = webkit_feature_list_get(features, k);
      const char* id = webkit_feature_get_identifier(feature);
      if (strlen(id) == (size_t)(equals - setting) && strncmp(id, setting, equals - setting) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, strcmp(equals + 1, "1") == 0);
        g_printerr("floor: feature %s=%s\n", id, equals + 1);
        found = TRUE;
      }
    }
    if (!found) {
      g_printerr("floor: no such feature: %s\n", setting);
      return 2;
    }
  }
  webkit_feature_list_unref(features);
  g_printerr("floor: webkitgtk %u.%u.%u cache-model=%d hw-accel=%d\n", webkit_get_major_version(),
             webkit_get_minor_version(), webkit_get_micro_version(),
             (int)webkit_web_context_get_cache_model(context),
             (int)webkit_settings_get_hardware_acceleration_policy(settings));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, redirect_page ? "tessmaren://localhost/" : argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
