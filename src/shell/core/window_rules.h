// What show, set focus, hide and request attention do, written once over the
// native primitives each backend supplies.
#pragma once

namespace tessmaren::shell {

// What a backend can do with its window, in the desktop's terms; the rules
// below decide when. Each backend says how its platform does each one.
class NativeWindowPrimitives {
 public:
  virtual ~NativeWindowPrimitives() = default;
  virtual void show_window() = 0;  // shown, with its taskbar entry
  virtual void hide_window() = 0;  // gone from the screen and the taskbar; the page runs on
  virtual bool is_minimized() = 0;
  virtual bool is_foreground() = 0;  // the desktop's foreground window: it gets the keys
  // To the foreground as far as the desktop lets a program do that (a
  // desktop may refuse a program the user is not working in).
  virtual void bring_to_foreground() = 0;
  virtual bool is_active() = 0;  // the active one of this program's windows
  // Marks the window (taskbar, window list) until it comes to the foreground.
  virtual void demand_attention_until_foreground() = 0;
  // Whether a hidden window would have no way back (no tray host to bring it
  // back from). False on platforms that always have one.
  virtual bool hide_would_strand_user() { return false; }
  virtual void minimize() {}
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
// With no way back (no tray host), hiding would lose the window: it is
// minimised instead, and the record stays as it was.
void hide_window(WindowRecord& record, NativeWindowPrimitives& native);
void set_window_focus(const WindowRecord& record, NativeWindowPrimitives& native);
void request_window_attention(AttentionKind kind, NativeWindowPrimitives& native);
// The tray's part, alongside the window's: asked for a hidden window, the
// tray asks for attention until the window is shown again.
void request_tray_attention(WindowRecord& record, TrayAttention& tray);
void end_tray_attention_on_show(WindowRecord& record, TrayAttention& tray);

// What the desktop lets anyone see of a shown window: minimised, or wholly
// covered by other windows (only where the desktop tells: X11 without a
// compositing manager, Windows' occlusion).
struct WindowSight {
  bool minimized = false;
  bool covered = false;
  bool operator==(const WindowSight&) const = default;
};

// The backend's means to stop and restart drawing a window's page. A page
// not drawn runs on as in a hidden window: its timers, connections and
// commands go on, only its frames stop.
class PageDrawing {
 public:
  virtual ~PageDrawing() = default;
  virtual void set_page_drawn(bool drawn) = 0;
};

// The shell's record of whether the page is drawn (it is, as created).
struct DrawingRecord {
  bool drawn = true;
};

// A window nobody can see draws nothing; the backend hears only of a change.
void follow_window_sight(DrawingRecord& record, const WindowSight& sight, PageDrawing& native);

}  // namespace tessmaren::shell
