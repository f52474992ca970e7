// What the engine asks the native window: where a navigation may go, a
// download, a sign-in, fullscreen, a script dialog, printing, a permission,
// the context menu. The shell decides; the window carries out its verdict.
#include <string_view>
#include <vector>

#include "shell/core/engine_reports.h"
#include "shell/core/operator_station.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/engine_terms.h"
#include "shell/gtk/fullscreen_notice.h"
#include "shell/gtk/native_window.h"
#include "shell/gtk/script_dialog.h"

namespace tessmaren::shell::gtk {

void GtkNativeWindow::connect_engine_requests() {
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(webview_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  g_signal_connect(webview_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
  g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(webview_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(webview_, "print", G_CALLBACK(on_print), this);
  g_signal_connect(webview_, "context-menu", G_CALLBACK(on_context_menu), this);
}

// The engine's menu keeps the items the operator station's rule keeps; one
// left empty is not shown.
gboolean GtkNativeWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                          WebKitHitTestResult*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  std::vector<ContextMenuItemKind> kinds;
  kinds.reserve(items.size());
  for (auto* item : items) kinds.push_back(menu_item_kind(item));
  auto kept = context_menu_items_to_keep(kinds, w->devtools_);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
  return shows_context_menu(kept) ? FALSE : TRUE;
}

// Where the window may go. A navigation is only known to be the top-level
// document's once its response arrives, so links the operator clicks are
// judged when clicked (a click in a frame counts too), and everything else
// when the top-level document's response comes in.
gboolean GtkNativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.navigation) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return w->navigation_action_policy(decision,
                                       type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return w->response_policy(decision);
  return FALSE;
}

// The engine tells no frame from the top-level document here. A redirect to
// the program's own content is refused before the engine leaves the page for
// the content's process (and then refuses it itself).
gboolean GtkNativeWindow::navigation_action_policy(WebKitPolicyDecision* decision,
                                                   bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto request = navigation_to_judge(NavigationStart{
      uri ? uri : "", started_by_click(action), webkit_navigation_action_is_redirect(action) != 0,
      new_window, NavigationFrame::unknown, gestures_});
  if (!request || window_follows(*request, events_.navigation(*request))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A frame's response may become a download; the top-level document's is
// judged as where the window goes, and its answer as a possible outage.
gboolean GtkNativeWindow::response_policy(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    if (!events_.download) return FALSE;
    auto download = frame_response_download(
        uri ? uri : "", webkit_response_policy_decision_is_mime_type_supported(response_decision));
    if (!download || events_.download(download->url, download->initiator)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  NavigationRequest request{uri ? uri : "", false, false};
  if (events_.navigation(request) != NavigationVerdict::allow) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The document's answer: the shell may take an error answer for an
  // outage and put up its page instead of the server's.
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  int status = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (events_.load_failed && events_.load_failed(LoadFailure{
                                 std::string(request.url), LoadFailureKind::http_status, status})) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkNativeWindow::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (webkit_download_get_web_view(download) != w->webview_) return;
  take_download(download, GTK_WINDOW(w->window_), w->events_.download);
}

// The engine tells the origin that asks, not the frame or the request: the
// shell lets only the top-level load under way ask the operator.
gboolean GtkNativeWindow::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                          gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  std::string url;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    char* text = webkit_security_origin_to_string(origin);
    url = text ? std::string(text) + "/" : "";
    g_free(text);
    webkit_security_origin_unref(origin);
  }
  bool allowed = !webkit_authentication_request_is_for_proxy(request) && w->events_.authenticate &&
                 w->events_.authenticate(url, true);
  if (allowed) return FALSE;  // the engine's own dialog
  webkit_authentication_request_cancel(request);
  return TRUE;
}

// A page that may go fullscreen does so with the program's notice of how to
// leave over it; one that may not stays as it is.
gboolean GtkNativeWindow::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.fullscreen_requested || !w->events_.fullscreen_requested()) return TRUE;
  show_fullscreen_notice(GTK_WINDOW(w->window_));
  return FALSE;
}

gboolean GtkNativeWindow::on_leave_fullscreen(WebKitWebView*, gpointer self) {
  hide_fullscreen_notice(GTK_WINDOW(static_cast<GtkNativeWindow*>(self)->window_));
  return FALSE;
}

// The engine does not say which frame asks (the frame scripts keep frames
// from asking); the shell decides whether the dialog is shown, under the
// program's name. One not shown answers as dismissed.
gboolean GtkNativeWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                           gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  PageDialogKind kind = dialog_kind(dialog);
  PageDialogDecision decision = w->events_.page_dialog
                                    ? w->events_.page_dialog(kind, "")
                                    : PageDialogDecision{false, {}, dismissed_answer(kind)};
  if (!decision.show) {
    answer_script_dialog(dialog, kind, decision.dismissed.confirmed);
    return TRUE;
  }
  show_script_dialog(GTK_WINDOW(w->window_), dialog, kind, decision.title,
                     w->events_.page_dialog_answered);
  return TRUE;
}

// Printing is asked for like a dialog; one not shown prints nothing.
gboolean GtkNativeWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.page_dialog || !w->events_.page_dialog(PageDialogKind::print, "").show)
    return TRUE;
  webkit_print_operation_run_dialog(operation, GTK_WINDOW(w->window_));
  if (w->events_.page_dialog_answered) w->events_.page_dialog_answered();
  return TRUE;
}

gboolean GtkNativeWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                                gpointer) {
  if (may_grant_permission())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace tessmaren::shell::gtk
