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

// The tray icon's part in asking for attention: it shows its attention
// image, or its normal one again.
class TrayAttention {
 public:
  virtual ~TrayAttention() = default;
  virtual void set_tray_attention(bool on) = 0;
};

// The visible flag is the shell's record, set at creation and changed only by
// show and hide. tray_attention: the tray asks for attention for this window.
struct WindowRecord {
  bool visible = true;
  bool tray_attention = false;
};

void show_window(WindowRecord& record, NativeWindowPrimitives& native);
void hide_window(WindowRecord& record, NativeWindowPrimitives& native);
void set_window_focus(const WindowRecord& record, NativeWindowPrimitives& native);
void request_window_attention(AttentionKind kind, NativeWindowPrimitives& native);
// The tray's part, alongside the window's: asked for a hidden window, the
// tray asks for attention until the window is shown again.
void request_tray_attention(WindowRecord& record, TrayAttention& tray);
void end_tray_attention_on_show(WindowRecord& record, TrayAttention& tray);

}  // namespace tessmaren::shell
