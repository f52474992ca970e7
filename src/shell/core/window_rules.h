// What show, set focus, hide and request attention do, written once over the
// native primitives each backend supplies.
#pragma once

namespace tessmaren::shell {

// The native calls the window operations are made of. On Windows each is one
// user32 call; on Linux a GTK/GDK call (see the backends).
class NativeWindowPrimitives {
 public:
  virtual ~NativeWindowPrimitives() = default;
  virtual void show_window() = 0;             // ShowWindow(SW_SHOW)
  virtual void hide_window() = 0;             // ShowWindow(SW_HIDE)
  virtual bool is_minimized() = 0;            // the minimised flag
  virtual bool is_foreground() = 0;           // GetForegroundWindow() == this window
  virtual bool set_foreground() = 0;          // SetForegroundWindow; false when refused
  virtual void send_alt_tap() = 0;            // SendInput: left Alt press, then release
  virtual bool is_active() = 0;               // GetActiveWindow() == this window
  virtual void flash_until_foreground() = 0;  // FlashWindowEx, critical kind
};

// Critical: flash until the window comes to the foreground.
enum class AttentionKind { critical };

// The visible flag is the shell's record, set at creation and changed only by
// show and hide.
struct WindowRecord {
  bool visible = true;
};

void show_window(WindowRecord& record, NativeWindowPrimitives& native);
void hide_window(WindowRecord& record, NativeWindowPrimitives& native);
void set_window_focus(const WindowRecord& record, NativeWindowPrimitives& native);
void request_window_attention(AttentionKind kind, NativeWindowPrimitives& native);

}  // namespace tessmaren::shell
