#include "shell/win32/webview_host.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "shell/core/engine_reports.h"
#include "shell/core/operator_station.h"
#include "shell/core/page_keeping.h"
#include "shell/win32/com.h"
#include "shell/win32/engine_events.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/fullscreen_notice.h"
#include "shell/win32/save_dialog.h"
#include "shell/win32/text.h"
#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {

using namespace webview2;
using State = WebViewHost::State;

struct WebViewHost::State {
  HWND parent = nullptr;
  int top_inset = 0;  // the window's bar above the view
  bool drawn = true;  // what the shell asked of the page's drawing last
  WebViewConfig config;
  std::optional<WebView2Loader> loader;  // the runtime found last
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> webview;
  // Bumped whenever the view or the engine is given up: what completes for
  // an older one (a creation, a probe's script) is ignored.
  unsigned generation = 0;
  // A view has come up once: from then on a failure to make one is the
  // shell's to recover from, never the end of the program.
  bool running = false;
  // Where the view being made goes once every page script is in.
  std::string url_to_show;
  std::size_t scripts_pending = 0;
  bool navigated = false;  // the view's first navigation has been asked for
  // The top-level navigation under way (its address after redirects), and
  // the last address whose certificate the window refused.
  UINT64 navigation_id = 0;
  std::string navigation_uri;
  std::string certificate_refused_uri;
};

namespace {

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecuted = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// A string the web view allocated, as UTF-8; freed.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + ": " + system_error_text(static_cast<unsigned long>(hr));
}

// A BOOL property the engine hands out; false when it cannot say. The value
// is read only after the call has filled it in.
template <class Object>
bool flag(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(BOOL*)) {
  BOOL value = FALSE;
  return SUCCEEDED((object->*get)(&value)) && value != FALSE;
}

// The object's continuation I, or nothing where the runtime has none.
template <class I>
ComRef<I> continuation(IUnknown* object) {
  ComRef<I> out;
  if (FAILED(object->QueryInterface(I::iid, reinterpret_cast<void**>(out.put())))) out.reset();
  return out;
}

// The script the shell's probe runs: any answer at all says the page's
// renderer is running scripts.
constexpr const wchar_t* probe_script = L"0";
// Run in the top-level document: every document below it leaves too.
constexpr const wchar_t* leave_fullscreen_script =
    L"void document.exitFullscreen().catch(() => {})";

void navigate_when_scripts_are_in(State& state) {
  if (state.scripts_pending > 0 || !state.webview || state.navigated) return;
  state.navigated = true;
  state.webview->Navigate(to_wide(state.url_to_show).c_str());
}

void report(State& state, EngineFailure failure) {
  if (state.config.events.engine_failure) state.config.events.engine_failure(failure);
}

// Reported from the queue, never from inside the shell's own call.
void report_later(const std::shared_ptr<State>& state, EngineFailure failure) {
  std::weak_ptr<State> weak = state;
  state->config.post_to_ui([weak, failure] {
    if (auto s = weak.lock()) report(*s, failure);
  });
}

// What the next view starts from: nothing committed, nothing under way.
void forget_view(State& state) {
  state.controller.reset();
  state.webview.reset();
  ++state.generation;
  state.scripts_pending = 0;
  state.navigated = false;
  state.navigation_id = 0;
  state.navigation_uri.clear();
  state.certificate_refused_uri.clear();
}

// Closes the view the program made (its handlers go with it) and forgets it.
void close_view(State& state) {
  if (state.controller) state.controller->Close();
  forget_view(state);
}

// The engine could not be made: at start the window cannot open; later the
// host is reported gone again, and the shell tries once more after a while.
void creation_failed(const std::shared_ptr<State>& state, const std::string& text) {
  if (!state->running) {
    state->config.failed(text);
    return;
  }
  close_view(*state);
  state->environment.reset();
  report_later(state, EngineFailure::host_gone);
}

