#include "shell/win32/webview_host.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <optional>

#include "shell/win32/com.h"
#include "shell/win32/text.h"
#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {

using namespace webview2;
using State = WebViewHost::State;

struct WebViewHost::State {
  HWND parent = nullptr;
  WebViewConfig config;
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> webview;
  std::size_t scripts_pending = 0;
  std::string document_url;
};

namespace {

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;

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

void navigate_when_scripts_are_in(State& state) {
  if (state.scripts_pending > 0 || !state.webview) return;
  state.webview->Navigate(to_wide(state.config.start_url).c_str());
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
    std::string mime =
        file->mime_type + (file->mime_type.starts_with("text/") ? "; charset=utf-8" : "");
    headers = L"Content-Type: " + to_wide(mime);
  }
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(state.environment->CreateWebResourceResponse(body.get(), status, reason.c_str(),
                                                             headers.c_str(), response.put())))
    args->put_Response(response.get());
}

// A page message as the web view handed it over: converted to UTF-8 only as
// far as the shell reads it.
class WideMessageText final : public PageMessageText {
 public:
  explicit WideMessageText(LPWSTR text) : text_(text) {}
  ~WideMessageText() override { CoTaskMemFree(text_); }
  WideMessageText(const WideMessageText&) = delete;
  WideMessageText& operator=(const WideMessageText&) = delete;
  std::size_t length() const override { return std::wcslen(text_); }
  std::string slice(std::size_t from, std::size_t units) const override {
    std::wstring_view text(text_, length());
    return from < text.size() ? to_utf8(text.substr(from, units)) : std::string();
  }
  std::string whole() const override { return to_utf8(text_); }

 private:
  LPWSTR text_;
};

void on_page_message(const std::shared_ptr<State>& state,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr)
    return;  // not from our script
  WideMessageText message(raw);
  // The engine names the top-level document that sent the message.
  LPWSTR source = nullptr;
  args->get_Source(&source);
  std::string url = take_string(source);
  if (url != state->document_url && state->config.events.document_committed) {
    state->document_url = url;
    state->config.events.document_committed(url);
  }
  if (!state->config.events.page_message) return;
  std::optional<std::uint64_t> id;
  {
    // The call number sits at the envelope's end.
    std::size_t length = message.length();
    constexpr std::size_t tail_units = 32;
    std::wstring_view text(raw, length);
    std::wstring_view tail = text.substr(length > tail_units ? length - tail_units : 0);
    std::string tail_text = to_utf8(tail);
    auto at = tail_text.rfind(",\"id\":");
    if (at != std::string::npos) id = call_id_of(tail_text.substr(at));
  }
  std::weak_ptr<State> weak = state;
  state->config.events.page_message(message, [weak, id](std::string reply) {
    auto live = weak.lock();
    if (!live || !id) return;
    std::wstring text = to_wide(reply_with_call_id(*id, reply));
    // Posted even on the UI thread: the web view is called from the loop
    // only, and answers leave in the order they were given.
    live->config.post_to_ui([weak, text = std::move(text)] {
      if (auto s = weak.lock(); s && s->webview) s->webview->PostWebMessageAsJson(text.c_str());
    });
  });
}

void on_controller(const std::shared_ptr<State>& state, ICoreWebView2Controller* controller) {
  state->controller = ComRef<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(state->webview.put())) || !state->webview) {
    state->config.failed("the web view has no core");
    return;
  }
  RECT bounds{};
  GetClientRect(state->parent, &bounds);
  controller->put_Bounds(bounds);

  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(state->webview->get_Settings(settings.put()))) {
    settings->put_AreDevToolsEnabled(state->config.devtools);
    settings->put_IsZoomControlEnabled(state->config.zoom_hotkeys);
  }

  std::weak_ptr<State> weak = state;
  EventRegistrationToken token{};
  std::wstring filter = to_wide(state->config.content_origin) + L"/*";
  state->webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  state->webview->add_WebResourceRequested(
      ResourceRequested::make([weak](ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (auto s = weak.lock()) answer_content_request(*s, args);
        return S_OK;
      }).get(),
      &token);
  state->webview->add_WebMessageReceived(
      MessageReceived::make([weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (auto s = weak.lock()) on_page_message(s, args);
        return S_OK;
      }).get(),
      &token);

  // The first document may only load once every script is registered.
  state->scripts_pending = state->config.page_scripts.size();
  for (const auto& script : state->config.page_scripts) {
    HRESULT hr = state->webview->AddScriptToExecuteOnDocumentCreated(
        to_wide(script).c_str(), ScriptAdded::make([weak](HRESULT, LPCWSTR) {
                                   if (auto s = weak.lock()) {
                                     --s->scripts_pending;
                                     navigate_when_scripts_are_in(*s);
                                   }
                                   return S_OK;
                                 }).get());
    if (FAILED(hr)) --state->scripts_pending;
  }
  navigate_when_scripts_are_in(*state);
}

void on_environment(const std::shared_ptr<State>& state, ICoreWebView2Environment* environment) {
  state->environment = ComRef<ICoreWebView2Environment>::share(environment);
  std::weak_ptr<State> weak = state;
  HRESULT hr = environment->CreateCoreWebView2Controller(
      state->parent,
      ControllerCreated::make([weak](HRESULT error, ICoreWebView2Controller* controller) {
        auto s = weak.lock();
        if (!s) return S_OK;
        if (FAILED(error) || controller == nullptr)
          s->config.failed(hresult_text("the web view cannot be created", error));
        else
          on_controller(s, controller);
        return S_OK;
      }).get());
  if (FAILED(hr)) state->config.failed(hresult_text("the web view cannot be created", hr));
}

}  // namespace

Result<std::unique_ptr<WebViewHost>> WebViewHost::start(HWND parent, const WebView2Loader& loader,
                                                        WebViewConfig config) {
  auto state = std::make_shared<State>();
  state->parent = parent;
  state->config = std::move(config);
  std::weak_ptr<State> weak = state;
  HRESULT hr = loader.create_environment(
      state->config.user_data_folder,
      EnvironmentCreated::make([weak](HRESULT error, ICoreWebView2Environment* environment) {
        auto s = weak.lock();
        if (!s) return S_OK;
        if (FAILED(error) || environment == nullptr)
          s->config.failed(hresult_text("the WebView2 environment cannot be created", error));
        else
          on_environment(s, environment);
        return S_OK;
      }).get());
  if (FAILED(hr)) return Error{hresult_text("the WebView2 environment cannot be created", hr)};
  return std::unique_ptr<WebViewHost>(new WebViewHost(std::move(state)));
}

WebViewHost::~WebViewHost() {
  if (state_->controller) state_->controller->Close();
}

void WebViewHost::fit_to_parent() {
  if (!state_->controller) return;
  RECT bounds{};
  GetClientRect(state_->parent, &bounds);
  state_->controller->put_Bounds(bounds);
}

}  // namespace tessmaren::shell::win32
