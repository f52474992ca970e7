#include "shell/core/window_rules.h"

namespace tessmaren::shell {

void show_window(WindowRecord& record, NativeWindowPrimitives& native) {
  if (record.visible) return;
  record.visible = true;
  native.show_window();
}

void hide_window(WindowRecord& record, NativeWindowPrimitives& native) {
  if (!record.visible) return;
  record.visible = false;
  native.hide_window();
}

void set_window_focus(const WindowRecord& record, NativeWindowPrimitives& native) {
  if (!record.visible || native.is_minimized() || native.is_foreground()) return;
  if (native.set_foreground()) return;
  // The system refused: a synthetic Alt tap makes this process the last one
  // to have had input, which lets the second attempt through.
  native.send_alt_tap();
  native.set_foreground();
}

void request_window_attention(AttentionKind /*kind*/, NativeWindowPrimitives& native) {
  if (native.is_active() && !native.is_minimized()) return;
  native.flash_until_foreground();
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

}  // namespace tessmaren::shell
