// The main window with a stand-in engine: a move of the real window reaches
// the web view's controller as NotifyParentWindowPositionChanged, once per
// move, so that the engine places its popups (a <select>'s list) right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/win32/dpi.h"
#include "shell/win32/native_window.h"
#include "test_window.h"

namespace tessmaren::shell::win32 {
namespace {

using namespace webview2;

// Lives on the test's stack: references are counted but never free it.
class StandInController final : public ICoreWebView2Controller {
 public:
  int moves_told = 0;
  std::vector<RECT> bounds_given;
  int closed = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_given.push_back(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Opaque, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Opaque, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(Opaque, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(Opaque, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++moves_told;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closed;
    return S_OK;
  }
  // No engine behind it: the window reports the web view as failed.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    *webview = nullptr;
    return E_NOINTERFACE;
  }
};

// Hands out the one controller at once, as the runtime does later.
class StandInEnvironment final : public ICoreWebView2Environment {
 public:
  StandInController controller;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return handler->Invoke(S_OK, &controller);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(Opaque,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

// The loader's export takes no context: the environment the test made is
// found through this, for the one test that runs at a time.
StandInEnvironment* current_environment = nullptr;

HRESULT STDAPICALLTYPE
create_stand_in(PCWSTR, PCWSTR, IUnknown*,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return handler->Invoke(S_OK, current_environment);
}

class MainWindowWithStandInEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    make_process_per_monitor_dpi_aware();
    current_environment = &environment;
  }
  void TearDown() override { current_environment = nullptr; }

  std::unique_ptr<Win32NativeWindow> open() {
    settings.title = "Moves";
    settings.width = 400;
    settings.height = 300;
    NativeWindowOptions options;
    options.settings = &settings;
    options.start_url = "http://tessmaren.localhost/index.html";
    options.post_to_ui = [](std::function<void()>) { return false; };
    options.events.failed = [this](std::string text) { failures.push_back(std::move(text)); };
    WindowServices services;
    services.loader = &loader;
    // The stand-in makes no files; the engine is never given an empty folder.
    services.user_data_folder = L"C:\\users\\public\\tessmaren-moves-test";
    auto created = Win32NativeWindow::create(std::move(options), services);
    EXPECT_TRUE(created.ok()) << created.error().message;
    testing::pump_messages();
    return created.ok() ? std::move(created).value() : nullptr;
  }

  StandInEnvironment environment;
  WebView2Loader loader{create_stand_in};
  WindowSettings settings;
  std::vector<std::string> failures;
};

HWND window_titled(const wchar_t* title) {
  return FindWindowW(TopLevelWindow::class_name, title);
}

TEST_F(MainWindowWithStandInEngine, EachMoveIsToldToTheControllerOnce) {
  auto window = open();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(failures, std::vector<std::string>{"the web view has no core"})
      << "the stand-in has no engine behind its controller";
  HWND hwnd = window_titled(L"Moves");
  ASSERT_NE(hwnd, nullptr);
  StandInController& controller = environment.controller;
  controller.moves_told = 0;

  const POINT places[] = {{40, 30}, {200, 120}, {41, 30}};
  for (int i = 0; i < 3; ++i) {
    SetWindowPos(hwnd, nullptr, places[i].x, places[i].y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    testing::pump_messages();
    EXPECT_EQ(controller.moves_told, i + 1) << "after move " << i + 1;
  }
  std::size_t bounds_before = controller.bounds_given.size();
  SetWindowPos(hwnd, nullptr, 0, 0, 500, 420, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  testing::pump_messages();
  EXPECT_EQ(controller.moves_told, 3) << "a resize in place is no move";
  ASSERT_GT(controller.bounds_given.size(), bounds_before) << "a resize gives new bounds instead";
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_TRUE(EqualRect(&controller.bounds_given.back(), &client));

  window.reset();
  EXPECT_EQ(controller.closed, 1);
  EXPECT_EQ(controller.moves_told, 3) << "nothing is told once the window is gone";
}

}  // namespace
}  // namespace tessmaren::shell::win32
