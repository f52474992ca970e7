/*
 * Judges a key press once, when it first reaches the view, and answers later questions about it
 * from a ring of the last 32 judgements. The handlers only watch: they return FALSE, so events go
 * on to the view's other handlers.
 */
#include "shell/gtk/key_repeats.h"

namespace tessmaren::shell::gtk {

KeyRepeats::KeyRepeats(GtkWidget* view) : view_(GTK_WIDGET(g_object_ref(view))) {
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_focus_out), this);
}

KeyRepeats::~KeyRepeats() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

const KeyRepeats::Press* KeyRepeats::find(const GdkEventKey* event) const {
  // Unused slots hold time 0 and code 0; seen keeps them from matching.
  for (const auto& press : presses_)
    if (press.seen && press.time == event->time && press.code == event->hardware_keycode)
      return &press;
  return nullptr;
}

// A press no longer in the ring, or never judged, counts as not repeated.
bool KeyRepeats::repeated(const GdkEventKey* press) const {
  const Press* seen = find(press);
  return seen != nullptr && seen->repeat;
}

gboolean KeyRepeats::on_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* k = static_cast<KeyRepeats*>(self);
  // A press coming back after its key's release would otherwise mark that key as held again.
  if (k->find(event) != nullptr) return FALSE;
  k->presses_[k->next_] = {event->time, event->hardware_keycode,
                           k->held_.press(event->hardware_keycode), true};
  k->next_ = (k->next_ + 1) % k->presses_.size();
  return FALSE;
}

gboolean KeyRepeats::on_release(GtkWidget*, GdkEventKey* event, gpointer self) {
  static_cast<KeyRepeats*>(self)->held_.release(event->hardware_keycode);
  return FALSE;
}

// The releases of keys held now go to whichever window has the keyboard.
gboolean KeyRepeats::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  // Without this, a key released elsewhere would still count as held at its next press here.
  static_cast<KeyRepeats*>(self)->held_.clear();
  return FALSE;
}

}  // namespace tessmaren::shell::gtk
