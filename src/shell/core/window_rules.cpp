#include "shell/core/window_rules.h"

namespace tessmaren::shell {

void show_window(WindowRecord& record, NativeWindowPrimitives& native) {
  if (record.visible) return;
  record.visible = true;
  native.show_window();
}

void hide_window(WindowRecord& record, NativeWindowPrimitives& native) {
  if (native.hide_would_strand_user()) {
    native.minimize();
    return;
  }
  if (!record.visible) return;
  record.visible = false;
  native.hide_window();
}

void set_window_focus(const WindowRecord& record, NativeWindowPrimitives& native) {
  if (!record.visible || native.is_minimized() || native.is_foreground()) return;
  native.bring_to_foreground();
}

void request_window_attention(AttentionKind /*kind*/, NativeWindowPrimitives& native) {
  if (native.is_active() && !native.is_minimized()) return;
  native.demand_attention_until_foreground();
}

// A hidden window has no taskbar button to flash or mark: the alarm would go
// unseen. A visible window in the background is the taskbar's to show.
void request_tray_attention(WindowRecord& record, TrayAttention& tray) {
  if (record.visible || record.tray_attention) return;
  record.tray_attention = true;
  tray.set_tray_attention(true);
}

void end_tray_attention_on_show(WindowRecord& record, TrayAttention& tray) {
  if (!record.tray_attention) return;
  record.tray_attention = false;
  tray.set_tray_attention(false);
}

// Partly covered still shows part of the page: it is drawn in full.
void follow_window_sight(DrawingRecord& record, const WindowSight& sight, PageDrawing& native) {
  bool drawn = !sight.minimized && !sight.covered;
  if (drawn == record.drawn) return;
  record.drawn = drawn;
  native.set_page_drawn(drawn);
}

}  // namespace tessmaren::shell
