// A stand-in toast platform for the Windows tests under Wine, which has none:
// the activatable classes Windows.Data.Xml.Dom.XmlDocument,
// Windows.UI.Notifications.ToastNotification and
// Windows.UI.Notifications.ToastNotificationManager, each with just enough to
// load a toast document (refused unless it is well-formed XML) and show it
// under an application id. A toast shown is appended to the file named by
// TESSMAREN_TOAST_RECORD (toast_standin.h); without that variable Show fails,
// so a registration left in a prefix never passes for a shown toast.
//
// The interfaces are declared here from Microsoft's reference, apart from the
// program's own declarations (src/shell/win32/winrt_api.h): a method out of
// place in either makes the program call the wrong slot here.
#include <windows.h>

#include <activation.h>
#include <inspectable.h>
#include <msxml2.h>
#include <winstring.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "shell/win32/text.h"
#include "toast_standin.h"

namespace {

using tessmaren::toast_standin::failing_steps;

constexpr IID iid_unknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID iid_inspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
constexpr IID iid_activation_factory = {
    0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Windows.Data.Xml.Dom.IXmlDocument. Its own methods (the DOM) are not
// offered: a caller that reaches them gets no answer worth trusting anyway.
struct IXmlDocument : IInspectable {
  static constexpr IID iid = {
      0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
  static constexpr IID iid = {
      0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file,
                                                    IInspectable** operation) = 0;
};

// Windows.Data.Xml.Dom.IXmlNodeSerializer
struct IXmlNodeSerializer : IInspectable {
  static constexpr IID iid = {
      0x5cc5b382, 0xe6dd, 0x4991, {0xab, 0xef, 0x06, 0xd8, 0xd2, 0xe7, 0xbd, 0x0c}};
  virtual HRESULT STDMETHODCALLTYPE GetXml(HSTRING* xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING text) = 0;
};

// Windows.UI.Notifications.IToastNotification (event tokens are one 64-bit
// value, passed as such).
struct IToastNotification : IInspectable {
  static constexpr IID iid = {
      0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** time) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, INT64* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(INT64 token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IUnknown* handler, INT64* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(INT64 token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown* handler, INT64* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Failed(INT64 token) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
  static constexpr IID iid = {
      0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** toast) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
  static constexpr IID iid = {
      0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(int* setting) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** list) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
  static constexpr IID iid = {
      0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id,
                                                              IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IXmlDocument** content) = 0;
};

// --- the runtime's string functions, from combase.dll (which loaded us)

struct Strings {
  using CreateFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
  using DeleteFn = HRESULT(WINAPI*)(HSTRING);
  using RawBufferFn = const wchar_t*(WINAPI*)(HSTRING, UINT32*);
  CreateFn create = nullptr;
  DeleteFn remove = nullptr;
  RawBufferFn raw = nullptr;
};

template <class Fn>
Fn combase_export(const char* name) {
  HMODULE combase = GetModuleHandleW(L"combase.dll");
  if (combase == nullptr) combase = LoadLibraryW(L"combase.dll");
  return combase == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(combase, name)));
}

const Strings& strings() {
  static const Strings s{combase_export<Strings::CreateFn>("WindowsCreateString"),
                         combase_export<Strings::DeleteFn>("WindowsDeleteString"),
                         combase_export<Strings::RawBufferFn>("WindowsGetStringRawBuffer")};
  return s;
}

std::wstring text_of(HSTRING s) {
  UINT32 length = 0;
  const wchar_t* chars = strings().raw(s, &length);
  return std::wstring(chars, length);
}

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
}

// The result of the step if the test asked for it to fail, S_OK otherwise.
HRESULT step(std::wstring_view name) {
  std::wstring failing = environment(tessmaren::toast_standin::fail_variable);
  for (const auto& s : failing_steps)
    if (name == s.name && failing == s.name) return s.result;
  return S_OK;
}

std::string json_string(std::wstring_view text) {
  std::string out = "\"";
  for (char c : tessmaren::shell::win32::to_utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

HRESULT record(std::wstring_view identity, std::wstring_view xml) {
  std::wstring path = environment(tessmaren::toast_standin::record_variable);
  if (path.empty()) return E_UNEXPECTED;
  std::string line =
      "{\"identity\":" + json_string(identity) + ",\"xml\":" + json_string(xml) + "}\n";
  // The program shows toasts from several worker threads; Wine's appends
  // through separate handles are not atomic, so one line is written at a time.
  static std::mutex writing;
  std::lock_guard lock(writing);
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  return ok && written == line.size() ? S_OK : HRESULT_FROM_WIN32(error);
}

// Whether the text is well-formed XML, asked of the system's MSXML 6 parser
// (Wine has one): the system's document refuses what it cannot parse.
HRESULT well_formed(std::wstring_view xml) {
  static constexpr CLSID dom_document60 = {
      0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
  static constexpr IID iid_dom_document = {
      0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
  IXMLDOMDocument* parser = nullptr;
  HRESULT hr = CoCreateInstance(dom_document60, nullptr, CLSCTX_INPROC_SERVER, iid_dom_document,
                                reinterpret_cast<void**>(&parser));
  if (FAILED(hr)) return hr;
  BSTR text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = text == nullptr ? E_OUTOFMEMORY : parser->loadXML(text, &parsed);
  SysFreeString(text);
  if (SUCCEEDED(hr) && parsed != VARIANT_TRUE) {
    hr = E_INVALIDARG;
    IXMLDOMParseError* error = nullptr;
    if (SUCCEEDED(parser->get_parseError(&error)) && error != nullptr) {
      LONG code = 0;
      if (SUCCEEDED(error->get_errorCode(&code)) && code < 0) hr = code;
      error->Release();
    }
  }
  parser->Release();
  return hr;
}

// --- objects

// Every object alive, factories included: DllCanUnloadNow answers S_OK only
// when all have been released.
std::atomic<long> live_objects{0};

// IUnknown and IInspectable for an object whose first interface is First and
// which answers to the interfaces Rest as well.
template <class Self, class First, class... Rest>
class Object : public First, public Rest... {
 public:
  Object() { ++live_objects; }
  virtual ~Object() { --live_objects; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (wanted == iid_unknown || wanted == iid_inspectable)
      *out = static_cast<IInspectable*>(static_cast<First*>(this));
    else
      find<First, Rest...>(wanted, out);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (count == nullptr || iids == nullptr) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (name == nullptr) return E_POINTER;
    std::wstring_view n = Self::class_name;
    return strings().create(n.data(), static_cast<UINT32>(n.size()), name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 private:
  template <class I, class... More>
  void find(REFIID wanted, void** out) {
    if (wanted == I::iid) {
      *out = static_cast<I*>(this);
      return;
    }
    if constexpr (sizeof...(More) > 0) find<More...>(wanted, out);
  }

  std::atomic<long> refs_{1};
};

// An owned runtime string.
class String {
 public:
  String() = default;
  explicit String(std::wstring_view text) {
    if (FAILED(strings().create(text.data(), static_cast<UINT32>(text.size()), &value_)))
      value_ = nullptr;
  }
  ~String() {
    if (value_ != nullptr) strings().remove(value_);
  }
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  HSTRING get() const { return value_; }
  HSTRING* put() {
    if (value_ != nullptr) strings().remove(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  HSTRING value_ = nullptr;
};

// IActivationFactory::ActivateInstance for a class that has none.
struct IStatics : IActivationFactory {
  static constexpr IID iid = iid_activation_factory;
};

class XmlDocument final
    : public Object<XmlDocument, IXmlDocument, IXmlDocumentIO, IXmlNodeSerializer> {
 public:
  static constexpr const wchar_t* class_name = L"Windows.Data.Xml.Dom.XmlDocument";

  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    if (HRESULT failed = step(L"load"); FAILED(failed)) return failed;
    std::wstring text = text_of(xml);
    if (HRESULT refused = well_formed(text); FAILED(refused)) return refused;
    xml_ = std::move(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetXml(HSTRING* xml) override {
    if (xml == nullptr) return E_POINTER;
    return strings().create(xml_.data(), static_cast<UINT32>(xml_.size()), xml);
  }
  HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING) override { return E_NOTIMPL; }

 private:
  std::wstring xml_;
};

class XmlDocumentFactory final : public Object<XmlDocumentFactory, IStatics> {
 public:
  static constexpr const wchar_t* class_name = XmlDocument::class_name;
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (instance == nullptr) return E_POINTER;
    *instance = nullptr;
    if (HRESULT failed = step(L"document"); FAILED(failed)) return failed;
    *instance = static_cast<IXmlDocument*>(new XmlDocument);
    return S_OK;
  }
};

class ToastNotification final : public Object<ToastNotification, IToastNotification> {
 public:
  static constexpr const wchar_t* class_name = L"Windows.UI.Notifications.ToastNotification";

  explicit ToastNotification(IXmlDocument* content) : content_(content) { content_->AddRef(); }
  ~ToastNotification() override { content_->Release(); }

  HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** content) override {
    if (content == nullptr) return E_POINTER;
    content_->AddRef();
    *content = content_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(INT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Activated(IUnknown*, INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Activated(INT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Failed(IUnknown*, INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Failed(INT64) override { return E_NOTIMPL; }

 private:
  IXmlDocument* content_;
};

class ToastNotificationFactory final
    : public Object<ToastNotificationFactory, IStatics, IToastNotificationFactory> {
 public:
  static constexpr const wchar_t* class_name = ToastNotification::class_name;
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (instance != nullptr) *instance = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                    IToastNotification** toast) override {
    if (toast == nullptr) return E_POINTER;
    *toast = nullptr;
    if (content == nullptr) return E_INVALIDARG;
    if (HRESULT failed = step(L"toast"); FAILED(failed)) return failed;
    *toast = new ToastNotification(content);
    return S_OK;
  }
};

class ToastNotifier final : public Object<ToastNotifier, IToastNotifier> {
 public:
  static constexpr const wchar_t* class_name = L"Windows.UI.Notifications.ToastNotifier";

  explicit ToastNotifier(std::wstring identity) : identity_(std::move(identity)) {}

  HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) override {
    if (toast == nullptr) return E_INVALIDARG;
    if (HRESULT failed = step(L"show"); FAILED(failed)) return failed;
    IXmlDocument* content = nullptr;
    HRESULT hr = toast->get_Content(&content);
    if (FAILED(hr)) return hr;
    IXmlNodeSerializer* serializer = nullptr;
    hr = content->QueryInterface(IXmlNodeSerializer::iid, reinterpret_cast<void**>(&serializer));
    content->Release();
    if (FAILED(hr)) return hr;
    String xml;
    hr = serializer->GetXml(xml.put());
    serializer->Release();
    if (FAILED(hr)) return hr;
    return record(identity_, text_of(xml.get()));
  }
  HRESULT STDMETHODCALLTYPE Hide(IToastNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Setting(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override {
    return E_NOTIMPL;
  }

 private:
  std::wstring identity_;
};

class ToastNotificationManager final
    : public Object<ToastNotificationManager, IStatics, IToastNotificationManagerStatics> {
 public:
  static constexpr const wchar_t* class_name = L"Windows.UI.Notifications.ToastNotificationManager";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (instance != nullptr) *instance = nullptr;
    return E_NOTIMPL;
  }
  // A desktop program has no package identity to stand for: only an explicit
  // application id is accepted.
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) override {
    if (notifier != nullptr) *notifier = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id,
                                                      IToastNotifier** notifier) override {
    if (notifier == nullptr) return E_POINTER;
    *notifier = nullptr;
    std::wstring identity = text_of(app_id);
    if (identity.empty()) return E_INVALIDARG;
    if (HRESULT failed = step(L"notifier"); FAILED(failed)) return failed;
    *notifier = new ToastNotifier(std::move(identity));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(int, IXmlDocument** content) override {
    if (content != nullptr) *content = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace

extern "C" HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  if (strings().raw == nullptr || strings().create == nullptr || strings().remove == nullptr)
    return E_UNEXPECTED;
  if (HRESULT failed = step(L"classes"); FAILED(failed)) return failed;
  std::wstring name = text_of(class_id);
  if (name == XmlDocument::class_name)
    *factory = new XmlDocumentFactory;
  else if (name == ToastNotification::class_name)
    *factory = new ToastNotificationFactory;
  else if (name == ToastNotificationManager::class_name)
    *factory = new ToastNotificationManager;
  else
    return CLASS_E_CLASSNOTAVAILABLE;
  return S_OK;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  return live_objects == 0 ? S_OK : S_FALSE;
}
