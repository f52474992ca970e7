#include "shell/gtk/engine_terms.h"

namespace tessmaren::shell::gtk {

bool started_by_click(WebKitNavigationAction* action) {
  auto type = webkit_navigation_action_get_navigation_type(action);
  return webkit_navigation_action_is_user_gesture(action) &&
         !webkit_navigation_action_is_redirect(action) &&
         (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
          type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
}

// What the engine's error for a failed top-level load means, as WebKitGTK
// 2.50 reports it: GResolver errors for a name that does not resolve, GIO
// errors for the connection, a GTLS error for a certificate (after the TLS
// signal), the engine's own codes for loads it stopped itself.
LoadFailureKind failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailureKind::other;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::name_not_resolved;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::name_not_resolved;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFailureKind::connection_refused;
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadFailureKind::no_answer;
      case G_IO_ERROR_CANCELLED:
        return LoadFailureKind::cancelled;
      default:
        return LoadFailureKind::other;
    }
  }
  if (error->domain == G_TLS_ERROR)
    return error->code == G_TLS_ERROR_BAD_CERTIFICATE ||
                   error->code == G_TLS_ERROR_CERTIFICATE_REQUIRED
               ? LoadFailureKind::certificate
               : LoadFailureKind::other;
  // Stopped for another load, a policy decision or a download.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
      error->domain == WEBKIT_PLUGIN_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return LoadFailureKind::cancelled;
  return LoadFailureKind::other;
}

// A context menu item as the operator station's rule tells items apart.
ContextMenuItemKind menu_item_kind(WebKitContextMenuItem* item) {
  using K = ContextMenuItemKind;
  if (webkit_context_menu_item_is_separator(item)) return K::separator;
  if (webkit_context_menu_item_get_submenu(item) != nullptr) return K::submenu;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return K::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return K::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return K::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return K::paste_as_plain_text;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return K::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      return K::spelling_suggestion;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return K::back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return K::forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return K::stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return K::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return K::inspect;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return K::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return K::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return K::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return K::save_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return K::open_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return K::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return K::save_image;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return K::media;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return K::emoji;
    default:
      return K::other;
  }
}

// A key press as the reload rule reads it.
KeyStroke key_press_of(const GdkEventKey* event) {
  auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  KeyStroke press;
  if (event->keyval == GDK_KEY_F5)
    press.key = Key::f5;
  else if (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R)
    press.key = Key::letter_r;
  press.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  press.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  press.alt = (modifiers & GDK_MOD1_MASK) != 0;
  press.super = (modifiers & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) != 0;
  return press;
}

PageDialogKind dialog_kind(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return PageDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return PageDialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return PageDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      break;
  }
  return PageDialogKind::leave_page;
}

}  // namespace tessmaren::shell::gtk
