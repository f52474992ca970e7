// The web view made, at start and again: the environment from the runtime
// found, a controller in the window, its settings, every handler of the
// engine's events, the content filter and the page scripts, then the first
// navigation once every script is in.
#include <algorithm>
#include <type_traits>

#include "shell/core/operator_station.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/webview_parts.h"

namespace tessmaren::shell::win32 {
namespace {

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

// The operator station's settings, each through the continuation that has
// it: a runtime without one lacks the feature as well. The browser keys,
// status bar and swipe are the operator station's rules; pinch zoom is a
// nicety a runtime may lack.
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

// The settings of the window's rules (the developer tools, zoom, the
// engine's own script dialogs off) and the operator station's.
void put_settings(State& state, SetUp& set_up) {
  ComRef<ICoreWebView2Settings> settings;
  set_up.require("the settings", state.webview->get_Settings(settings.put()));
  if (!settings) return;
  set_up.require("the developer tools setting",
                 settings->put_AreDevToolsEnabled(state.config.devtools));
  set_up.require("the zoom setting", settings->put_IsZoomControlEnabled(state.config.zoom_hotkeys));
  // Every JavaScript dialog comes to ScriptDialogOpening instead.
  set_up.require("the script dialog setting", settings->put_AreDefaultScriptDialogsEnabled(FALSE));
  put_operator_station_settings(settings.get(), set_up);
}

// The content address and the handlers of the view's own interface.
void listen_to_view(const std::shared_ptr<State>& state, SetUp& set_up) {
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
}

// The handlers of the continuations (and, in their order, the view's two
// after them): downloads, sign-in, fullscreen, the page's answered requests,
// certificate errors, the context menu, the keys, the navigation's end.
void listen_to_continuations(const std::shared_ptr<State>& state, ICoreWebView2_14* webview14,
                             ICoreWebView2Controller* controller, SetUp& set_up) {
  std::weak_ptr<State> weak = state;
  ICoreWebView2* view = state->webview.get();
  set_up.require("the download handler (DownloadStarting)",
                 listen(webview14, &ICoreWebView2_14::add_DownloadStarting, weak,
                        on_download_starting, put_cancel));
  set_up.require("the sign-in handler (BasicAuthenticationRequested)",
                 listen(webview14, &ICoreWebView2_14::add_BasicAuthenticationRequested, weak,
                        on_authentication, put_cancel));
  set_up.require("the fullscreen handler (ContainsFullScreenElementChanged)",
                 listen(view, &ICoreWebView2::add_ContainsFullScreenElementChanged, weak,
                        on_fullscreen_changed));
  set_up.require("the page's answered requests handler (WebResourceResponseReceived)",
                 listen(webview14, &ICoreWebView2_14::add_WebResourceResponseReceived, weak,
                        on_page_response));
  set_up.require("the certificate error handler (ServerCertificateErrorDetected)",
                 listen(webview14, &ICoreWebView2_14::add_ServerCertificateErrorDetected, weak,
                        on_certificate_error, refuse_certificate));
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
}

// The first document may only load once every script is registered.
void add_page_scripts(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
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
  put_settings(*state, set_up);
  listen_to_view(state, set_up);
  listen_to_continuations(state, webview14.get(), controller, set_up);
  if (!set_up.refused.empty()) {
    creation_failed(state, "the WebView2 runtime refused " + set_up.refused);
    return;
  }
  state->running = true;
  add_page_scripts(state);
}

}  // namespace

void navigate_when_scripts_are_in(State& state) {
  if (state.scripts_pending > 0 || !state.webview || state.navigated) return;
  state.navigated = true;
  state.webview->Navigate(to_wide(state.url_to_show).c_str());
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

}  // namespace tessmaren::shell::win32
