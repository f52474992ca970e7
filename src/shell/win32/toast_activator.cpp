#include "shell/win32/toast_activator.h"

#include <atomic>
#include <utility>

#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

// One object is both the class object and the activator it makes: the
// activator keeps no state between activations.
class ToastActivator final : public IClassFactory, public INotificationActivationCallback {
 public:
  explicit ToastActivator(std::function<void()> activated) : activated_(std::move(activated)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
    } else if (IsEqualIID(wanted, INotificationActivationCallback::iid)) {
      *out = static_cast<INotificationActivationCallback*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return QueryInterface(wanted, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  // The toast's arguments and inputs say nothing the program acts on: every
  // activation leads to the window.
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR, const NotificationUserInputData*,
                                     ULONG) override {
    if (activated_) activated_();
    return S_OK;
  }

 private:
  ~ToastActivator() = default;
  std::function<void()> activated_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

Result<std::unique_ptr<ToastActivatorRegistration>> ToastActivatorRegistration::register_class(
    std::function<void()> activated) {
  auto* activator = new ToastActivator(std::move(activated));
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(toast_activator_clsid, static_cast<IClassFactory*>(activator),
                                     CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  activator->Release();  // COM holds its own reference while registered
  if (FAILED(hr))
    return Error{"cannot register the toast activator: " +
                 system_error_text(static_cast<unsigned long>(hr))};
  return std::unique_ptr<ToastActivatorRegistration>(new ToastActivatorRegistration(cookie));
}

ToastActivatorRegistration::~ToastActivatorRegistration() {
  CoRevokeClassObject(cookie_);
}

}  // namespace tessmaren::shell::win32
