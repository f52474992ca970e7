// A stand-in for the installed web view runtime, for tests under Wine: the
// environment, controller and web view the program asks for, behaving as the
// published reference describes (completion handlers and events on the UI
// thread from its message loop, never from inside the call that starts them;
// strings handed out with CoTaskMemAlloc; event tokens), with no engine
// behind it. What the program does is recorded to the test over the channel,
// and the test drives the page: navigations, web messages, failures.
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "channel.h"
#include "objects.h"

namespace standin {
namespace {

class Environment;
class Controller;
class WebView;

struct Runtime {
  Channel channel;
  // The environment of the browser process running now, if any.
  ComRef<Environment> environment;
  int environments_made = 0;
  // Environment creations still to fail, as while the runtime is updated.
  int environments_to_fail = 0;
  // The open web views, last one first in line for the test's commands.
  std::vector<ComRef<WebView>> views;
  INT64 next_token = 0;
  UINT64 next_navigation = 0;
  int next_script = 0;
};

Runtime& runtime() {
  static Runtime r;
  return r;
}

// The reference asks for calls on the UI thread; others fail as they would.
bool on_ui_thread(const char* method) {
  if (GetCurrentThreadId() == runtime().channel.ui_thread()) return true;
  record({{"event", "wrong_thread"}, {"method", method}});
  return false;
}

#define STANDIN_UI_ONLY(method) \
  if (!on_ui_thread(method)) return RPC_E_WRONG_THREAD

const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A closed controller, its web view and an environment whose browser process
// is gone refuse every call, as the reference says of a closed controller.
HRESULT refused_when_closed(const char* method) {
  record({{"event", "call_on_closed"}, {"method", method}});
  return invalid_state;
}

// On the UI thread, on an object still open.
#define STANDIN_LIVE(method) \
  STANDIN_UI_ONLY(method);   \
  if (closed_) return refused_when_closed(method)

std::string window_title(HWND hwnd) {
  wchar_t title[512] = {};
  GetWindowTextW(hwnd, title, 512);
  return utf8(title);
}

Json rect_json(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// '*' stands for any run of characters, as in the filters the program adds.
bool matches(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == L'\0') return *text == L'\0';
  if (*pattern == L'*')
    return matches(pattern + 1, text) || (*text != L'\0' && matches(pattern, text + 1));
  return *text != L'\0' && *pattern == *text && matches(pattern + 1, text + 1);
}

// The registered handlers of each event, by name; each holds a reference.
// The runtime's threading model forbids its handlers to run a message loop
// of their own or modal UI (ShellExecuteW may do either, and start a
// program). What a handler does so is recorded: messages taken from the
// thread's queue while it runs, and programs it started.
class HandlerWatch {
 public:
  explicit HandlerWatch(const char* name) : name_(name), children_(child_processes()) {
    messages_taken() = 0;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &count_message, nullptr, GetCurrentThreadId());
  }
  ~HandlerWatch() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    if (messages_taken() > 0) record({{"event", "message_loop_in_handler"}, {"handler", name_}});
    if (child_processes() > children_)
      record({{"event", "program_started_in_handler"}, {"handler", name_}});
  }
  HandlerWatch(const HandlerWatch&) = delete;
  HandlerWatch& operator=(const HandlerWatch&) = delete;

 private:
  static int& messages_taken() {
    thread_local int count = 0;
    return count;
  }
  static LRESULT CALLBACK count_message(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && wparam == PM_REMOVE) ++messages_taken();
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  static int child_processes() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
      if (entry.th32ParentProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
  }

  const char* name_;
  int children_;
  HHOOK hook_ = nullptr;
};