// Answers a request under the content address from the embedded table.
void answer_content_request(State& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&raw_uri))) return;
  auto path = content_path_of(take_string(raw_uri), state.config.content_origin);
  if (!path) return;
  auto file = tessmaren::shell::serve_content(*state.config.content, *path);
  ComRef<IStream> body;
  int status = 404;
  std::wstring reason = L"Not Found";
  std::wstring headers;
  if (file) {
    *body.put() = SHCreateMemStream(file->body.data(), static_cast<UINT>(file->body.size()));
    status = 200;
    reason = L"OK";
    std::string mime = file->content_type();
    headers = L"Content-Type: " + to_wide(mime);
  }
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(state.environment->CreateWebResourceResponse(body.get(), status, reason.c_str(),
                                                             headers.c_str(), response.put())))
    args->put_Response(response.get());
}

// A page message as the web view handed it over: converted to UTF-8 only as
// far as the shell reads it. The engine names the document that sent it.
class WideMessageText final : public PageMessageText {
 public:
  WideMessageText(LPWSTR text, std::string source) : text_(text), source_(std::move(source)) {}
  ~WideMessageText() override { CoTaskMemFree(text_); }
  WideMessageText(const WideMessageText&) = delete;
  WideMessageText& operator=(const WideMessageText&) = delete;
  std::size_t length() const override { return std::wcslen(text_); }
  std::string slice(std::size_t from, std::size_t units) const override {
    std::wstring_view text(text_, length());
    return from < text.size() ? to_utf8(text.substr(from, units)) : std::string();
  }
  std::string whole() const override { return to_utf8(text_); }
  std::optional<std::string_view> source() const override { return source_; }

 private:
  LPWSTR text_;
  std::string source_;
};

void on_page_message(const std::shared_ptr<State>& state,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr)
    return;  // not from our script
  LPWSTR source = nullptr;
  args->get_Source(&source);
  WideMessageText message(raw, take_string(source));
  if (!state->config.events.page_message) return;
  // The document and the call number sit at the envelope's end, read
  // without converting the rest.
  std::size_t length = message.length();
  std::size_t tail_start = length > call_tag_tail_length ? length - call_tag_tail_length : 0;
  auto tag = call_tag_of(to_utf8(std::wstring_view(raw + tail_start, length - tail_start)));
  if (!tag) return;  // not from our script: never answered
  std::weak_ptr<State> weak = state;
  state->config.events.page_message(message, [weak, tag = *tag](std::string reply) {
    auto live = weak.lock();
    if (!live) return;
    // The shell answers on the UI thread, in the order the answers are given.
    if (live->webview)
      live->webview->PostWebMessageAsJson(to_wide(reply_with_call_tag(tag, reply)).c_str());
  });
}

// A new top-level document: what messages are judged by from now on. The
// event comes once the engine has the document's response and before any of
// its scripts (ours included) run; it does not come for fragment or
// history.pushState changes, which keep the document. An error page is no
// document of any origin.
void on_content_loading(const std::shared_ptr<State>& state,
                        ICoreWebView2ContentLoadingEventArgs* args) {
  bool is_error_page = flag(args, &ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage);
  LPWSTR source = nullptr;
  state->webview->get_Source(&source);
  std::string url = take_string(source);
  if (is_error_page) url.clear();
  if (state->config.events.document_committed) state->config.events.document_committed(url);
}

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

// A top-level navigation ended. One that failed (an unreachable server, an
// HTTP error answer, a refused certificate) is the shell's to judge; the
// engine has shown its own error page (or the server's answer) by now.
void on_navigation_completed(State& state, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  int http_status = 0;
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  args->get_NavigationId(&id);
  if (auto args2 = continuation<ICoreWebView2NavigationCompletedEventArgs2>(args))
    args2->get_HttpStatusCode(&http_status);
  // The end of an earlier navigation, stopped for the one under way, says
  // nothing of that one.
  if (id != state.navigation_id) return;
  const std::string& uri = state.navigation_uri;
  bool certificate_refused = !uri.empty() && uri == state.certificate_refused_uri;
  state.certificate_refused_uri.clear();
  auto failure =
      navigation_failure(uri, success != FALSE, status, http_status, certificate_refused);
  if (failure && state.config.events.load_failed) state.config.events.load_failed(*failure);
  if (state.config.events.load_finished) state.config.events.load_finished();
}

