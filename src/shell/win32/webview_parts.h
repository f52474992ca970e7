// What the web view host's files share (webview_host.cpp, engine_setup.cpp,
// engine_requests.cpp, page_messages.cpp): the host's state, the small
// helpers for the engine's values, and the handlers each file gives the
// others. Included by those files only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/win32/com.h"
#include "shell/win32/text.h"
#include "shell/win32/webview_host.h"

namespace tessmaren::shell::win32 {

// The engine's interfaces, in the files of the host.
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

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;

using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;

using ScriptAdded =
    Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

using ScriptExecuted = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// A string the web view allocated, as UTF-8; freed.
inline std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

inline std::string hresult_text(const char* what, HRESULT hr) {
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

// webview_host.cpp: the view given up, failures told, content served, loads
// and the reload key.
void report(State& state, EngineFailure failure);
void report_later(const std::shared_ptr<State>& state, EngineFailure failure);
void forget_view(State& state);
void close_view(State& state);
void answer_content_request(State& state, ICoreWebView2WebResourceRequestedEventArgs* args);
void on_content_loading(const std::shared_ptr<State>& state,
                        ICoreWebView2ContentLoadingEventArgs* args);
void on_navigation_completed(State& state, ICoreWebView2NavigationCompletedEventArgs* args);
void on_page_response(State& state, ICoreWebView2WebResourceResponseReceivedEventArgs* args);
void on_accelerator_key(State& state, ICoreWebView2AcceleratorKeyPressedEventArgs* args);
void on_process_failed(State& state, ICoreWebView2ProcessFailedEventArgs* args);

// engine_setup.cpp: the environment, the controller and its view made and set up.
void navigate_when_scripts_are_in(State& state);
void creation_failed(const std::shared_ptr<State>& state, const std::string& text);
void create_view(const std::shared_ptr<State>& state);
HRESULT create_engine(const std::shared_ptr<State>& state);

// page_messages.cpp
void on_page_message(const std::shared_ptr<State>& state,
                     ICoreWebView2WebMessageReceivedEventArgs* args);

// engine_requests.cpp: what the engine asks the window.
void on_top_navigation_starting(State& state, ICoreWebView2NavigationStartingEventArgs* args);
void on_frame_navigation_starting(State& state, ICoreWebView2NavigationStartingEventArgs* args);
void on_new_window(State& state, ICoreWebView2NewWindowRequestedEventArgs* args);
void on_download_starting(const std::shared_ptr<State>& state,
                          ICoreWebView2DownloadStartingEventArgs* args);
void on_script_dialog(const std::shared_ptr<State>& state,
                      ICoreWebView2ScriptDialogOpeningEventArgs* args);
void on_authentication(State& state, ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
void on_fullscreen_changed(State& state, IUnknown*);
void on_context_menu(const State& state, ICoreWebView2ContextMenuRequestedEventArgs* args);
void answer_permission(ICoreWebView2PermissionRequestedEventArgs* args);
void refuse_certificate(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
void on_certificate_error(State& state, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);

}  // namespace tessmaren::shell::win32