class Events {
 public:
  HRESULT add(const char* name, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++runtime().next_token;
    handlers_[name].push_back({token->value, ComRef<IUnknown>::share(handler)});
    return S_OK;
  }
  HRESULT add(const char* name, void* handler, EventRegistrationToken* token) {
    return add(name, static_cast<IUnknown*>(handler), token);
  }
  HRESULT remove(const char* name, EventRegistrationToken token) {
    auto& list = handlers_[name];
    std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Calls each handler registered when the event is raised.
  template <class Handler, class Sender, class Args>
  void raise(const char* name, Sender* sender, Args* args) {
    auto list = handlers_[name];
    HandlerWatch watch(name);
    for (auto& entry : list) static_cast<Handler*>(entry.second.get())->Invoke(sender, args);
  }
  Json counts() const {
    Json out = Json::object();
    for (const auto& [name, list] : handlers_) out[name] = list.size();
    return out;
  }
  void clear() { handlers_.clear(); }

 private:
  std::map<std::string, std::vector<std::pair<INT64, ComRef<IUnknown>>>> handlers_;
};

#define STANDIN_EVENT(Name, Handler)                                                              \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler handler, EventRegistrationToken* token) override { \
    STANDIN_LIVE("add_" #Name);                                                                   \
    if (refused("add_" #Name)) return E_FAIL;                                                     \
    return events_.add(#Name, handler, token);                                                    \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                \
    STANDIN_LIVE("remove_" #Name);                                                                \
    return events_.remove(#Name, token);                                                          \
  }

class WebView final : public Object<ICoreWebView2_14> {
 public:
  explicit WebView(ICoreWebView2Environment* environment)
      : Object("CoreWebView2"),
        environment_(ComRef<ICoreWebView2Environment>::share(environment)),
        settings_(make<Settings>()) {}

  // --- ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    STANDIN_LIVE("get_Settings");
    return hand_out(settings_, settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    STANDIN_LIVE("get_Source");
    return hand_out_string(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    STANDIN_LIVE("Navigate");
    if (uri == nullptr) return E_INVALIDARG;
    record({{"event", "navigate"}, {"uri", utf8(uri)}});
    // The navigation starts later, from the message loop.
    ComRef<WebView> self = ComRef<WebView>::share(this);
    std::wstring target = uri;
    when_responsive([self, target] { self->begin(target, false, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
    return unsupported("NavigateToString");
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler*)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler*)
  STANDIN_EVENT(SourceChanged, Opaque)
  STANDIN_EVENT(HistoryChanged, Opaque)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*)
  STANDIN_EVENT(FrameNavigationCompleted, Opaque)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler*)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javascript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    STANDIN_LIVE("AddScriptToExecuteOnDocumentCreated");
    if (javascript == nullptr) return E_INVALIDARG;
    std::wstring id = std::to_wstring(++runtime().next_script);
    scripts_.push_back(javascript);
    record({{"event", "add_script"}, {"id", utf8(id)}, {"script", utf8(javascript)}});
    auto held =
        ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    runtime().channel.post([held, id] {
      record({{"event", "add_script_completed"}, {"id", utf8(id)}});
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return unsupported("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javascript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    STANDIN_LIVE("ExecuteScript");
    if (javascript == nullptr) return E_INVALIDARG;
    record({{"event", "execute_script"}, {"script", utf8(javascript)}, {"hung", hung_}});
    auto held = ComRef<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // A hung renderer runs no script: the completion waits for it.
    if (hung_)
      waiting_scripts_.push_back(held);
    else
      complete_script(held, S_OK);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, Opaque) override {
    return unsupported("CapturePreview");
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    STANDIN_LIVE("Reload");
    record({{"event", "reload"}, {"uri", utf8(source_)}});
    ComRef<WebView> self = ComRef<WebView>::share(this);
    when_responsive([self] { self->begin(self->source_, false, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    STANDIN_LIVE("PostWebMessageAsJson");
    if (json == nullptr) return E_INVALIDARG;
    record({{"event", "post_web_message"}, {"json", utf8(json)}, {"document", utf8(source_)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    STANDIN_LIVE("PostWebMessageAsString");
    if (message == nullptr) return E_INVALIDARG;
    record({{"event", "post_web_message"}, {"string", utf8(message)}, {"document", utf8(source_)}});
    return S_OK;
  }
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler*)
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, Opaque) override {
    return unsupported("CallDevToolsProtocolMethod");
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    if (id == nullptr) return E_POINTER;
    *id = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return unsupported("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return unsupported("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, Opaque*) override {
    return unsupported("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    STANDIN_LIVE("Stop");
    record({{"event", "stop"}});
    if (auto was = std::exchange(pending_, std::nullopt))
      complete(was->id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    return S_OK;
  }
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler*)
  STANDIN_EVENT(DocumentTitleChanged, Opaque)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    return hand_out_string(L"", title);
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return unsupported("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return unsupported("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    return unsupported("OpenDevToolsWindow");
  }
  STANDIN_EVENT(ContainsFullScreenElementChanged,
                ICoreWebView2ContainsFullScreenElementChangedEventHandler*)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    return hand_out_bool(fullscreen_element_, value);
  }
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler*)
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    STANDIN_LIVE("AddWebResourceRequestedFilter");
    if (uri == nullptr) return E_INVALIDARG;
    if (refused("AddWebResourceRequestedFilter")) return E_FAIL;
    filters_.push_back({uri, context});
    record({{"event", "add_filter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    STANDIN_LIVE("RemoveWebResourceRequestedFilter");
    if (uri == nullptr) return E_INVALIDARG;
    std::erase_if(filters_, [&](const auto& f) { return f.first == uri && f.second == context; });
    record(
        {{"event", "remove_filter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  }
  STANDIN_EVENT(WindowCloseRequested, Opaque)

  // --- ICoreWebView2_2 to _14
  STANDIN_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler*)
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(Opaque) override {
    return unsupported("NavigateWithWebResourceRequest");
  }
  STANDIN_EVENT(DOMContentLoaded, Opaque)
  HRESULT STDMETHODCALLTYPE get_CookieManager(Opaque*) override {
    return unsupported("get_CookieManager");
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
    STANDIN_LIVE("get_Environment");
    return hand_out(environment_, environment);
  }
  HRESULT STDMETHODCALLTYPE TrySuspend(Opaque) override { return unsupported("TrySuspend"); }
  HRESULT STDMETHODCALLTYPE Resume() override { return unsupported("Resume"); }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, int) override {
    return unsupported("SetVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override {
    return unsupported("ClearVirtualHostNameToFolderMapping");
  }
  STANDIN_EVENT(FrameCreated, Opaque)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler*)
  STANDIN_EVENT(ClientCertificateRequested, Opaque)
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override {
    return unsupported("OpenTaskManagerWindow");
  }
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, Opaque, Opaque) override {
    return unsupported("PrintToPdf");
  }
  STANDIN_EVENT(IsMutedChanged, Opaque)
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return unsupported("put_IsMuted"); }
  STANDIN_EVENT(IsDocumentPlayingAudioChanged, Opaque)
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  STANDIN_EVENT(IsDefaultDownloadDialogOpenChanged, Opaque)
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
    return unsupported("OpenDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override {
    return unsupported("CloseDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int*) override {
    return unsupported("get_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int) override {
    return unsupported("put_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override {
    return unsupported("get_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override {
    return unsupported("put_DefaultDownloadDialogMargin");
  }
  STANDIN_EVENT(BasicAuthenticationRequested,
                ICoreWebView2BasicAuthenticationRequestedEventHandler*)
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR,
                                                                 Opaque) override {
    return unsupported("CallDevToolsProtocolMethodForSession");
  }
  STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler*)
  STANDIN_EVENT(StatusBarTextChanged, Opaque)
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) override {
    return hand_out_string(L"", value);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(Opaque*) override { return unsupported("get_Profile"); }
  STANDIN_EVENT(ServerCertificateErrorDetected,
                ICoreWebView2ServerCertificateErrorDetectedEventHandler*)
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(Opaque) override {
    return unsupported("ClearServerCertificateErrorActions");
  }

  // --- what the test drives

  // A top-level navigation: NavigationStarting; then, for an address under
  // a filter the program answers, its WebResourceRequested handler; else the
  // test answers as the network would (respond). Returns its id.
  UINT64 begin(const std::wstring& uri, bool user, bool redirected) {
    UINT64 id = ++runtime().next_navigation;
    auto starting = make<NavigationStartingArgs>(uri, user, redirected, id);
    events_.raise<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting", this,
                                                               starting.get());
    bool cancelled = starting->cancelled();
    record({{"event", "navigation_starting"},
            {"id", id},
            {"uri", utf8(uri)},
            {"user_initiated", user},
            {"redirected", redirected},
            {"cancelled", cancelled}});
    if (cancelled) {
      complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
      return id;
    }
    // A navigation under way is given up for the new one.
    if (auto was = std::exchange(pending_, std::nullopt))
      complete(was->id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    pending_ = Pending{id, uri};
    if (auto served = request_resource(uri, 1 /* document */); served.is_object()) {
      commit(id, served["status"].get<int>());
      return id;
    }
    record({{"event", "request"}, {"id", id}, {"uri", utf8(uri)}});
    return id;
  }

  // The test answers the navigation under way (its id as "navigation") as
  // its server would: an HTTP status, or a web error status.
  Json respond(const Json& command) {
    UINT64 id = command.value("navigation", UINT64{0});
    if (!pending_ || pending_->id != id) return {{"error", "no such navigation under way"}};
    // A certificate that does not verify: the program chooses what happens.
    if (command.contains("certificate_error")) {
      auto args =
          make<CertificateErrorArgs>(command["certificate_error"].get<int>(), pending_->uri);
      events_.raise<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
          "ServerCertificateErrorDetected", this, args.get());
      if (args->action() == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW) {
        commit(id, command.value("status", 200));
      } else {
        fail(id,
             static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command["certificate_error"].get<int>()));
      }
      return {{"action", static_cast<int>(args->action())}};
    }
    // The server answered and the document committed, then the load ended
    // with an error all the same: as the runtime reports a page that stopped
    // its own loading (window.stop(): CONNECTION_ABORTED with the answer's
    // status).
    if (command.contains("web_error") && command.contains("status"))
      commit(id, command["status"].get<int>(),
             static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command["web_error"].get<int>()));
    else if (command.contains("web_error"))
      fail(id, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command["web_error"].get<int>()));
    else
      commit(id, command.value("status", 200));
    return Json::object();
  }

  // A request the program's WebResourceRequested handler may answer: its
  // response read back, or null when no filter matched or it set none.
  Json request_resource(const std::wstring& uri, int context) {
    bool filtered = false;
    for (const auto& [pattern, filter_context] : filters_)
      if (matches(pattern.c_str(), uri.c_str()) &&
          (filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context))
        filtered = true;
    if (!filtered) return nullptr;
    auto args =
        make<ResourceRequestedArgs>(uri, static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context));
    events_.raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", this,
                                                                 args.get());
    Json response = args->response() ? args->response()->read() : Json(nullptr);
    record({{"event", "resource_requested"}, {"uri", utf8(uri)}, {"response", response}});
    return response;
  }

  // One of the page's own requests (a resource, a fetch) was answered with
  // an HTTP status (0: none came).
  Json response_received(const Json& command) {
    std::wstring uri = wide(command.value("uri", std::string()));
    int status = command.value("status", 200);
    raise_response_received(uri, status);
    return Json::object();
  }

  Json web_message(const Json& command) {
    std::wstring source = command.contains("source") ? wide(command["source"]) : source_;
    bool is_string = command.contains("string");
    std::string text = is_string ? command["string"].get<std::string>() : std::string();
    std::string json = is_string ? Json(text).dump() : command.value("json", std::string("null"));
    auto args = make<WebMessageArgs>(source, wide(json), is_string, wide(text));
    events_.raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", this,
                                                               args.get());
    return Json::object();
  }

  Json process_failed(const Json& command) {
    auto args = make<ProcessFailedArgs>(
        static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 1)));
    raise_process_failed(args.get());
    return Json::object();
  }

  void raise_process_failed(ProcessFailedArgs* args) {
    events_.raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", this, args);
  }

  Json new_window(const Json& command) {
    auto args = make<NewWindowArgs>(wide(command.value("uri", std::string())),
                                    command.value("user_initiated", true));
    events_.raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", this,
                                                               args.get());
    return {{"handled", args->handled()}, {"new_window_set", args->new_window_set()}};
  }

  Json permission(const Json& command) {
    auto args =
        make<PermissionArgs>(wide(command.value("uri", std::string())), command.value("kind", 0),
                             command.value("user_initiated", true));
    events_.raise<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested", this,
                                                                args.get());
    return {{"state", static_cast<int>(args->state())}};
  }

  Json script_dialog(const Json& command) {
    auto args = make<ScriptDialogArgs>(
        wide(command.value("uri", std::string())),
        static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(command.value("kind", 0)),
        wide(command.value("message", std::string())),
        wide(command.value("default_text", std::string())));
    events_.raise<ICoreWebView2ScriptDialogOpeningEventHandler>("ScriptDialogOpening", this,
                                                                args.get());
    return {{"accepted", args->accepted()},
            {"deferred", args->deferred()},
            {"result_text", utf8(args->result_text())}};
  }

  // An element of the page takes the whole view ("contains": true) or leaves
  // it; the event carries no arguments, as the reference says.
  Json fullscreen(const Json& command) {
    fullscreen_element_ = command.value("contains", false);
    events_.raise<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
        "ContainsFullScreenElementChanged", this, static_cast<IUnknown*>(nullptr));
    return Json::object();
  }

  Json basic_authentication(const Json& command) {
    auto args = make<AuthenticationArgs>(wide(command.value("uri", std::string())),
                                         wide(command.value("challenge", std::string())));
    events_.raise<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
        "BasicAuthenticationRequested", this, args.get());
    return {{"cancelled", args->cancelled()}};
  }

  // The operator asks for the context menu: its items by name ("separator"
  // and "submenu:<name>" by kind). What is left of it, and whether the
  // program took the menu over (then none is shown).
  Json context_menu(const Json& command) {
    auto args = make<ContextMenuArgs>();
    for (const auto& entry : command.value("items", Json::array())) {
      std::string name = entry.get<std::string>();
      auto kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      if (name == "separator") {
        kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      } else if (name.starts_with("submenu:")) {
        kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU;
        name = name.substr(8);
      }
      args->items()->add(make<ContextMenuItem>(wide(name), kind));
    }
    events_.raise<ICoreWebView2ContextMenuRequestedEventHandler>("ContextMenuRequested", this,
                                                                 args.get());
    Json reply = {{"remaining", args->items()->names()}, {"handled", args->handled()}};
    Json line = reply;
    line["event"] = "context_menu";
    record(line);
    return reply;
  }

  Json state() const {
    return {{"source", utf8(source_)},
            {"handlers", events_.counts()},
            {"settings", settings_->values()},
            {"scripts", scripts_.size()},
            {"navigation_pending", pending_.has_value()},
            {"hung", hung_}};
  }

  // The main frame's renderer stops answering: ProcessFailed with
  // RENDER_PROCESS_UNRESPONSIVE now and again every interval while it stays
  // so; no script runs and no navigation starts until it answers again.
  Json hang(const Json& command) {
    if (hung_) return {{"error", "already hung"}};
    hung_ = true;
    report_unresponsive(++spell_, command.value("interval_ms", 3000u));
    return Json::object();
  }

  // It answers again: what waited goes on; no event says so.
  Json recover() {
    if (!hung_) return {{"error", "not hung"}};
    hung_ = false;
    ++spell_;
    record({{"event", "responsive"}});
    for (auto& held : std::exchange(waiting_scripts_, {})) complete_script(held, S_OK);
    for (auto& work : std::exchange(waiting_work_, {})) runtime().channel.post(std::move(work));
    return Json::object();
  }

  // Closed by the program or by the browser process's exit: its handlers
  // are dropped, a script still waiting completes with a failure, a
  // navigation still waiting never starts.
  void close() {
    closed_ = true;
    hung_ = false;
    ++spell_;
    events_.clear();
    for (auto& held : std::exchange(waiting_scripts_, {})) complete_script(held, invalid_state);
    waiting_work_.clear();
    environment_.reset();
  }

 private:
  struct Pending {
    UINT64 id;
    std::wstring uri;
  };

  // The document arrives: the events of a committed navigation, in the
  // reference's order (SourceChanged and HistoryChanged are not raised).
  void commit(UINT64 id, int http_status,
              std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> ended_with = std::nullopt) {
    auto was = std::exchange(pending_, std::nullopt);
    if (!was) return;
    // The document's answer is one of the page's answered requests too.
    raise_response_received(was->uri, http_status);
    source_ = was->uri;
    auto loading = make<ContentLoadingArgs>(false, id);
    record(
        {{"event", "content_loading"}, {"id", id}, {"uri", utf8(source_)}, {"error_page", false}});
    events_.raise<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", this, loading.get());
    if (ended_with)
      complete(id, false, *ended_with, http_status);
    else
      complete(id, http_status < 400, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, http_status);
  }

  // The navigation failed: the engine's error page takes its place.
  void fail(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    auto was = std::exchange(pending_, std::nullopt);
    if (!was) return;
    source_ = was->uri;
    auto loading = make<ContentLoadingArgs>(true, id);
    record(
        {{"event", "content_loading"}, {"id", id}, {"uri", utf8(source_)}, {"error_page", true}});
    events_.raise<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", this, loading.get());
    complete(id, false, status, 0);
  }

  void raise_response_received(const std::wstring& uri, int status) {
    auto args = make<ResponseReceivedArgs>(uri, status);
    record({{"event", "response_received"}, {"uri", utf8(uri)}, {"status", status}});
    events_.raise<ICoreWebView2WebResourceResponseReceivedEventHandler>(
        "WebResourceResponseReceived", this, args.get());
  }

  void report_unresponsive(int spell, UINT interval) {
    if (spell != spell_ || closed_) return;
    record({{"event", "unresponsive_reported"}});
    auto args =
        make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    events_.raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", this, args.get());
    ComRef<WebView> self = ComRef<WebView>::share(this);
    runtime().channel.post_after(
        interval, [self, spell, interval] { self->report_unresponsive(spell, interval); });
  }

  void when_responsive(std::function<void()> work) {
    if (hung_)
      waiting_work_.push_back(std::move(work));
    else
      runtime().channel.post(std::move(work));
  }

  static void complete_script(const ComRef<ICoreWebView2ExecuteScriptCompletedHandler>& held,
                              HRESULT result) {
    runtime().channel.post([held, result] {
      record({{"event", "execute_script_completed"}, {"ok", SUCCEEDED(result)}});
      if (held) held->Invoke(result, SUCCEEDED(result) ? L"null" : nullptr);
    });
  }

  void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
    auto args = make<NavigationCompletedArgs>(success, status, id, http);
    record({{"event", "navigation_completed"},
            {"id", id},
            {"success", success},
            {"web_error", static_cast<int>(status)},
            {"http_status", http}});
    events_.raise<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", this,
                                                                args.get());
  }

  bool answers(REFIID wanted) const override {
    return IsEqualIID(wanted, ICoreWebView2_4::iid) || IsEqualIID(wanted, ICoreWebView2_10::iid) ||
           (IsEqualIID(wanted, ICoreWebView2_11::iid) && !refused("ICoreWebView2_11")) ||
           (IsEqualIID(wanted, ICoreWebView2_14::iid) && !refused("ICoreWebView2_14"));
  }

  ComRef<ICoreWebView2Environment> environment_;
  ComRef<Settings> settings_;
  Events events_;
  std::wstring source_;
  std::vector<std::wstring> scripts_;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  std::optional<Pending> pending_;
  bool closed_ = false;
  bool hung_ = false;
  bool fullscreen_element_ = false;
  int spell_ = 0;  // each hung spell's own reports
  std::vector<ComRef<ICoreWebView2ExecuteScriptCompletedHandler>> waiting_scripts_;
  std::vector<std::function<void()>> waiting_work_;
};

// A controller closed: the test's commands go to the web views still open.
void forget(Controller* controller, WebView* webview);

LRESULT CALLBACK view_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETFOCUS) record({{"event", "view_focused"}});
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The view: a child window of the program's window, sized by the bounds.
HWND make_view(HWND parent) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = view_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TessmarenStandinView";
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&window_class);
  return CreateWindowExW(0, window_class.lpszClassName, L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                         window_class.hInstance, nullptr);
}

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  Controller(HWND parent, HWND view, ComRef<WebView> webview)
      : Object("CoreWebView2Controller"),
        parent_(parent),
        view_(view),
        webview_(std::move(webview)) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    STANDIN_LIVE("get_IsVisible");
    return hand_out_bool(visible_, visible);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    STANDIN_LIVE("put_IsVisible");
    visible_ = visible != FALSE;
    ShowWindow(view_, visible_ ? SW_SHOWNA : SW_HIDE);
    record({{"event", "visible"}, {"value", visible_}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    STANDIN_LIVE("get_Bounds");
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    STANDIN_LIVE("put_Bounds");
    bounds_ = bounds;
    MoveWindow(view_, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    record({{"event", "bounds"}, {"bounds", rect_json(bounds)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    if (factor == nullptr) return E_POINTER;
    *factor = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    STANDIN_LIVE("put_ZoomFactor");
    zoom_ = factor;
    record({{"event", "zoom"}, {"value", factor}});
    return S_OK;
  }
  STANDIN_EVENT(ZoomFactorChanged, Opaque)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) override {
    HRESULT hr = put_Bounds(bounds);
    return FAILED(hr) ? hr : put_ZoomFactor(factor);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    STANDIN_LIVE("MoveFocus");
    record({{"event", "move_focus"}, {"reason", reason}});
    SetFocus(view_);
    return S_OK;
  }
  STANDIN_EVENT(MoveFocusRequested, Opaque)
  STANDIN_EVENT(GotFocus, Opaque)
  STANDIN_EVENT(LostFocus, Opaque)
  STANDIN_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    STANDIN_LIVE("put_ParentWindow");
    parent_ = parent;
    SetParent(view_, parent);
    record({{"event", "parent_window"}, {"title", window_title(parent)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    STANDIN_LIVE("NotifyParentWindowPositionChanged");
    record({{"event", "parent_position_changed"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    STANDIN_UI_ONLY("Close");
    close("program");
    return S_OK;
  }

  // Closing twice does nothing more.
  void close(const char* by) {
    if (closed_) return;
    closed_ = true;
    record({{"event", "controller_closed"}, {"by", by}});
    webview_->close();
    if (IsWindow(view_)) DestroyWindow(view_);
    ComRef<Controller> self = ComRef<Controller>::share(this);
    forget(this, webview_.get());
  }
  const ComRef<WebView>& webview() const { return webview_; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (webview != nullptr) *webview = nullptr;
    STANDIN_LIVE("get_CoreWebView2");
    if (webview == nullptr) return E_POINTER;
    *webview = webview_.get();
    (*webview)->AddRef();
    return S_OK;
  }

  // A key reaches the focused view: AcceleratorKeyPressed with its virtual
  // key and event kind (a held key's repeat marked as down before), the modifiers named held
  // meanwhile (GetKeyState answers them on this thread, as the reference tells hosts to read them).
  Json accelerator_key(const Json& command) {
    BYTE saved[256] = {};
    GetKeyboardState(saved);
    BYTE held[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(held));
    for (auto [name, key] :
         {std::pair{"ctrl", VK_CONTROL}, std::pair{"shift", VK_SHIFT}, std::pair{"alt", VK_MENU}})
      held[key] = command.value(name, false) ? 0x80 : 0;
    SetKeyboardState(held);
    auto args =
        make<AcceleratorKeyArgs>(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(command.value("kind", 0)),
                                 command.value("key", 0u), command.value("repeat", false));
    events_.raise<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed", this,
                                                                  args.get());
    SetKeyboardState(saved);
    record({{"event", "accelerator_key"},
            {"key", command.value("key", 0u)},
            {"handled", args->handled()}});
    return {{"handled", args->handled()}};
  }

  // The operator resizes the program's window (its outer size, in pixels).
  Json resize_parent(const Json& command) {
    SetWindowPos(parent_, nullptr, 0, 0, command.value("width", 0), command.value("height", 0),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return state();
  }

  // The operator minimises, restores or maximises the program's window.
  Json show_parent(const Json& command) {
    std::string how = command.value("how", std::string());
    ShowWindow(parent_, how == "minimize"   ? SW_MINIMIZE
                        : how == "maximize" ? SW_MAXIMIZE
                                            : SW_RESTORE);
    return state();
  }

  Json state() const {
    RECT view{}, client{};
    GetWindowRect(view_, &view);
    MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&view), 2);
    GetClientRect(parent_, &client);
    return {{"visible", visible_},
            {"bounds", rect_json(bounds_)},
            {"view_rect", rect_json(view)},
            {"view_visible", IsWindowVisible(view_) != FALSE},
            {"view_focused", GetFocus() == view_},
            {"parent_client", rect_json(client)},
            {"parent_title", window_title(parent_)},
            {"parent_visible", IsWindowVisible(parent_) != FALSE},
            {"parent_minimized", IsIconic(parent_) != FALSE},
            {"closed", closed_},
            {"handlers", events_.counts()}};
  }

 private:
  HWND parent_;
  HWND view_;
  ComRef<WebView> webview_;
  Events events_;
  RECT bounds_{};
  bool visible_ = true;
  double zoom_ = 1.0;
  bool closed_ = false;
};

// The runtime's version: the folder above EBWebView in the library's path.
std::wstring version_from_path() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&version_from_path), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring p = path;
  auto marker = p.find(L"\\EBWebView\\");
  if (marker == std::wstring::npos) return L"0.0.0.0";
  auto start = p.rfind(L'\\', marker - 1);
  return p.substr(start + 1, marker - start - 1);
}

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object("CoreWebView2Environment") {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    STANDIN_LIVE("CreateCoreWebView2Controller");
    if (handler == nullptr) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    record({{"event", "create_controller"},
            {"parent_title", window_title(parent)},
            {"parent_top_level", GetAncestor(parent, GA_ROOT) == parent},
            {"parent_owner", GetWindow(parent, GW_OWNER) != nullptr}});
    auto held = ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    ComRef<Environment> self = ComRef<Environment>::share(this);
    runtime().channel.post([self, held, parent] {
      if (self->closed_) {
        record({{"event", "controller_failed"}});
        held->Invoke(invalid_state, nullptr);
        return;
      }
      if (!IsWindow(parent)) {
        held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
        return;
      }
      HWND view = make_view(parent);
      auto webview = make<WebView>(self.get());
      auto controller = make<Controller>(parent, view, webview);
      runtime().views.push_back(webview);
      self->controllers().push_back(controller);
      record({{"event", "controller_created"}});
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) override {
    STANDIN_LIVE("CreateWebResourceResponse");
    if (response == nullptr) return E_POINTER;
    auto made = make<Response>(content, status_code, reason_phrase ? reason_phrase : L"",
                               headers ? headers : L"");
    return hand_out(made, response);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return hand_out_string(version_from_path(), version);
  }
  STANDIN_EVENT(NewBrowserVersionAvailable, Opaque)

  std::vector<ComRef<Controller>>& controllers() { return controllers_; }

  // The browser process exited: every web view is told (ProcessFailed with
  // BROWSER_PROCESS_EXITED), then closed with its controller, and the
  // environment is closed for good. The next environment asked for is new.
  void browser_exited() {
    ComRef<Environment> self = ComRef<Environment>::share(this);
    auto controllers = controllers_;
    record({{"event", "browser_exited"}, {"controllers", controllers.size()}});
    for (auto& controller : controllers) {
      auto args = make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      controller->webview()->raise_process_failed(args.get());
    }
    for (auto& controller : controllers) controller->close("browser_exit");
    closed_ = true;
    controllers_.clear();
    events_.clear();
    if (runtime().environment.get() == this) runtime().environment.reset();
  }

 private:
  Events events_;
  std::vector<ComRef<Controller>> controllers_;
  bool closed_ = false;
};

void forget(Controller* controller, WebView* webview) {
  auto& r = runtime();
  std::erase_if(r.views, [&](const auto& view) { return view.get() == webview; });
  if (r.environment)
    std::erase_if(r.environment->controllers(),
                  [&](const auto& held) { return held.get() == controller; });
}

Json live_object_counts() {
  Json out = Json::object();
  for (const auto& [kind, count] : live_objects())
    if (count != 0) out[kind] = count;
  return out;
}

// Plays Windows' notification platform when the operator clicks a toast of
// the identity: asks COM for the activator class the shortcut names, from a
// server already running, and calls it. Windows does so from a process of
// its own; here it is the program's own apartment, where the class object
// the program registered is found as well.
Json activate_toast(const Json& command) {
  CLSID clsid{};
  std::wstring text = wide(command.value("clsid", std::string()));
  if (FAILED(CLSIDFromString(text.c_str(), &clsid))) return {{"error", "not a CLSID"}};
  ComRef<IClassFactory> factory;
  ComRef<INotificationActivation> activator;
  HRESULT hr = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.put()));
  if (SUCCEEDED(hr))
    hr = factory->CreateInstance(nullptr, INotificationActivation::iid,
                                 reinterpret_cast<void**>(activator.put()));
  Json reply = {{"created", static_cast<long>(hr)}};
  if (SUCCEEDED(hr) && activator) {
    std::wstring identity = wide(command.value("identity", std::string()));
    reply["activated"] = static_cast<long>(activator->Activate(identity.c_str(), L"", nullptr, 0));
  }
  return reply;
}

// One command from the test; each gets one reply line with its id.
void on_command(const Json& command) {
  if (!command.is_object()) {
    record({{"event", "bad_command"}});
    return;
  }
  Json reply;
  std::string name = command.value("cmd", std::string());
  auto& r = runtime();
  // Held through the command: closing it may drop every other reference.
  ComRef<WebView> view = r.views.empty() ? ComRef<WebView>() : r.views.back();
  if (name == "state") {
    reply = {{"live", live_object_counts()},
             {"strings", string_counts()},
             {"environments_made", r.environments_made}};
    if (view) reply["webview"] = view->state();
    if (r.environment && !r.environment->controllers().empty())
      reply["controller"] = r.environment->controllers().back()->state();
  } else if (name == "resize_parent" && r.environment && !r.environment->controllers().empty()) {
    reply = r.environment->controllers().back()->resize_parent(command);
  } else if (name == "show_parent" && r.environment && !r.environment->controllers().empty()) {
    reply = r.environment->controllers().back()->show_parent(command);
  } else if (name == "process_failed" && command.value("kind", 1) == 0) {
    if (!r.environment) {
      reply = {{"error", "no browser process"}};
    } else {
      ComRef<Environment> environment = r.environment;
      environment->browser_exited();
    }
  } else if (name == "accelerator_key" && r.environment && !r.environment->controllers().empty()) {
    ComRef<Controller> controller = r.environment->controllers().back();
    reply = controller->accelerator_key(command);
  } else if (name == "fail_environments") {
    r.environments_to_fail = command.value("count", 1);
  } else if (name == "activate_toast") {
    reply = activate_toast(command);
  } else if (!view) {
    reply = {{"error", "no web view yet"}};
  } else if (name == "navigate") {
    reply = {{"id", view->begin(wide(command.value("uri", std::string())),
                                command.value("user_initiated", false),
                                command.value("redirected", false))}};
  } else if (name == "respond") {
    reply = view->respond(command);
  } else if (name == "resource") {
    reply = {{"response", view->request_resource(wide(command.value("uri", std::string())),
                                                 command.value("context", 1))}};
  } else if (name == "response_received") {
    reply = view->response_received(command);
  } else if (name == "web_message") {
    reply = view->web_message(command);
  } else if (name == "process_failed") {
    reply = view->process_failed(command);
  } else if (name == "hang") {
    reply = view->hang(command);
  } else if (name == "recover") {
    reply = view->recover();
  } else if (name == "new_window") {
    reply = view->new_window(command);
  } else if (name == "permission") {
    reply = view->permission(command);
  } else if (name == "script_dialog") {
    reply = view->script_dialog(command);
  } else if (name == "context_menu") {
    reply = view->context_menu(command);
  } else if (name == "fullscreen") {
    reply = view->fullscreen(command);
  } else if (name == "basic_authentication") {
    reply = view->basic_authentication(command);
  } else {
    reply = {{"error", "unknown command"}};
  }
  reply["reply"] = command.value("id", 0);
  r.channel.send(reply);
}

}  // namespace

void record(Json line) {
  auto& channel = runtime().channel;
  if (!channel.is_open()) return;
  if (GetCurrentThreadId() == channel.ui_thread()) {
    channel.send(line);
    return;
  }
  channel.post([line = std::move(line)] { runtime().channel.send(line); });
}

}  // namespace standin

using namespace standin;

namespace {

// What the program's options object answers, as the runtime reads it: null
// without one; false for a property that failed.
Json environment_options_json(IUnknown* given) {
  if (given == nullptr) return nullptr;
  ComRef<ICoreWebView2EnvironmentOptions> options;
  if (FAILED(given->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                                   reinterpret_cast<void**>(options.put()))))
    return "not ICoreWebView2EnvironmentOptions";
  auto text = [](HRESULT hr, LPWSTR value) -> Json {
    Json out = SUCCEEDED(hr) && value != nullptr ? Json(utf8(value)) : Json(false);
    CoTaskMemFree(value);
    return out;
  };
  LPWSTR value = nullptr;
  Json record = Json::object();
  HRESULT hr = options->get_AdditionalBrowserArguments(&value);
  record["additional_browser_arguments"] = text(hr, value);
  value = nullptr;
  hr = options->get_Language(&value);
  record["language"] = text(hr, value);
  value = nullptr;
  hr = options->get_TargetCompatibleBrowserVersion(&value);
  record["target_compatible_browser_version"] = text(hr, value);
  BOOL sso = TRUE;
  hr = options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  record["allow_single_sign_on"] = SUCCEEDED(hr) ? Json(sso != FALSE) : Json("failed");
  return record;
}

}  // namespace

// The runtime's entry point, as the program calls it when no loader sits
// beside it. The environment reaches the handler later, from the calling
// thread's message loop.
extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
    IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto& r = runtime();
  if (!r.channel.is_open()) r.channel.open(on_command);
  bool watching = watch_string_frees();
  record({{"event", "create_environment"},
          {"watching_string_frees", watching},
          {"check_running_instance", check_running_instance},
          {"runtime_type", runtime_type},
          {"user_data_folder", user_data_folder ? Json(utf8(user_data_folder)) : Json(nullptr)},
          {"options", environment_options_json(environment_options)}});
  if (handler == nullptr) return E_POINTER;
  auto held = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  r.channel.post([held] {
    auto& state = runtime();
    if (state.environments_to_fail > 0) {
      --state.environments_to_fail;
      record({{"event", "environment_failed"}});
      held->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
      return;
    }
    // One browser process per user data folder: a running one is shared.
    if (!state.environment) {
      state.environment = make<Environment>();
      ++state.environments_made;
    }
    record({{"event", "environment_created"}, {"serial", state.environments_made}});
    held->Invoke(S_OK, state.environment.get());
  });
  return S_OK;
}
