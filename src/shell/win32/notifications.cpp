#include "shell/win32/notifications.h"

#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr int ro_init_multithreaded = 1;

template <class Fn>
Fn export_of(HMODULE module, const char* name) {
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// A runtime string, deleted when it goes.
class ToastSender::String {
 public:
  String(const ToastSender& api, std::wstring_view text) : api_(api) {
    result_ = api.create_string_(text.data(), static_cast<UINT32>(text.size()), &value_);
  }
  ~String() {
    if (value_ != nullptr) api_.delete_string_(value_);
  }
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  HRESULT result() const { return result_; }
  winrt::HString get() const { return value_; }

 private:
  const ToastSender& api_;
  winrt::HString value_ = nullptr;
  HRESULT result_ = E_FAIL;
};

ToastSender::ToastSender() {
  HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  initialize_ = export_of<RoInitializeFn>(combase, "RoInitialize");
  uninitialize_ = export_of<RoUninitializeFn>(combase, "RoUninitialize");
  get_factory_ = export_of<RoGetActivationFactoryFn>(combase, "RoGetActivationFactory");
  activate_ = export_of<RoActivateInstanceFn>(combase, "RoActivateInstance");
  create_string_ = export_of<WindowsCreateStringFn>(combase, "WindowsCreateString");
  delete_string_ = export_of<WindowsDeleteStringFn>(combase, "WindowsDeleteString");
}

unsigned ToastSender::windows_major_version() {
  // GetVersionEx answers what the manifest declares; RtlGetVersion the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto get_version = export_of<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version == nullptr || get_version(&info) != 0) return 0;
  return info.dwMajorVersion;
}

HRESULT ToastSender::show(const PreparedNotification& notification) const {
  if (initialize_ == nullptr || uninitialize_ == nullptr || get_factory_ == nullptr ||
      activate_ == nullptr || create_string_ == nullptr || delete_string_ == nullptr)
    return E_NOTIMPL;
  HRESULT init = initialize_(ro_init_multithreaded);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return init;
  HRESULT hr = show_on_this_thread(notification);
  if (SUCCEEDED(init)) uninitialize_();
  return hr;
}

HRESULT ToastSender::show_on_this_thread(const PreparedNotification& notification) const {
  std::wstring xml =
      to_wide(toast_document(notification.title, notification.body, windows_major_version()));

  String document_class(*this, winrt::xml_document_class);
  if (FAILED(document_class.result())) return document_class.result();
  ComRef<winrt::Inspectable> document;
  HRESULT hr = activate_(document_class.get(), document.put());
  if (FAILED(hr)) return hr;
  ComRef<winrt::XmlDocumentIO> document_io;
  hr = document->QueryInterface(winrt::XmlDocumentIO::iid,
                                reinterpret_cast<void**>(document_io.put()));
  if (FAILED(hr)) return hr;
  String xml_text(*this, xml);
  if (FAILED(xml_text.result())) return xml_text.result();
  if (FAILED(hr = document_io->LoadXml(xml_text.get()))) return hr;
  ComRef<winrt::XmlDocument> content;
  hr = document->QueryInterface(winrt::XmlDocument::iid, reinterpret_cast<void**>(content.put()));
  if (FAILED(hr)) return hr;

  String toast_class(*this, winrt::toast_notification_class);
  ComRef<winrt::ToastNotificationFactory> factory;
  hr = get_factory_(toast_class.get(), winrt::ToastNotificationFactory::iid,
                    reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return hr;
  ComRef<winrt::ToastNotification> toast;
  if (FAILED(hr = factory->CreateToastNotification(content.get(), toast.put()))) return hr;

  String manager_class(*this, winrt::toast_manager_class);
  ComRef<winrt::ToastNotificationManagerStatics> manager;
  hr = get_factory_(manager_class.get(), winrt::ToastNotificationManagerStatics::iid,
                    reinterpret_cast<void**>(manager.put()));
  if (FAILED(hr)) return hr;
  String identity(*this, to_wide(notification.identity));
  ComRef<winrt::ToastNotifier> notifier;
  if (FAILED(hr = manager->CreateToastNotifierWithId(identity.get(), notifier.put()))) return hr;
  return notifier->Show(toast.get());
}

}  // namespace tessmaren::shell::win32
