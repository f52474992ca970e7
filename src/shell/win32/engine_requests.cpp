// What the engine asks the window: where a navigation may go, a new window,
// a download, a script dialog, a sign-in, fullscreen, a permission, a
// certificate it cannot verify, the context menu. The shell decides; the
// host carries out its verdict.
#include "shell/core/engine_reports.h"
#include "shell/core/operator_station.h"
#include "shell/win32/engine_terms.h"
#include "shell/win32/fullscreen_notice.h"
#include "shell/win32/save_dialog.h"
#include "shell/win32/webview_parts.h"

namespace tessmaren::shell::win32 {
namespace {

// Run in the top-level document: every document below it leaves too.
constexpr const wchar_t* leave_fullscreen_script =
    L"void document.exitFullscreen().catch(() => {})";

// Where the window may go. A frame's own navigations stay the frame's
// business, but a click in a frame counts like one in the page: a link to
// another web origin opens in the browser instead.
void on_navigation_starting(State& state, ICoreWebView2NavigationStartingEventArgs* args,
                            bool top_level) {
  if (!state.config.events.navigation) return;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Uri(&raw_uri))) {
    args->put_Cancel(TRUE);
    return;
  }
  std::string uri = take_string(raw_uri);
  bool user_initiated = flag(args, &ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated);
  bool is_redirect = flag(args, &ICoreWebView2NavigationStartingEventArgs::get_IsRedirected);
  auto request = navigation_to_judge(
      NavigationStart{uri, user_initiated, is_redirect, false,
                      top_level ? NavigationFrame::top_level : NavigationFrame::frame});
  if (!request) return;
  if (!window_follows(*request, state.config.events.navigation(*request))) {
    args->put_Cancel(TRUE);
    // A redirect the window may not follow ends the load under way there:
    // the shell judges where it was sent (its end comes as a failure).
    if (top_level && is_redirect) state.navigation_uri = uri;
    return;
  }
  if (!top_level) return;
  UINT64 id = 0;
  args->get_NavigationId(&id);
  state.navigation_id = id;
  state.navigation_uri = uri;
  if (state.config.events.load_started) state.config.events.load_started(uri, is_redirect);
}

PageDialogKind dialog_kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
      return PageDialogKind::alert;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      return PageDialogKind::confirm;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      return PageDialogKind::prompt;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      break;
  }
  return PageDialogKind::leave_page;
}

}  // namespace

// The window is the program's one window: no request opens another. A link
// the operator clicked still goes where the shell's rules send it.
void on_new_window(State& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  if (!state.config.events.navigation) return;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Uri(&raw_uri))) return;
  std::string uri = take_string(raw_uri);
  NavigationRequest request{
      uri, flag(args, &ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), true};
  state.config.events.navigation(request);
}

// A download is offered in the save dialog, under the event's deferral: the
// engine neither saves it nor shows its own download interface before the
// operator has picked a place; cancelled, nothing is saved.
void on_download_starting(const std::shared_ptr<State>& state,
                          ICoreWebView2DownloadStartingEventArgs* args) {
  ComRef<ICoreWebView2DownloadOperation> operation;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation ||
      FAILED(operation->get_Uri(&raw_uri))) {
    args->put_Cancel(TRUE);
    return;
  }
  std::string uri = take_string(raw_uri);
  if (!state->config.events.download || !state->config.events.download(uri, std::nullopt)) {
    args->put_Cancel(TRUE);
    return;
  }
  LPWSTR raw_path = nullptr;
  ComRef<ICoreWebView2Deferral> deferral;
  if (FAILED(args->get_ResultFilePath(&raw_path)) || FAILED(args->GetDeferral(deferral.put())) ||
      !deferral) {
    if (raw_path != nullptr) CoTaskMemFree(raw_path);
    args->put_Cancel(TRUE);
    return;
  }
  std::wstring engine_path(raw_path != nullptr ? raw_path : L"");
  if (raw_path != nullptr) CoTaskMemFree(raw_path);
  auto held = ComRef<ICoreWebView2DownloadStartingEventArgs>::share(args);
  // The dialog runs its own message loop: shown from the queue, not inside
  // the engine's event.
  std::weak_ptr<State> weak = state;
  bool posted = state->config.post_to_ui([weak, held, deferral, engine_path] {
    auto s = weak.lock();
    std::optional<std::wstring> chosen;
    if (s) chosen = ask_where_to_save(s->parent, engine_path);
    if (chosen) {
      held->put_ResultFilePath(chosen->c_str());
      held->put_Handled(TRUE);
    } else {
      held->put_Cancel(TRUE);
    }
    deferral->Complete();
  });
  if (!posted) {
    args->put_Cancel(TRUE);
    deferral->Complete();
  }
}

