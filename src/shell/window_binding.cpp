#include "shell/window_binding.h"

namespace tessmaren::shell {
namespace {

// The window's page keeping reaches the native window and the loop through
// this. What it asks to run later, and a probe's answer, runs only while the
// window is there.
class WindowPageHost final : public PageHost {
 public:
  WindowPageHost(RunningShell& shell, RunningShell::Window& window)
      : shell_(shell), window_(window) {}

  void navigate(const std::string& url, bool replace) override {
    window_.native->navigate(url, replace);
  }
  void stop_loading() override { window_.native->stop_loading(); }
  void probe_content(std::function<void()> answered) override {
    window_.native->probe_content(while_window_lives(std::move(answered)));
  }
  void restart_content(const std::string& url) override { window_.native->restart_content(url); }
  void recreate_engine(const std::string& url) override { window_.native->recreate_engine(url); }
  void later(std::chrono::milliseconds delay, std::function<void()> step) override {
    if (delay.count() == 0)
      shell_.post_to_ui(while_window_lives(std::move(step)));
    else
      shell_.backend().run_later(delay, while_window_lives(std::move(step)));
  }
  Clock::time_point now() override { return shell_.backend().now(); }
  WallClock::time_point wall_now() override { return shell_.backend().wall_now(); }
  void probe_server(const std::string& url, std::chrono::milliseconds limit,
                    std::function<void(bool)> done) override {
    window_.native->probe_server(url, limit, while_window_lives_with(std::move(done)));
  }
  bool sees_page_requests() override { return window_.native->reports_page_requests(); }
  // The window's bar and the tray's tooltip say the same.
  void show_notice(const StaleNotice& notice) override {
    std::string text = notice.kind == StaleKind::none
                           ? ""
                           : stale_notice_text(notice, local_clock_time(notice.since));
    window_.native->show_notice(text, offers_reload(notice));
    shell_.set_tray_status(text);
  }

 private:
  static bool window_lives(const std::weak_ptr<RunningShell>& weak, std::uint64_t id) {
    auto shell = weak.lock();
    RunningShell::Window* w = shell ? shell->find_window(id) : nullptr;
    return w != nullptr && !w->destroyed;
  }
  std::function<void(bool)> while_window_lives_with(std::function<void(bool)> step) {
    return
        [weak = shell_.weak_from_this(), id = window_.id, step = std::move(step)](bool answered) {
          if (window_lives(weak, id)) step(answered);
        };
  }
  std::function<void()> while_window_lives(std::function<void()> step) {
    return [weak = shell_.weak_from_this(), id = window_.id, step = std::move(step)] {
      if (window_lives(weak, id)) step();
    };
  }

