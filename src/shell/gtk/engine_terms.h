// What the engine and GDK report, in the shell's terms: a failed load's
// cause, a context menu item, a key press, a script dialog, a click.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/backend.h"
#include "shell/core/operator_station.h"

namespace tessmaren::shell::gtk {

// A navigation the operator started: a click on a link, or a form sent by a click.
bool started_by_click(WebKitNavigationAction* action);
LoadFailureKind failure_kind(const GError* error);
ContextMenuItemKind menu_item_kind(WebKitContextMenuItem* item);
KeyStroke key_press_of(const GdkEventKey* event);
PageDialogKind dialog_kind(WebKitScriptDialog* dialog);

}  // namespace tessmaren::shell::gtk
