// A page's script dialog (alert, confirm, prompt, leave page) as the
// program's own modal box over its window.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/backend.h"

namespace tessmaren::shell::gtk {

// Shown with the given title; the engine gets the operator's answer and
// `answered` runs once the box is closed.
void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog, PageDialogKind kind,
                        const std::string& title, std::function<void()> answered);
// Confirmed or not (for a confirm or leave-page dialog; the others have no
// such answer).
void answer_script_dialog(WebKitScriptDialog* dialog, PageDialogKind kind, bool confirmed);

}  // namespace tessmaren::shell::gtk