  RunningShell& shell_;
  RunningShell::Window& window_;
};

// Where the window may go: the program's own pages only where the shell sent
// it, else the trust rule. The browser opens once the engine's handler has
// returned: handing an address to the desktop may pump messages or ask the
// operator which program to use, neither of which the engine allows inside
// its handlers.
NavigationVerdict judge_navigation(RunningShell& shell, std::uint64_t id,
                                   const NavigationRequest& request) {
  RunningShell::Window* window = shell.find_window(id);
  const TrustedOrigins& trusted = shell.trusted_origins();
  if (window == nullptr ||
      (!request.redirect &&
       !may_show_own_page(trusted, request.url, window->start_page, window->page->outage_page())))
    return NavigationVerdict::refuse;
  NavigationVerdict verdict = decide_navigation(trusted, request);
  if (verdict == NavigationVerdict::open_in_browser &&
      shell.browser_launches().may_open(id, request.gesture, shell.backend().now())) {
    shell.post_to_ui([weak = shell.weak_from_this(), url = std::string(request.url)] {
      if (auto s = weak.lock()) s->backend().open_in_browser(url);
    });
  }
  return verdict;
}

}  // namespace

std::unique_ptr<PageHost> WindowBinding::page_host(RunningShell& shell,
                                                   RunningShell::Window& window) {
  return std::make_unique<WindowPageHost>(shell, window);
}

NativeWindowEvents WindowBinding::events() const {
  NativeWindowEvents e;
  const WindowBinding b = *this;
  e.failed = [b](std::string text) { b.failed(std::move(text)); };
  e.close_requested = [b] { return b.close_requested(); };
  e.other_event = [](WindowEventKind) {};
  e.destroyed = [b] { b.destroyed(); };
  e.document_committed = [b](std::string_view url) { b.document_committed(url); };
  e.page_message = [b](const PageMessageText& message, std::function<void(std::string)> answer) {
    b.page_message(message, std::move(answer));
  };
  e.navigation = [b](const NavigationRequest& request) { return b.navigation(request); };
  e.download = [b](std::string_view url, std::optional<std::string_view> initiator) {
    return b.download(url, initiator);
  };
  e.page_dialog = [b](PageDialogKind kind, std::string_view url) {
    return b.page_dialog(kind, url);
  };
  e.page_dialog_answered = [b] { b.page_dialog_answered(); };
  e.authenticate = [b](std::string_view url, bool top) { return b.authenticate(url, top); };
  e.fullscreen_requested = [b] { return b.fullscreen_requested(); };
  e.sight_changed = [b](WindowSight sight) { b.sight_changed(sight); };
  e.engine_failure = [b](EngineFailure failure) { b.engine_failure(failure); };
  e.load_started = [b](std::string_view url, bool redirect) { b.load_started(url, redirect); };
  e.load_finished = [b] { b.load_finished(); };
  e.load_failed = [b](const LoadFailure& failure) { return b.load_failed(failure); };
  e.reload_requested = [b] { b.reload_requested(); };
  e.page_request_answered = [b](std::string_view url, int status) {
    b.page_request_answered(url, status);
  };
  return e;
}

std::function<bool(std::function<void()>)> WindowBinding::ui_queue() const {
  return [weak = shell_](std::function<void()> work) {
    auto shell = weak.lock();
    return shell && shell->post_to_ui(std::move(work));
  };
}

std::shared_ptr<PageKeeping> WindowBinding::page() const {
  auto s = shell();
  return s ? std::shared_ptr<PageKeeping>(s, s->page_of(id_)) : nullptr;
}

void WindowBinding::failed(std::string text) const {
  if (auto s = shell()) s->fail_setup(text);
}

bool WindowBinding::close_requested() const {
  auto s = shell();
  return s && s->close_requested(id_);
}

void WindowBinding::destroyed() const {
  if (auto s = shell()) s->window_destroyed(id_);
}

// What the engine committed is judged as where the window may go; an
// engine's error page ("": no document of any origin) is not left.
void WindowBinding::document_committed(std::string_view url) const {
  auto s = shell();
  PageKeeping* p = s ? s->page_of(id_) : nullptr;
  if (p == nullptr) return;
  p->document_committed(url);
  if (RunningShell::Window* w = s->find_window(id_)) w->page_dialogs.document_changed();
  if (url.empty()) return;
  p->document_judged(url, judge_navigation(*s, id_, NavigationRequest{url, false, false}) ==
                              NavigationVerdict::allow);
}

void WindowBinding::page_message(const PageMessageText& message,
                                 std::function<void(std::string)> answer) const {
  if (auto s = shell()) s->bridge().on_page_message(id_, message, std::move(answer));
}

NavigationVerdict WindowBinding::navigation(const NavigationRequest& request) const {
  auto s = shell();
  return s ? judge_navigation(*s, id_, request) : NavigationVerdict::refuse;
}

bool WindowBinding::download(std::string_view url,
                             std::optional<std::string_view> initiator) const {
  auto s = shell();
  PageKeeping* p = s ? s->page_of(id_) : nullptr;
  return p != nullptr && may_download(s->trusted_origins(), url, p->document_url(), initiator);
}

// The engine names the asking document where it can; a document other than
// the one committed last is not the top-level one.
PageDialogDecision WindowBinding::page_dialog(PageDialogKind kind,
                                              std::string_view document_url) const {
  auto s = shell();
  if (!s) return PageDialogDecision{false, {}, dismissed_answer(kind)};
  PageDialogDecision decision{false, s->settings().product_name, dismissed_answer(kind)};
  RunningShell::Window* window = s->find_window(id_);
  if (window == nullptr) return decision;
  const std::string& shown = window->page->document_url();
  std::string_view asking = document_url.empty() ? std::string_view(shown) : document_url;
  decision.show = window->page_dialogs.may_show(s->trusted_origins(), asking, asking == shown,
                                                s->backend().now());
  return decision;
}

void WindowBinding::page_dialog_answered() const {
  auto s = shell();
  if (RunningShell::Window* shown = s ? s->find_window(id_) : nullptr)
    shown->page_dialogs.answered(s->backend().now());
}

bool WindowBinding::authenticate(std::string_view url, bool top_level_document) const {
  auto s = shell();
  PageKeeping* p = s ? s->page_of(id_) : nullptr;
  return p != nullptr && may_authenticate(s->trusted_origins(), url,
                                          top_level_document && p->loading_top_level(url));
}

bool WindowBinding::fullscreen_requested() const {
  auto s = shell();
  PageKeeping* p = s ? s->page_of(id_) : nullptr;
  return p != nullptr && may_go_fullscreen(s->trusted_origins(), p->document_url());
}

void WindowBinding::sight_changed(WindowSight sight) const {
  auto s = shell();
  RunningShell::Window* shown = s ? s->find_window(id_) : nullptr;
  if (shown != nullptr && shown->native) follow_window_sight(shown->drawing, sight, *shown->native);
}

void WindowBinding::engine_failure(EngineFailure failure) const {
  if (auto p = page()) p->engine_failure(failure);
}

void WindowBinding::load_started(std::string_view url, bool redirect) const {
  if (auto p = page()) p->load_started(url, redirect);
}

void WindowBinding::load_finished() const {
  if (auto p = page()) p->load_finished();
}

bool WindowBinding::load_failed(const LoadFailure& failure) const {
  auto p = page();
  return p && p->load_failed(failure);
}

void WindowBinding::reload_requested() const {
  if (auto p = page()) p->reload_requested();
}

void WindowBinding::page_request_answered(std::string_view url, int http_status) const {
  if (auto p = page()) p->page_request_answered(url, http_status);
}

}  // namespace tessmaren::shell
