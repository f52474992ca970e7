// The Windows backend: the Win32 message loop, top-level windows holding
// WebView2 controls, a notification-area icon and toast notifications.
#include <windows.h>

#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>

#include "shell/backend.h"
#include "shell/win32/dpi.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/native_window.h"
#include "shell/win32/notifications.h"
#include "shell/win32/program_path.h"
#include "shell/win32/text.h"
#include "shell/win32/toast_activator.h"
#include "shell/win32/tray.h"
#include "shell/win32/ui_queue.h"

namespace tessmaren::shell::win32 {
namespace {

// The shell's own content: the web view serves it under a reserved http host
// (it takes no scheme of the program's own).
constexpr std::string_view content_scheme_name = "http";
constexpr std::string_view content_host_name = "tessmaren.localhost";

// Browsing data lives in the per-user local application data folder, in a
// folder named after the application's identifier.
std::wstring user_data_folder(const std::string& identifier) {
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) return {};
  std::wstring folder = std::wstring(base) + L"\\" + to_wide(identifier);
  CoTaskMemFree(base);
  return folder;
}

class Win32Backend final : public Backend {
 public:
  Status initialise(const ShellSettings& settings) override {
    make_process_per_monitor_dpi_aware();
    // WebView2 requires a single-threaded apartment on the UI thread.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
      return Error{"cannot initialise COM: " + system_error_text(static_cast<unsigned long>(hr))};
    auto queue = UiQueue::create();
    if (!queue) return queue.error();
    queue_ = std::move(queue).value();
    ui_thread_ = GetCurrentThreadId();
    identifier_ = settings.identifier;
    content_ = &settings.content;
    // Registered from the start, so that a click on a toast kept in the
    // notification centre finds the program; COM calls in on this thread,
    // and the shell hears of it from the queue, outside COM's call. Without
    // it the program still shows toasts, so a failure is no reason to stop.
    auto activator = ToastActivatorRegistration::register_class([this] {
      queue_->post([this] {
        if (notification_activated_) notification_activated_();
      });
    });
    if (activator) toast_activator_ = std::move(activator).value();
    return ok_status();
  }

  void on_notification_activated(std::function<void()> activated) override {
    notification_activated_ = std::move(activated);
  }

  std::string content_scheme() const override { return std::string(content_scheme_name); }
  std::string content_host() const override { return std::string(content_host_name); }

  void run_loop(std::function<void()> on_ready) override {
    queue_->post(std::move(on_ready));  // the loop's first message
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void quit_loop() override {
    if (on_ui_thread())
      PostQuitMessage(0);
    else
      PostThreadMessageW(ui_thread_, WM_QUIT, 0, 0);
  }

  bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }

  bool post_to_ui(std::function<void()> work) override { return queue_->post(std::move(work)); }

  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
    queue_->post_after(static_cast<UINT>(delay.count()), std::move(work));
  }

  Result<std::unique_ptr<NativeWindow>> create_window(NativeWindowOptions options) override {
    if (!loader_) {
      auto loader = WebView2Loader::find(to_wide(identifier_));
      if (!loader) {
        show_missing_runtime_dialog();
        return Error{"WebView2 runtime not found: " + loader.error().message};
      }
      loader_ = std::make_unique<WebView2Loader>(std::move(loader).value());
    }
    WindowServices services;
    services.loader = loader_.get();
    // Found again as at start, the runtime's pins included.
    services.find_runtime = [app_user_model_id = to_wide(identifier_)] {
      return WebView2Loader::find(app_user_model_id);
    };
    services.user_data_folder = user_data_folder(identifier_);
    services.content = content_;
    services.content_origin =
        std::string(content_scheme_name) + "://" + std::string(content_host_name);
    auto window = Win32NativeWindow::create(std::move(options), std::move(services));
    if (!window) return window.error();
    return std::unique_ptr<NativeWindow>(std::move(window).value());
  }

  Result<std::unique_ptr<NativeTray>> create_tray(NativeTrayOptions options) override {
    auto tray = Win32Tray::create(std::move(options));
    if (!tray) return tray.error();
    return std::unique_ptr<NativeTray>(std::move(tray).value());
  }

  // Errors are discarded: a toast that cannot be shown is simply not shown.
  void deliver_notification(const PreparedNotification& notification) override {
    (void)toasts_.show(notification);
  }

  // The address goes to the handler registered for its scheme as one
  // parameter, never through a command line. The shell calls this from its
  // queue, never from inside the web view's handlers: ShellExecuteW may pump
  // messages or ask the operator which program to use.
  void open_in_browser(const std::string& url) override {
    ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  std::optional<std::string> executable_path() const override {
    auto path = program_path();
    if (!path) return std::nullopt;
    return to_utf8(*path);
  }

  std::vector<std::uint8_t> random_bytes(std::size_t count) override {
    std::vector<std::uint8_t> out(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return {};
    return out;
  }

  [[noreturn]] void exit_now(int status) override {
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(status));
  }

 private:
  DWORD ui_thread_ = 0;
  std::string identifier_;
  const EmbeddedContent* content_ = nullptr;
  std::unique_ptr<UiQueue> queue_;
  std::unique_ptr<WebView2Loader> loader_;
  ToastSender toasts_;
  std::function<void()> notification_activated_;
  std::unique_ptr<ToastActivatorRegistration> toast_activator_;
};

}  // namespace
}  // namespace tessmaren::shell::win32

namespace tessmaren::shell {
std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<win32::Win32Backend>();
}
}  // namespace tessmaren::shell
