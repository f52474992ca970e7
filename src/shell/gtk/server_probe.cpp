#include "shell/gtk/server_probe.h"

#include <memory>

namespace tessmaren::shell::gtk {

namespace {

struct Request {
  std::function<void(bool)> done;
  GCancellable* cancellable = g_cancellable_new();
  GCancellable* gone = nullptr;  // the probes' owner went
  gulong gone_handler = 0;
  guint timer = 0;
  SoupMessage* message = nullptr;

  ~Request() {
    if (timer != 0) g_source_remove(timer);
    if (gone_handler != 0) g_cancellable_disconnect(gone, gone_handler);
    g_object_unref(gone);
    g_object_unref(cancellable);
    if (message != nullptr) g_object_unref(message);
  }
};

void sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  GInputStream* body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  bool answered = body != nullptr && soup_message_get_status(request->message) > 0;
  if (body != nullptr) {
    // Closing unread drops the connection's rest; a HEAD answer has none.
    g_input_stream_close(body, nullptr, nullptr);
    g_object_unref(body);
  }
  if (error != nullptr) g_error_free(error);
  if (g_cancellable_is_cancelled(request->gone)) return;
  request->done(answered);
}

}  // namespace

ServerProbes::ServerProbes()
    : session_(soup_session_new_with_options("max-conns-per-host", 2, nullptr)),
      gone_(g_cancellable_new()) {
  // The request's own time limit is the caller's (ask); libsoup's is longer.
  soup_session_set_idle_timeout(session_, 30);
}

ServerProbes::~ServerProbes() {
  g_cancellable_cancel(gone_);
  soup_session_abort(session_);
  g_object_unref(session_);
  g_object_unref(gone_);
}

void ServerProbes::ask(const std::string& url, std::chrono::milliseconds limit,
                       std::function<void(bool)> done) {
  SoupMessage* message = soup_message_new(SOUP_METHOD_HEAD, url.c_str());
  if (message == nullptr) {
    done(false);
    return;
  }
  // Nothing kept: each answer is the server's own, now.
  soup_message_headers_replace(soup_message_get_request_headers(message), "Cache-Control",
                               "no-cache");
  auto* request = new Request;
  request->done = std::move(done);
  request->message = message;
  request->gone = G_CANCELLABLE(g_object_ref(gone_));
  // The owner going cancels the request under way.
  request->gone_handler = g_cancellable_connect(
      gone_, G_CALLBACK(+[](GCancellable*, gpointer c) { g_cancellable_cancel(G_CANCELLABLE(c)); }),
      request->cancellable, nullptr);
  request->timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Request*>(data);
        r->timer = 0;
        g_cancellable_cancel(r->cancellable);
        return G_SOURCE_REMOVE;
      },
      request);
  soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, request->cancellable, sent,
                          request);
}

}  // namespace tessmaren::shell::gtk
