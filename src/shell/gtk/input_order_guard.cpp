#include "shell/gtk/input_order_guard.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace tessmaren::shell::gtk {
namespace {

// The page's receipts of keys (see InputOrder): a script in a world of its
// own, in every frame, that no script of any page can see or call, tells the
// window each key event the page received from the engine. A page's own
// listeners come after it (it is added before any of theirs), and events a
// script made up are not counted. The script names the handler as
// key_receipt_handler does.
constexpr const char* key_receipt_world = "tessmaren-key-receipts";
constexpr const char* key_receipt_handler = "keyReceived";
constexpr const char* key_receipt_script = R"((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.keyReceived;
  const received = function (event) {
    if (event.isTrusted) handler.postMessage(event.type);
  };
  window.addEventListener('keydown', received, true);
  window.addEventListener('keyup', received, true);
})();)";

void add_key_receipts(WebKitUserContentManager* manager) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      key_receipt_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, key_receipt_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, key_receipt_handler,
                                                                       key_receipt_world);
}

}  // namespace

InputOrderGuard::InputOrderGuard(WebKitWebView* view, const TimeSource& clock)
    : clock_(clock),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(
          g_object_ref(webkit_web_view_get_user_content_manager(view)))) {
  std::string receipts = std::string("script-message-received::") + key_receipt_handler;
  g_signal_connect(manager_, receipts.c_str(), G_CALLBACK(on_key_received), this);
  add_key_receipts(manager_);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key), this);
  for (const char* pointer :
       {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
    g_signal_connect(view_, pointer, G_CALLBACK(on_pointer), this);
}

InputOrderGuard::~InputOrderGuard() {
  if (release_source_ != 0) g_source_remove(release_source_);
  for (GdkEvent* event : held_) gdk_event_free(event);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
  g_object_unref(view_);
}

void InputOrderGuard::page_changed() {
  hand_on(order_.reset(clock_.now()));
}

gboolean InputOrderGuard::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<InputOrderGuard*>(self);
  if (w->handing_on_ || (event->type == GDK_KEY_PRESS && w->given_back(event))) return FALSE;
  return w->forward_or_hold(InputOrder::Event::key, reinterpret_cast<GdkEvent*>(event));
}

gboolean InputOrderGuard::on_pointer(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<InputOrderGuard*>(self);
  if (w->handing_on_) return FALSE;
  InputOrder::Event kind = InputOrder::Event::button;
  if (event->type == GDK_MOTION_NOTIFY)
    kind = InputOrder::Event::motion;
  else if (event->type == GDK_SCROLL)
    kind = InputOrder::Event::scroll;
  return w->forward_or_hold(kind, event);
}

// A held event is stopped here; the view gets its copy when it is handed on.
gboolean InputOrderGuard::forward_or_hold(InputOrder::Event kind, GdkEvent* event) {
  switch (order_.arrive(kind, clock_.now())) {
    case InputOrder::Verdict::forward:
      remember_forwarded_press(event);
      return FALSE;
    case InputOrder::Verdict::hold:
      held_.push_back(gdk_event_copy(event));
      break;
    case InputOrder::Verdict::replace_held:
      gdk_event_free(held_.back());
      held_.back() = gdk_event_copy(event);
      break;
  }
  follow_release();
  return TRUE;
}

void InputOrderGuard::hand_on(std::size_t count) {
  for (std::size_t i = 0; i < count && !held_.empty(); ++i) {
    GdkEvent* event = held_.front();
    held_.pop_front();
    remember_forwarded_press(event);
    handing_on_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    handing_on_ = false;
    gdk_event_free(event);
  }
  follow_release();
}

// One timer, while events are held, for when they go at the latest; the
// time only ever moves later, so one that fires early is set again.
void InputOrderGuard::follow_release() {
  auto due = order_.release_due();
  if (!due) {
    if (release_source_ != 0) g_source_remove(release_source_);
    release_source_ = 0;
    return;
  }
  if (release_source_ != 0) return;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_.now());
  release_source_ =
      g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)),
                    on_release_due, this);
}

gboolean InputOrderGuard::on_release_due(gpointer self) {
  auto* w = static_cast<InputOrderGuard*>(self);
  w->release_source_ = 0;
  w->hand_on(w->order_.release(w->clock_.now()));
  return G_SOURCE_REMOVE;
}

// Only the expected message counts; anything else is not a receipt.
void InputOrderGuard::on_key_received(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer self) {
  auto* w = static_cast<InputOrderGuard*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string_view type = text != nullptr ? text : "";
  bool receipt = type == "keydown" || type == "keyup";
  g_free(text);
  if (receipt) w->hand_on(w->order_.key_received(w->clock_.now()));
}

void InputOrderGuard::remember_forwarded_press(const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS) return;
  forwarded_presses_[next_press_] = {event->key.time, event->key.hardware_keycode, true};
  next_press_ = (next_press_ + 1) % forwarded_presses_.size();
}

bool InputOrderGuard::given_back(const GdkEventKey* event) {
  for (auto& press : forwarded_presses_) {
    if (press.pending && press.time == event->time && press.code == event->hardware_keycode) {
      press.pending = false;
      return true;
    }
  }
  return false;
}

}  // namespace tessmaren::shell::gtk