// One of the page's own requests was answered (its document, a frame, a
// resource, a fetch): the shell tells from these whether the page gets its
// things from its server again after a silence.
void on_page_response(State& state, ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
  if (!state.config.events.page_request_answered) return;
  ComRef<ICoreWebView2WebResourceRequest> request;
  ComRef<ICoreWebView2WebResourceResponseView> response;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw_uri)))
    return;
  std::string uri = take_string(raw_uri);
  int status = 0;
  if (SUCCEEDED(args->get_Response(response.put())) && response) response->get_StatusCode(&status);
  state.config.events.page_request_answered(uri, status);
}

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

// The operator station's settings, each through the continuation that has
// it: a runtime without one lacks the feature as well.
// The first step of the view's set-up the runtime refused: what it was,
// and the runtime's reason.
struct SetUp {
  std::string refused;
  // Keeps the first refusal; later steps are still taken but change nothing.
  void require(const char* what, HRESULT hr) {
    if (FAILED(hr) && refused.empty()) refused = hresult_text(what, hr);
  }
  template <class Interface>
  void require(const char* what, const ComRef<Interface>& object) {
    if (!object && refused.empty()) refused = std::string(what) + ": the runtime lacks it";
  }
};

// The browser keys, status bar and swipe are the operator station's rules;
// pinch zoom is a nicety a runtime may lack.
void put_operator_station_settings(ICoreWebView2Settings* settings, SetUp& set_up) {
  constexpr auto wanted = operator_station_settings;
  set_up.require("the status bar setting", settings->put_IsStatusBarEnabled(wanted.status_bar));
  auto s3 = continuation<ICoreWebView2Settings3>(settings);
  set_up.require("the browser keys setting (ICoreWebView2Settings3)", s3);
  if (s3)
    set_up.require("the browser keys setting",
                   s3->put_AreBrowserAcceleratorKeysEnabled(wanted.browser_accelerator_keys));
  if (auto s5 = continuation<ICoreWebView2Settings5>(settings))
    s5->put_IsPinchZoomEnabled(wanted.pinch_zoom);
  auto s6 = continuation<ICoreWebView2Settings6>(settings);
  set_up.require("the swipe navigation setting (ICoreWebView2Settings6)", s6);
  if (s6)
    set_up.require("the swipe navigation setting",
                   s6->put_IsSwipeNavigationEnabled(wanted.swipe_navigation));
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

bool key_held(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}

// Every accelerator key comes here, the browser's own keys being off: the
// reload key, pressed, is the shell's to act on.
void on_accelerator_key(State& state, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return;
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return;
  auto press = key_press_of(key, key_held(VK_CONTROL), key_held(VK_SHIFT), key_held(VK_MENU),
                            key_held(VK_LWIN) || key_held(VK_RWIN));
  // A held key comes again at the keyboard's repeat rate, marked as down
  // before; a status that cannot be read counts as a new press.
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  press.repeat = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
  if (!is_reload_key(press) || !state.config.events.reload_requested) return;
  // The page never sees the program's key, its repeats included.
  args->put_Handled(TRUE);
  if (reloads(press)) state.config.events.reload_requested();
}

// The sender and arguments of an event handler's Invoke, and the callback
// object that implements it.
template <class Method>
struct EventOf;
template <class Handler, class Sender, class Args>
struct EventOf<HRESULT (STDMETHODCALLTYPE Handler::*)(Sender*, Args*)> {
  using Object = Callback<Handler, Sender*, Args*>;
  using EventArgs = Args;
};

// What an event is answered when the window's state is gone: the engine is
// kept from acting on its own where it would.
template <class Args>
void put_handled(Args* args) {
  args->put_Handled(TRUE);
}
template <class Args>
void put_cancel(Args* args) {
  args->put_Cancel(TRUE);
}

// Registers handle for one event of source (add: the interface's add_X).
// handle takes the event's arguments and, before them, the window's state
// (as its shared pointer or the state itself, whichever it asks for) and runs
// only while the state is there; once it is gone, gone answers the event
// (nothing when not given). A handle that takes the arguments alone needs no
// state and always runs.
template <class Source, class Interface, class Handler, class Handle>
HRESULT listen(Source* source,
               HRESULT (STDMETHODCALLTYPE Interface::*add)(Handler*, EventRegistrationToken*),
               const std::weak_ptr<State>& weak, Handle handle,
               void (*gone)(typename EventOf<decltype(&Handler::Invoke)>::EventArgs*) = nullptr) {
  using Event = EventOf<decltype(&Handler::Invoke)>;
  using Args = typename Event::EventArgs;
  auto callback = Event::Object::make([weak, handle, gone](auto*, Args* args) {
    if constexpr (std::is_invocable_v<Handle&, Args*>) {
      handle(args);
    } else if (auto s = weak.lock()) {
      if constexpr (std::is_invocable_v<Handle&, const std::shared_ptr<State>&, Args*>)
        handle(s, args);
      else
        handle(*s, args);
    } else if (gone != nullptr) {
      gone(args);
    }
    return S_OK;
  });
  EventRegistrationToken token{};
  return (source->*add)(callback.get(), &token);
}

// The browser process took the view and its environment with it: they
// refuse every call from now on, so none is made.
void on_process_failed(State& state, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  EngineFailure failure = engine_failure_of(kind);
  if (failure == EngineFailure::host_gone) {
    forget_view(state);
    state.environment.reset();
  }
  report(state, failure);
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

void on_controller(const std::shared_ptr<State>& state, ICoreWebView2Controller* controller) {
  state->controller = ComRef<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(state->webview.put())) || !state->webview) {
    creation_failed(state, "the web view has no core");
    return;
  }
  RECT bounds{};
  GetClientRect(state->parent, &bounds);
  bounds.top = std::min(bounds.bottom, bounds.top + state->top_inset);
  controller->put_Bounds(bounds);
  if (!state->drawn) controller->put_IsVisible(FALSE);
  // The window was activated before its web view was there.
  if (GetActiveWindow() == state->parent) controller->MoveFocus(move_focus_programmatic);

  // Downloads, sign-in and certificate errors are judged through the
  // continuations up to ICoreWebView2_14; a runtime without them would let
  // the engine decide alone, so the window does not open on one.
  auto webview14 = continuation<ICoreWebView2_14>(state->webview.get());
  if (!webview14) {
    creation_failed(state,
                    "the WebView2 runtime is too old: it cannot hand downloads, sign-in and "
                    "certificate errors to the program (ICoreWebView2_14)");
    return;
  }
  // Every handler and setting below keeps a rule of the window's: which
  // pages it shows, what they may do, what the engine does on its own. A
  // view without one of them does not show the page.
  SetUp set_up;
  ComRef<ICoreWebView2Settings> settings;
  set_up.require("the settings", state->webview->get_Settings(settings.put()));
  if (settings) {
    set_up.require("the developer tools setting",
                   settings->put_AreDevToolsEnabled(state->config.devtools));
    set_up.require("the zoom setting",
                   settings->put_IsZoomControlEnabled(state->config.zoom_hotkeys));
    // Every JavaScript dialog comes to ScriptDialogOpening instead.
    set_up.require("the script dialog setting",
                   settings->put_AreDefaultScriptDialogsEnabled(FALSE));
    put_operator_station_settings(settings.get(), set_up);
  }

  std::weak_ptr<State> weak = state;
  ICoreWebView2* view = state->webview.get();
  std::wstring filter = to_wide(state->config.content_origin) + L"/*";
  set_up.require(
      "the program's content address (AddWebResourceRequestedFilter)",
      view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
  set_up.require(
      "the content handler (WebResourceRequested)",
      listen(view, &ICoreWebView2::add_WebResourceRequested, weak, answer_content_request));
  set_up.require("the page message handler (WebMessageReceived)",
                 listen(view, &ICoreWebView2::add_WebMessageReceived, weak, on_page_message));
  set_up.require("the process failure handler (ProcessFailed)",
                 listen(view, &ICoreWebView2::add_ProcessFailed, weak, on_process_failed));
  set_up.require("the document handler (ContentLoading)",
                 listen(view, &ICoreWebView2::add_ContentLoading, weak, on_content_loading));
  set_up.require(
      "the navigation handler (NavigationStarting)",
      listen(view, &ICoreWebView2::add_NavigationStarting, weak, on_top_navigation_starting));
  set_up.require("the frame navigation handler (FrameNavigationStarting)",
                 listen(view, &ICoreWebView2::add_FrameNavigationStarting, weak,
                        on_frame_navigation_starting));
  set_up.require("the script dialog handler (ScriptDialogOpening)",
                 listen(view, &ICoreWebView2::add_ScriptDialogOpening, weak, on_script_dialog));
  set_up.require(
      "the new window handler (NewWindowRequested)",
      listen(view, &ICoreWebView2::add_NewWindowRequested, weak, on_new_window, put_handled));
  set_up.require("the permission handler (PermissionRequested)",
                 listen(view, &ICoreWebView2::add_PermissionRequested, weak, answer_permission));
  set_up.require("the download handler (DownloadStarting)",
                 listen(webview14.get(), &ICoreWebView2_14::add_DownloadStarting, weak,
                        on_download_starting, put_cancel));
  set_up.require("the sign-in handler (BasicAuthenticationRequested)",
                 listen(webview14.get(), &ICoreWebView2_14::add_BasicAuthenticationRequested, weak,
                        on_authentication, put_cancel));
  set_up.require("the fullscreen handler (ContainsFullScreenElementChanged)",
                 listen(view, &ICoreWebView2::add_ContainsFullScreenElementChanged, weak,
                        on_fullscreen_changed));
  set_up.require("the page's answered requests handler (WebResourceResponseReceived)",
                 listen(webview14.get(), &ICoreWebView2_14::add_WebResourceResponseReceived, weak,
                        on_page_response));
  set_up.require("the certificate error handler (ServerCertificateErrorDetected)",
                 listen(webview14.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected,
                        weak, on_certificate_error, refuse_certificate));
  auto webview11 = continuation<ICoreWebView2_11>(view);
  set_up.require("the context menu handler (ICoreWebView2_11)", webview11);
  if (webview11)
    set_up.require("the context menu handler (ContextMenuRequested)",
                   listen(webview11.get(), &ICoreWebView2_11::add_ContextMenuRequested, weak,
                          on_context_menu, put_handled));
  set_up.require("the key handler (AcceleratorKeyPressed)",
                 listen(controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed, weak,
                        on_accelerator_key));
  set_up.require(
      "the navigation end handler (NavigationCompleted)",
      listen(view, &ICoreWebView2::add_NavigationCompleted, weak, on_navigation_completed));
  if (!set_up.refused.empty()) {
    creation_failed(state, "the WebView2 runtime refused " + set_up.refused);
    return;
  }
  state->running = true;

  // The first document may only load once every script is registered.
  state->scripts_pending = state->config.page_scripts.size();
  unsigned generation = state->generation;
  for (const auto& script : state->config.page_scripts) {
    HRESULT hr = state->webview->AddScriptToExecuteOnDocumentCreated(
        to_wide(script).c_str(), ScriptAdded::make([weak, generation](HRESULT, LPCWSTR) {
                                   auto s = weak.lock();
                                   if (s && s->generation == generation) {
                                     --s->scripts_pending;
                                     navigate_when_scripts_are_in(*s);
                                   }
                                   return S_OK;
                                 }).get());
    if (FAILED(hr)) --state->scripts_pending;
  }
  navigate_when_scripts_are_in(*state);
}

// A controller and its web view in the environment there is, set up as at
// start: settings, handlers, filters and page scripts, then url_to_show.
void create_view(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  unsigned generation = state->generation;
  HRESULT hr = state->environment->CreateCoreWebView2Controller(
      state->parent,
      ControllerCreated::make([weak, generation](HRESULT error,
                                                 ICoreWebView2Controller* controller) {
        auto s = weak.lock();
        if (!s || s->generation != generation) {
          // Made for a view given up meanwhile.
          if (SUCCEEDED(error) && controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(error) || controller == nullptr)
          creation_failed(s, hresult_text("the web view cannot be created", error));
        else
          on_controller(s, controller);
        return S_OK;
      }).get());
  if (FAILED(hr)) creation_failed(state, hresult_text("the web view cannot be created", hr));
}

// The environment from the runtime found last, then the view in it.
HRESULT create_engine(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  unsigned generation = state->generation;
  auto options = make_environment_options(state->config.engine_switches, state->config.language);
  return state->loader->create_environment(
      state->config.user_data_folder,
      EnvironmentCreated::make([weak, generation](HRESULT error,
                                                  ICoreWebView2Environment* environment) {
        auto s = weak.lock();
        if (!s || s->generation != generation) return S_OK;
        if (FAILED(error) || environment == nullptr) {
          creation_failed(s, hresult_text("the WebView2 environment cannot be created", error));
          return S_OK;
        }
        s->environment = ComRef<ICoreWebView2Environment>::share(environment);
        create_view(s);
        return S_OK;
      }).get(),
      options.get());
}

}  // namespace

Result<std::unique_ptr<WebViewHost>> WebViewHost::start(HWND parent, const WebView2Loader& loader,
                                                        WebViewConfig config) {
  auto state = std::make_shared<State>();
  state->parent = parent;
  state->config = std::move(config);
  state->loader = loader;
  state->url_to_show = state->config.start_url;
  HRESULT hr = create_engine(state);
  if (FAILED(hr)) return Error{hresult_text("the WebView2 environment cannot be created", hr)};
  return std::unique_ptr<WebViewHost>(new WebViewHost(std::move(state)));
}

WebViewHost::~WebViewHost() {
  if (state_->controller) state_->controller->Close();
}

void WebViewHost::probe_content(std::function<void()> answered) {
  if (!state_->webview) return;
  std::weak_ptr<State> weak = state_;
  unsigned generation = state_->generation;
  state_->webview->ExecuteScript(
      probe_script, ScriptExecuted::make([weak, generation, answered = std::move(answered)](
                                             HRESULT error, LPCWSTR) {
                      auto s = weak.lock();
                      if (s && s->generation == generation && SUCCEEDED(error)) answered();
                      return S_OK;
                    }).get());
}

// As the runtime's guidance has it for a renderer that stays unresponsive:
// a new controller and web view in the same environment. With no
// environment left (the browser process gone meanwhile) only the whole
// engine made anew can show the page.
void WebViewHost::restart_content(const std::string& url) {
  if (!state_->environment) {
    recreate_engine(url);
    return;
  }
  close_view(*state_);
  state_->url_to_show = url;
  create_view(state_);
}

void WebViewHost::recreate_engine(const std::string& url) {
  close_view(*state_);
  state_->environment.reset();
  state_->url_to_show = url;
  if (state_->config.find_runtime) {
    auto found = state_->config.find_runtime();
    if (!found) {
      report_later(state_, EngineFailure::host_gone);
      return;
    }
    state_->loader = std::move(found).value();
  }
  if (FAILED(create_engine(state_))) report_later(state_, EngineFailure::host_gone);
}

// The engine keeps the view's address when its renderer ends.
void WebViewHost::reload() {
  if (state_->webview) state_->webview->Reload();
}

void WebViewHost::navigate(const std::string& url, bool replace) {
  if (!state_->webview) return;
  if (!replace) {
    state_->webview->Navigate(to_wide(url).c_str());
    return;
  }
  std::string script = replace_document_script(url);
  state_->webview->ExecuteScript(to_wide(script).c_str(),
                                 ScriptExecuted::make([](HRESULT, LPCWSTR) { return S_OK; }).get());
}

void WebViewHost::stop_loading() {
  if (state_->webview) state_->webview->Stop();
}

void WebViewHost::focus_page() {
  if (state_->controller) state_->controller->MoveFocus(move_focus_programmatic);
}

void WebViewHost::set_page_drawn(bool drawn) {
  state_->drawn = drawn;
  if (state_->controller) state_->controller->put_IsVisible(drawn ? TRUE : FALSE);
}

void WebViewHost::fit_to_parent() {
  if (!state_->controller) return;
  RECT bounds{};
  GetClientRect(state_->parent, &bounds);
  bounds.top = std::min(bounds.bottom, bounds.top + state_->top_inset);
  state_->controller->put_Bounds(bounds);
}

void WebViewHost::set_top_inset(int pixels) {
  if (pixels == state_->top_inset) return;
  state_->top_inset = pixels;
  fit_to_parent();
}

void WebViewHost::parent_moved() {
  if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
}

}  // namespace tessmaren::shell::win32
