#include "shell/win32/native_window.h"

#include "shell/core/preferred_languages.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/server_probe.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {

namespace {

// What the window's web view is made with: the page and frame scripts, the
// content, the engine's switches and language, the window's events.
WebViewConfig web_view_config(NativeWindowOptions& options, WindowServices& services) {
  WebViewConfig config;
  const WindowSettings& ws = *options.settings;
  config.user_data_folder = services.user_data_folder;
  config.start_url = options.start_url;
  config.page_scripts = std::move(options.page_scripts);
  // The runtime adds each script to every frame's documents as well; the
  // frame scripts leave the top-level document alone.
  for (auto& script : options.frame_scripts) config.page_scripts.push_back(std::move(script));
  config.content = services.content;
  config.content_origin = services.content_origin;
  config.devtools = ws.devtools.value_or(false);
  config.zoom_hotkeys = ws.zoom_hotkeys_enabled;
  config.engine_switches = engine_switches(options.media_without_gesture);
  config.language = to_wide(engine_language(system_ui_languages()));
  config.events = options.events;
  config.post_to_ui = options.post_to_ui;
  config.failed = options.events.failed;
  config.find_runtime = std::move(services.find_runtime);
  return config;
}

}  // namespace

Result<std::unique_ptr<Win32NativeWindow>> Win32NativeWindow::create(NativeWindowOptions options,
                                                                     WindowServices services) {
  const WindowSettings& ws = *options.settings;
  // The web view is resized and told of moves with the window; the holder
  // is filled in below.
  auto web_view = std::make_shared<WebViewHost*>(nullptr);
  auto bar = std::make_shared<StaleBar*>(nullptr);
  TopLevelWindow::Handlers handlers;
  handlers.close_requested = options.events.close_requested;
  handlers.other_event = options.events.other_event;
  handlers.client_area_changed = [web_view, bar] {
    if (*bar != nullptr) {
      (*bar)->fit();
      if (*web_view != nullptr) (*web_view)->set_top_inset((*bar)->height());
    }
    if (*web_view != nullptr) (*web_view)->fit_to_parent();
  };
  handlers.moved = [web_view] {
    if (*web_view != nullptr) (*web_view)->parent_moved();
  };
  handlers.destroyed = options.events.destroyed;
  handlers.activated = [web_view] {
    if (*web_view != nullptr) (*web_view)->focus_page();
  };
  handlers.sight_changed = options.events.sight_changed;
  auto top = TopLevelWindow::create(ws, options.icon, std::move(handlers));
  if (!top) return top.error();

  WebViewConfig config = web_view_config(options, services);

  std::unique_ptr<Win32NativeWindow> window(new Win32NativeWindow(std::move(top).value()));
  window->post_to_ui_ = std::move(options.post_to_ui);
  // The bar of the program's own above the view, outside the page; its
  // button is the reload key's.
  window->stale_bar_ = std::make_unique<StaleBar>(window->window_->hwnd(),
                                                  [reload = options.events.reload_requested] {
                                                    if (reload) reload();
                                                  });
  *bar = window->stale_bar_.get();
  auto host = WebViewHost::start(window->window_->hwnd(), *services.loader, std::move(config));
  if (!host) return host.error();
  window->web_view_ = std::move(host).value();
  *web_view = window->web_view_.get();
  window->window_->show_as_created();
  return window;
}

void Win32NativeWindow::probe_server(const std::string& url, std::chrono::milliseconds limit,
                                     std::function<void(bool)> done) {
  win32::probe_server(url, limit, std::move(done), post_to_ui_);
}

}  // namespace tessmaren::shell::win32
