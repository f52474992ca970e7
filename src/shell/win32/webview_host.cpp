// The WebView2 control inside a window: what the shell asks of it (the
// host's operations), the view given up and its failures told, the embedded
// content served under the internal address, the top-level loads and the
// page's own answered requests, the reload key. The engine is made in
// engine_setup.cpp, its requests answered in engine_requests.cpp, page
// messages read in page_messages.cpp; what they share is webview_parts.h.
#include "shell/win32/webview_host.h"

#include <shlwapi.h>

#include "shell/core/operator_station.h"
#include "shell/core/page_keeping.h"
#include "shell/win32/engine_terms.h"
#include "shell/win32/web_message.h"
#include "shell/win32/webview_parts.h"

namespace tessmaren::shell::win32 {
namespace {

// The script the shell's probe runs: any answer at all says the page's
// renderer is running scripts.
constexpr const wchar_t* probe_script = L"0";

}  // namespace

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

namespace {

bool key_held(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}

}  // namespace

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
