// The stand-in's COM objects: a reference-counted base, the event argument
// objects, the web resource request and response, and the settings.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "channel.h"
#include "shell/win32/com.h"
#include "shell/win32/webview2_api.h"

namespace standin {

using namespace tessmaren::shell::win32::webview2;
using tessmaren::shell::win32::ComRef;

// Objects alive now, by kind, so a test can see what the program still holds.
std::map<std::string, long>& live_objects();

// One reference at creation, owned by whoever made it; QueryInterface answers
// IUnknown, the object's interface and whatever answers() adds.
template <class Interface>
class Object : public Interface {
 public:
  explicit Object(const char* kind) : kind_(kind) { ++live_objects()[kind_]; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(wanted, IID_IUnknown) || answers(wanted)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() { --live_objects()[kind_]; }
  virtual bool answers(REFIID) const { return false; }

 private:
  const char* kind_;
  std::atomic<ULONG> references_{1};
};

// Takes over the one reference a new object starts with.
template <class T, class... Args>
ComRef<T> make(Args&&... args) {
  ComRef<T> ref;
  *ref.put() = new T(std::forward<Args>(args)...);
  return ref;
}

// Hands a reference out through an out-parameter.
template <class T, class U>
HRESULT hand_out(const ComRef<T>& object, U** out) {
  if (out == nullptr) return E_POINTER;
  *out = object.get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

// Sends a record to the test, from any thread (it goes out from the UI thread).
// INotificationActivationCallback, as Microsoft's reference declares it.
// Outside any unnamed namespace: the compiler must not take a call on it
// for one that no object in this library could answer.
struct NotificationInput {
  LPCWSTR key;
  LPCWSTR value;
};
struct INotificationActivation : IUnknown {
  static constexpr IID iid = {
      0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_user_model_id, LPCWSTR invoked_args,
                                             const NotificationInput* data, ULONG count) = 0;
};

void record(Json record);

HRESULT hand_out_string(const std::wstring& text, LPWSTR* out);
HRESULT hand_out_bool(bool value, BOOL* out);
// Records a call of a method the stand-in does not implement.
HRESULT unsupported(const char* method);

// Whether this runtime was told to refuse an event registration ("add_X"),
// a setting ("put_X") or an interface (its name): what a runtime may do that
// has not got it or will not take it. The program's environment names them,
// comma-separated, in TESSMAREN_STANDIN_REFUSE. A refusal is recorded.
bool refused(const char* what);

// A response the environment made; the web view reads it back for the test.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  // Only the stand-in's own responses answer this identifier.
  static constexpr IID iid = {
      0x2f6c1b7e, 0x52a4, 0x4d0e, {0x9b, 0x31, 0x6a, 0x0d, 0x84, 0xe2, 0x17, 0xc5}};
  Response(IStream* content, int status, std::wstring reason, std::wstring headers);
  // Status, reason, headers and the whole content (base64), read now.
  Json read() const;

 private:
  bool answers(REFIID id) const override { return IsEqualIID(id, iid); }
  ComRef<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : Object("WebResourceRequest"), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return hand_out_string(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unsupported("put_Content"); }
  HRESULT STDMETHODCALLTYPE get_Headers(Opaque*) override { return unsupported("get_Headers"); }

 private:
  std::wstring uri_;
  std::wstring method_ = L"GET";
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object("WebResourceRequestedEventArgs"),
        request_(make<Request>(std::move(uri))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_, request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return hand_out(response_, response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(Opaque*) override { return unsupported("GetDeferral"); }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  const ComRef<Response>& response() const { return response_; }

 private:
  ComRef<Request> request_;
  ComRef<Response> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// What WebResourceResponseReceived hands out: the request as sent and its
// answer as received (a status of 0: no HTTP answer).
class ResponseView final : public Object<ICoreWebView2WebResourceResponseView> {
 public:
  explicit ResponseView(int status) : Object("WebResourceResponseView"), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_Headers(Opaque*) override { return unsupported("get_Headers"); }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) override {
    return hand_out_string(L"", phrase);
  }
  HRESULT STDMETHODCALLTYPE GetContent(Opaque) override { return unsupported("GetContent"); }

 private:
  int status_;
};

class ResponseReceivedArgs final
    : public Object<ICoreWebView2WebResourceResponseReceivedEventArgs> {
 public:
  ResponseReceivedArgs(std::wstring uri, int status)
      : Object("WebResourceResponseReceivedEventArgs"),
        request_(make<Request>(std::move(uri))),
        response_(make<ResponseView>(status)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_, request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponseView** response) override {
    return hand_out(response_, response);
  }

 private:
  ComRef<Request> request_;
  ComRef<ResponseView> response_;
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id)
      : Object("NavigationStartingEventArgs"),
        uri_(std::move(uri)),
        user_(user),
        redirected_(redirected),
        id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out_bool(user_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return hand_out_bool(redirected_, value);
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(Opaque*) override {
    return unsupported("get_RequestHeaders");
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    return hand_out_bool(cancel_, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_, redirected_, cancel_ = false;
  UINT64 id_;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id)
      : Object("ContentLoadingEventArgs"), error_page_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    return hand_out_bool(error_page_, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;

 private:
  bool error_page_;
  UINT64 id_;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, int http)
      : Object("NavigationCompletedEventArgs"),
        success_(success),
        status_(status),
        id_(id),
        http_(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    return hand_out_bool(success_, success);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override;

 private:
  bool answers(REFIID wanted) const override {
    return IsEqualIID(wanted, ICoreWebView2NavigationCompletedEventArgs2::iid);
  }
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
  int http_;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // text is set when the page posted a string (json is then that string's JSON).
  WebMessageArgs(std::wstring source, std::wstring json, bool is_string, std::wstring text)
      : Object("WebMessageReceivedEventArgs"),
        source_(std::move(source)),
        json_(std::move(json)),
        is_string_(is_string),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return hand_out_string(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return hand_out_string(json_, json);
  }
  // Not a string: E_INVALIDARG, as the reference says.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override;

 private:
  std::wstring source_, json_;
  bool is_string_;
  std::wstring text_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedEventArgs"), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user)
      : Object("NewWindowRequestedEventArgs"), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    new_window_set_ = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return hand_out_bool(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out_bool(user_, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unsupported("NewWindowRequested.GetDeferral");
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(Opaque*) override {
    return unsupported("get_WindowFeatures");
  }
  bool handled() const { return handled_; }
  bool new_window_set() const { return new_window_set_; }

 private:
  std::wstring uri_;
  bool user_, handled_ = false, new_window_set_ = false;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::wstring uri, int kind, bool user)
      : Object("PermissionRequestedEventArgs"), uri_(std::move(uri)), kind_(kind), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out_bool(user_, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unsupported("PermissionRequested.GetDeferral");
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  std::wstring uri_;
  int kind_;
  bool user_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A deferral: Complete runs what waits on it, once, and is recorded.
class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::string event) : Object("Deferral"), event_(std::move(event)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (completed_) return E_UNEXPECTED;
    completed_ = true;
    record({{"event", "deferral_completed"}, {"of", event_}});
    return S_OK;
  }

 private:
  std::string event_;
  bool completed_ = false;
};

// ScriptDialogOpening's arguments, as the reference lists them; the answer is
// read back once the handler returned (and again when a deferral completes).
class ScriptDialogArgs final : public Object<ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  ScriptDialogArgs(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                   std::wstring default_text)
      : Object("ScriptDialogOpeningEventArgs"),
        uri_(std::move(uri)),
        kind_(kind),
        message_(std::move(message)),
        default_text_(std::move(default_text)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    return hand_out_string(message_, message);
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
    return hand_out_string(default_text_, text);
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    return hand_out_string(result_text_, text);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    result_text_ = text;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (deferral == nullptr) return E_POINTER;
    deferred_ = true;
    *deferral = new Deferral("ScriptDialogOpening");  // its one reference is the caller's
    return S_OK;
  }
  bool accepted() const { return accepted_; }
  bool deferred() const { return deferred_; }
  const std::wstring& result_text() const { return result_text_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::wstring message_, default_text_, result_text_;
  bool accepted_ = false, deferred_ = false;
};

class AuthenticationArgs final : public Object<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
 public:
  AuthenticationArgs(std::wstring uri, std::wstring challenge)
      : Object("BasicAuthenticationRequestedEventArgs"),
        uri_(std::move(uri)),
        challenge_(std::move(challenge)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* challenge) override {
    return hand_out_string(challenge_, challenge);
  }
  HRESULT STDMETHODCALLTYPE get_Response(Opaque*) override {
    return unsupported("BasicAuthenticationRequested.get_Response");
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    return hand_out_bool(cancel_, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unsupported("BasicAuthenticationRequested.GetDeferral");
  }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_, challenge_;
  bool cancel_ = false;
};

class CertificateErrorArgs final
    : public Object<ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  CertificateErrorArgs(int status, std::wstring uri)
      : Object("ServerCertificateErrorDetectedEventArgs"), status_(status), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(int* status) override;
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override {
    return hand_out_string(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(Opaque*) override {
    return unsupported("get_ServerCertificate");
  }
  HRESULT STDMETHODCALLTYPE
  get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* action) override;
  HRESULT STDMETHODCALLTYPE
  put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) override {
    action_ = action;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unsupported("ServerCertificateErrorDetected.GetDeferral");
  }
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action() const { return action_; }

 private:
  int status_;
  std::wstring uri_;
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ =
      COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

// Every setting, recorded as the program puts it, through ICoreWebView2Settings
// and its continuations up to _6.
class Settings final : public Object<ICoreWebView2Settings6> {
 public:
  Settings() : Object("Settings") {}
#define STANDIN_SETTING(Name, initial)                                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                  \
    return hand_out_bool(values_.emplace(#Name, initial).first->second, value); \
  }                                                                             \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                   \
    return put(#Name, value);                                                   \
  }
  STANDIN_SETTING(IsScriptEnabled, true)
  STANDIN_SETTING(IsWebMessageEnabled, true)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, true)
  STANDIN_SETTING(IsStatusBarEnabled, true)
  STANDIN_SETTING(AreDevToolsEnabled, true)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, true)
  STANDIN_SETTING(AreHostObjectsAllowed, true)
  STANDIN_SETTING(IsZoomControlEnabled, true)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, true)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, true)
  STANDIN_SETTING(IsPasswordAutosaveEnabled, false)
  STANDIN_SETTING(IsGeneralAutofillEnabled, true)
  STANDIN_SETTING(IsPinchZoomEnabled, true)
  STANDIN_SETTING(IsSwipeNavigationEnabled, true)
#undef STANDIN_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return hand_out_string(L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/131.0.0.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return unsupported("put_UserAgent");
  }
  Json values() const {
    return Json(values_);
  }

 private:
  bool answers(REFIID wanted) const override {
    return IsEqualIID(wanted, ICoreWebView2Settings2::iid) ||
           (IsEqualIID(wanted, ICoreWebView2Settings3::iid) &&
            !refused("ICoreWebView2Settings3")) ||
           IsEqualIID(wanted, ICoreWebView2Settings4::iid) ||
           (IsEqualIID(wanted, ICoreWebView2Settings5::iid) &&
            !refused("ICoreWebView2Settings5")) ||
           (IsEqualIID(wanted, ICoreWebView2Settings6::iid) && !refused("ICoreWebView2Settings6"));
  }
  HRESULT put(const char* name, BOOL value);
  std::map<std::string, bool> values_;
};

// One item of the engine's context menu: a command, a separator or a
// sub-menu, by its unlocalized name.
class ContextMenuItem final : public Object<ICoreWebView2ContextMenuItem> {
 public:
  ContextMenuItem(std::wstring name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : Object("ContextMenuItem"), name_(std::move(name)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override {
    return hand_out_string(name_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override {
    return hand_out_string(name_, value);
  }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override;
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override {
    return hand_out_string(L"", value);
  }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream**) override { return unsupported("get_Icon"); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override;
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override { return unsupported("put_IsEnabled"); }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override {
    return hand_out_bool(true, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override { return unsupported("put_IsChecked"); }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override {
    return hand_out_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection**) override {
    return unsupported("get_Children");
  }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(Opaque, EventRegistrationToken*) override {
    return unsupported("add_CustomItemSelected");
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) override {
    return unsupported("remove_CustomItemSelected");
  }
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
};

class ContextMenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
 public:
  ContextMenuItems() : Object("ContextMenuItemCollection") {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override;
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override;
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) override {
    return unsupported("InsertValueAtIndex");
  }
  void add(ComRef<ContextMenuItem> item) { items_.push_back(std::move(item)); }
  // The names of the items left, in order.
  Json names() const;

 private:
  std::vector<ComRef<ContextMenuItem>> items_;
};

class ContextMenuArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  ContextMenuArgs() : Object("ContextMenuRequestedEventArgs"), items_(make<ContextMenuItems>()) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    return hand_out(items_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(Opaque*) override {
    return unsupported("get_ContextMenuTarget");
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override;
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override {
    return unsupported("put_SelectedCommandId");
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32*) override {
    return unsupported("get_SelectedCommandId");
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return hand_out_bool(handled_, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unsupported("ContextMenuRequested.GetDeferral");
  }
  const ComRef<ContextMenuItems>& items() const { return items_; }
  bool handled() const { return handled_; }

 private:
  ComRef<ContextMenuItems> items_;
  bool handled_ = false;
};

class AcceleratorKeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool was_down)
      : Object("AcceleratorKeyPressedEventArgs"), kind_(kind), key_(key), was_down_(was_down) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override;
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return hand_out_bool(handled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  bool was_down_;  // a held key's repeat
  bool handled_ = false;
};

}  // namespace standin