// The engine's own dialogs are off: each one a page asks for comes here with
// the address of the document that asks, and the shell decides. One not
// shown answers as dismissed (Accept is OK). One shown is a message box under
// the program's name, from the queue under the event's deferral; it has no
// text field, so a prompt shown answers its default text on OK.
void on_script_dialog(const std::shared_ptr<State>& state,
                      ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND raw_kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  LPWSTR raw_uri = nullptr;
  args->get_Kind(&raw_kind);
  std::string uri;
  if (SUCCEEDED(args->get_Uri(&raw_uri))) uri = take_string(raw_uri);
  PageDialogKind kind = dialog_kind(raw_kind);
  PageDialogDecision decision{false, {}, dismissed_answer(kind)};
  // An address the engine does not give counts as no document of ours.
  if (state->config.events.page_dialog && !uri.empty())
    decision = state->config.events.page_dialog(kind, uri);
  if (!decision.show) {
    if (decision.dismissed.confirmed) args->Accept();
    return;
  }
  LPWSTR raw_message = nullptr;
  std::wstring message;
  if (SUCCEEDED(args->get_Message(&raw_message)) && raw_message != nullptr) {
    message = raw_message;
    CoTaskMemFree(raw_message);
  }
  ComRef<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  auto held = ComRef<ICoreWebView2ScriptDialogOpeningEventArgs>::share(args);
  std::weak_ptr<State> weak = state;
  std::wstring title = to_wide(decision.title);
  bool posted = state->config.post_to_ui([weak, held, deferral, kind, message, title] {
    auto s = weak.lock();
    UINT buttons = kind == PageDialogKind::alert ? MB_OK : MB_OKCANCEL;
    if (s &&
        MessageBoxW(s->parent, message.c_str(), title.c_str(),
                    buttons | (kind == PageDialogKind::alert ? MB_ICONINFORMATION
                                                             : MB_ICONQUESTION)) == IDOK &&
        kind != PageDialogKind::alert) {
      if (kind == PageDialogKind::prompt) {
        LPWSTR raw_default = nullptr;
        std::wstring text;
        if (SUCCEEDED(held->get_DefaultText(&raw_default)) && raw_default != nullptr) {
          text = raw_default;
          CoTaskMemFree(raw_default);
        }
        held->put_ResultText(text.c_str());
      }
      held->Accept();
    }
    deferral->Complete();
    if (s && s->config.events.page_dialog_answered) s->config.events.page_dialog_answered();
  });
  if (!posted) deferral->Complete();
}

// Sign-in dialogs for the SCADA server's documents only. The engine names
// the address that asked, not the frame, and for a proxy the proxy's
// address, which is never the SCADA origin.
void on_authentication(State& state, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  LPWSTR raw_uri = nullptr;
  std::string uri;
  if (SUCCEEDED(args->get_Uri(&raw_uri))) uri = take_string(raw_uri);
  bool allowed = !uri.empty() && state.config.events.authenticate &&
                 state.config.events.authenticate(uri, true);
  if (!allowed) args->put_Cancel(TRUE);
}

// An element of the page took the whole view: only the SCADA page's may,
// and always under the program's notice of how to leave (the engine's own
// Esc leaves); any other is made to leave at once.
void on_fullscreen_changed(State& state, IUnknown*) {
  BOOL contains = FALSE;
  if (!state.webview || FAILED(state.webview->get_ContainsFullScreenElement(&contains))) return;
  if (!contains) {
    hide_fullscreen_notice(state.parent);
  } else if (state.config.events.fullscreen_requested &&
             state.config.events.fullscreen_requested()) {
    show_fullscreen_notice(state.parent);
  } else {
    state.webview->ExecuteScript(leave_fullscreen_script,
                                 ScriptExecuted::make([](HRESULT, LPCWSTR) { return S_OK; }).get());
  }
}

// The engine's menu keeps the items the operator station's rule keeps; one
// left empty is not shown. Sub-menus go whole, so only the top level is read.
void on_context_menu(const State& state, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComRef<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(items.put())) || !items || FAILED(items->get_Count(&count))) {
    args->put_Handled(TRUE);  // a menu the rule cannot read is not shown
    return;
  }
  std::vector<ContextMenuItemKind> kinds;
  kinds.reserve(count);
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<ICoreWebView2ContextMenuItem> item;
    LPWSTR name = nullptr;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) {
      kinds.push_back(ContextMenuItemKind::other);
      continue;
    }
    item->get_Kind(&kind);
    std::string text = SUCCEEDED(item->get_Name(&name)) ? take_string(name) : std::string();
    kinds.push_back(context_menu_item_kind(text, kind));
  }
  auto kept = context_menu_items_to_keep(kinds, state.config.devtools);
  // From the end, so the indices still to come stay put.
  for (UINT32 i = count; i-- > 0;)
    if (!kept[i]) items->RemoveValueAtIndex(i);
  if (!shows_context_menu(kept)) args->put_Handled(TRUE);
}

void on_top_navigation_starting(State& state, ICoreWebView2NavigationStartingEventArgs* args) {
  on_navigation_starting(state, args, true);
}

void on_frame_navigation_starting(State& state, ICoreWebView2NavigationStartingEventArgs* args) {
  on_navigation_starting(state, args, false);
}

void answer_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  args->put_State(may_grant_permission() ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                         : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// A certificate the engine cannot verify is never passed over, whatever its
// error page would offer; the navigation it ends is told as refused for its
// certificate.
void refuse_certificate(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
}

void on_certificate_error(State& state,
                          ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  refuse_certificate(args);
  LPWSTR raw_uri = nullptr;
  if (SUCCEEDED(args->get_RequestUri(&raw_uri)))
    state.certificate_refused_uri = take_string(raw_uri);
}

}  // namespace tessmaren::shell::win32
