/* Preloaded into the program by an end-to-end test: the first session-bus
 * connection that the tray indicator library asks for is handed to it half a
 * second late. Its watch for the tray watcher then reports first, as happens
 * now and then on a loaded machine at start-up. Every other caller, and every
 * later call, gets the bus as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*BusGet)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);

typedef struct {
  GAsyncReadyCallback callback;
  gpointer user_data;
  GObject* source;
  GAsyncResult* result;
} LateAnswer;

static gboolean hand_over(gpointer data) {
  LateAnswer* late = data;
  late->callback(late->source, late->result, late->user_data);
  g_object_unref(late->result);
  g_free(late);
  return G_SOURCE_REMOVE;
}

static void hold_back(GObject* source, GAsyncResult* result, gpointer data) {
  LateAnswer* late = data;
  late->source = source;
  late->result = g_object_ref(result);
  g_timeout_add(500, hand_over, late);
}

void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer user_data) {
  static BusGet real_bus_get;
  static gboolean held_back;
  // dlsym answers with an object pointer; the function pointer is copied out
  // of it as POSIX describes.
  if (real_bus_get == NULL) {
    void* symbol = dlsym(RTLD_NEXT, "g_bus_get");
    memcpy(&real_bus_get, &symbol, sizeof real_bus_get);
  }
  Dl_info caller;
  if (!held_back && dladdr(__builtin_return_address(0), &caller) && caller.dli_fname != NULL &&
      strstr(caller.dli_fname, "appindicator") != NULL) {
    held_back = TRUE;
    LateAnswer* late = g_new0(LateAnswer, 1);
    late->callback = callback;
    late->user_data = user_data;
    real_bus_get(bus_type, cancellable, hold_back, late);
    return;
  }
  real_bus_get(bus_type, cancellable, callback, user_data);
}
