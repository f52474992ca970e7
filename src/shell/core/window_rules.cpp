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

}  // namespace tessmaren::shell
