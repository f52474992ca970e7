// The order of keys and pointer events on a web view (see InputOrder): the
// view's input events forwarded or held, the page's receipts of keys, the
// held ones handed on in their order.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>
#include <deque>

#include "shell/core/clock.h"
#include "shell/core/input_order.h"

namespace tessmaren::shell::gtk {

class InputOrderGuard {
 public:
  // Connects to the view's input events; made before the view's other
  // handlers of them, so that a held event reaches those once, when it is
  // handed on.
  // `clock`: the shell's, which outlives the view.
  InputOrderGuard(WebKitWebView* view, const TimeSource& clock);
  ~InputOrderGuard();
  InputOrderGuard(const InputOrderGuard&) = delete;
  InputOrderGuard& operator=(const InputOrderGuard&) = delete;

  // A new document, or the content process gone: no key forwarded earlier
  // will be received; what is held goes.
  void page_changed();

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_key_received(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean on_release_due(gpointer self);
  gboolean forward_or_hold(InputOrder::Event kind, GdkEvent* event);
  void hand_on(std::size_t count);
  void follow_release();
  void remember_forwarded_press(const GdkEvent* event);
  bool given_back(const GdkEventKey* event);

  const TimeSource& clock_;
  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  InputOrder order_;
  std::deque<GdkEvent*> held_;  // copies, as InputOrder holds them
  guint release_source_ = 0;    // a timer only while events are held
  bool handing_on_ = false;     // a held event on its way to the view
  // The key presses forwarded last, as (time, key code): the engine gives a
  // press the page left alone back to the view (the reload key's way), and
  // that one is neither forwarded again nor held.
  struct ForwardedPress {
    guint32 time = 0;
    guint16 code = 0;
    bool pending = false;
  };
  std::array<ForwardedPress, 32> forwarded_presses_{};
  std::size_t next_press_ = 0;
};

}  // namespace tessmaren::shell::gtk
