// What WebView2 reports, in the shell's terms: a failed navigation's web error
// status and HTTP status, a process failure's kind, a context menu item, a key.
#pragma once

#include <optional>
#include <string_view>

#include "shell/core/crash_recovery.h"
#include "shell/core/operator_station.h"
#include "shell/core/outage.h"
#include "shell/core/trust.h"

namespace tessmaren::shell::win32 {

// What a ProcessFailed kind tells the shell: the browser process gone takes
// the web view and its environment with it (kind 0); the main frame's
// renderer ended (1) or is unresponsive (2, reported again every few seconds
// while it stays so); every other process (a frame's renderer, utility,
// sandbox helper, GPU, plug-ins, unknown, and kinds of later runtimes) is
// one the engine brings back by itself.
EngineFailure engine_failure_of(int kind);

// What a web error status (NavigationCompleted's WebErrorStatus) says
// failed, in the shell's terms.
LoadFailureKind web_error_kind(int web_error_status);

// What went wrong with a completed top-level navigation, or nothing. An
// HTTP error answer (is_error_answer) counts by its status, whatever the
// engine says of its success; a certificate the window
// refused (its certificate-error event) is told as such, whatever error
// status the refusal ends in. The answer's status goes with every failure:
// the shell judges one that came after a successful answer.
std::optional<LoadFailure> navigation_failure(std::string_view uri, bool success,
                                              int web_error_status, int http_status,
                                              bool certificate_refused);

// A context menu item as the operator station's rule tells items apart: a
// separator or a sub-menu by its kind (COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND),
// any other by the unlocalized name the engine gives it ("copy", "saveAs").
ContextMenuItemKind context_menu_item_kind(std::string_view name, int item_kind);

// A key the engine reports (its virtual key code) with the modifiers held,
// as the reload rule reads it.
KeyStroke key_press_of(unsigned virtual_key, bool ctrl, bool shift, bool alt, bool windows_key);

}  // namespace tessmaren::shell::win32
