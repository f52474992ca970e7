// The toast activator's class object: registered for other processes, it
// makes an INotificationActivationCallback whose every activation runs the
// program's function; revoked, COM no longer finds it.
#include "shell/win32/toast_activator.h"

#include <gtest/gtest.h>

#include "shell/win32/com.h"

namespace tessmaren::shell::win32 {
namespace {

class ToastActivator : public ::testing::Test {
 protected:
  void SetUp() override {
    initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void TearDown() override {
    if (initialised_) CoUninitialize();
  }
  bool initialised_ = false;
};

TEST_F(ToastActivator, EachActivationRunsTheProgramsFunctionUntilRevoked) {
  int activations = 0;
  auto registration = ToastActivatorRegistration::register_class([&] { ++activations; });
  ASSERT_TRUE(registration.ok()) << registration.error().message;

  ComRef<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(toast_activator_clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.put())),
            S_OK);
  ComRef<INotificationActivationCallback> callback;
  ASSERT_EQ(factory->CreateInstance(nullptr, INotificationActivationCallback::iid,
                                    reinterpret_cast<void**>(callback.put())),
            S_OK);
  EXPECT_EQ(callback->Activate(L"com.tessmaren.runtime", L"", nullptr, 0), S_OK);
  EXPECT_EQ(callback->Activate(L"com.tessmaren.runtime", L"action=open", nullptr, 0), S_OK);
  EXPECT_EQ(activations, 2);

  // No aggregation, and nothing but what the class is.
  IUnknown* aggregated = nullptr;
  EXPECT_EQ(
      factory->CreateInstance(callback.get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
      CLASS_E_NOAGGREGATION);
  IUnknown* other = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&other)),
            E_NOINTERFACE);

  factory.reset();
  registration.value().reset();
  EXPECT_NE(CoGetClassObject(toast_activator_clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.put())),
            S_OK)
      << "found after the program revoked it";
  EXPECT_EQ(callback->Activate(L"com.tessmaren.runtime", L"", nullptr, 0), S_OK)
      << "an activator handed out stays usable";
  EXPECT_EQ(activations, 3);
}

}  // namespace
}  // namespace tessmaren::shell::win32
