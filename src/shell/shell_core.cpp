#include "shell/shell_core.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "shell/build_values.h"
#include "shell/builtin_operations.h"
#include "shell/core/bridge_protocol.h"
#include "shell/core/frame_requests.h"
#include "shell/page_scripts.h"

namespace tessmaren::shell {
namespace {

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

constexpr std::size_t channel_key_bytes = 32;

// A window's event handler: handle(target, event...) while find() finds the
// target, else nothing, or `otherwise` for an event that wants an answer.
template <class Find, class Handle>
auto event_to(Find find, Handle handle) {
  return [find = std::move(find), handle = std::move(handle)](auto&&... event) {
    if (auto target = find()) handle(*target, std::forward<decltype(event)>(event)...);
  };
}

template <class Find, class Handle, class Otherwise>
auto event_to(Find find, Handle handle, Otherwise otherwise) {
  return [find = std::move(find), handle = std::move(handle),
          otherwise = std::move(otherwise)](auto&&... event) {
    auto target = find();
    return target ? handle(*target, std::forward<decltype(event)>(event)...) : otherwise;
  };
}

}  // namespace

// The window's page keeping reaches the native window and the loop through
// this. What it asks to run later, and a probe's answer, runs only while the
// window is there.
class ShellCore::WindowPageHost final : public PageHost {
 public:
  WindowPageHost(ShellCore& core, Window& window) : core_(core), window_(window) {}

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
      core_.post_to_ui(while_window_lives(std::move(step)));
    else
      core_.backend().run_later(delay, while_window_lives(std::move(step)));
  }
  Clock::time_point now() override { return Clock::now(); }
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
    core_.set_tray_status(text);
  }

 private:
  std::function<void(bool)> while_window_lives_with(std::function<void(bool)> step) {
    return [weak = core_.weak_from_this(), id = window_.id, step = std::move(step)](bool answered) {
      auto core = weak.lock();
      Window* w = core ? core->find_window(id) : nullptr;
      if (w != nullptr && !w->destroyed) step(answered);
    };
  }
  std::function<void()> while_window_lives(std::function<void()> step) {
    return [weak = core_.weak_from_this(), id = window_.id, step = std::move(step)] {
      auto core = weak.lock();
      Window* w = core ? core->find_window(id) : nullptr;
      if (w != nullptr && !w->destroyed) step();
    };
  }

  ShellCore& core_;
  Window& window_;
};

ShellCore::ShellCore(Builder builder, ShellSettings settings, std::unique_ptr<Backend> backend)
    : settings_(std::move(settings)),
      backend_(std::move(backend)),
      services_(std::move(builder.services_)),
      command_handler_(std::move(builder.command_handler_)),
      workers_(build_values::worker_threads) {
  if (builder.setup_hook_) setup_hook_ = std::move(builder.setup_hook_);
}

ShellCore::~ShellCore() = default;

Status ShellCore::build() {
  if (auto s = backend_->initialise(settings_); !s) return s;
  auto trusted =
      make_trusted_origins(settings_.dev_url.text, backend_->content_scheme(),
                           backend_->content_host(), settings_.security.extra_navigation_origins);
  if (!trusted) return trusted.error();
  trusted_ = std::move(trusted).value();
  channel_key_ = to_hex(backend_->random_bytes(channel_key_bytes));
  if (channel_key_.size() != channel_key_bytes * 2)
    return Error{"no random source for the channel key"};
  ShellHandle app = handle();
  for (auto& service : services_)
    if (auto s = service->initialise(app); !s) return s;
  std::weak_ptr<ShellCore> weak = weak_from_this();
  backend_->on_notification_activated([weak] {
    auto core = weak.lock();
    if (core && core->notification_activated_) core->notification_activated_(core->handle());
  });
  return ok_status();
}

void ShellCore::run_loop() {
  backend_->run_loop([this] { ready(); });
  loop_ended_ = true;
}

bool ShellCore::post_to_ui(std::function<void()> work) {
  if (loop_ended_) return false;
  return backend_->post_to_ui(std::move(work));
}

void ShellCore::expect_ui_thread() const {
  assert(backend_->on_ui_thread() && "a UI-thread-only shell call made from another thread");
}

void ShellCore::shut_down() {
  windows_.clear();
  trays_.clear();
  workers_.stop();
}

void ShellCore::ready() {
  for (const auto& ws : settings_.windows) {
    if (!ws.create) continue;
    if (auto s = create_window(ws); !s) fail_setup(s.error().message);
  }
  if (!setup_hook_) return;
  SetupHook hook = std::move(*setup_hook_);
  setup_hook_.reset();  // taken out: it runs once
  if (auto s = hook(handle()); !s)
    fail_setup("error encountered during setup hook: " + s.error().message);
}

void ShellCore::fail_setup(const std::string& text) {
  end_with_fatal_error(*backend_, "Failed to setup app: " + text);
}

std::string ShellCore::start_url_for(const WindowSettings& ws) const {
  if (auto url = parse_url(ws.url); url && !url.value().scheme.empty()) return ws.url;
  std::string base = backend_->content_scheme() + "://" + backend_->content_host() + "/";
  std::string_view path = ws.url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base + std::string(path);
}

std::vector<std::string> ShellCore::page_scripts() const {
  std::vector<std::string> scripts{bridge_script_with_key(bridge_script_template(), channel_key_)};
  for (const auto& service : services_)
    for (auto& s : service->page_scripts()) scripts.push_back(std::move(s));
  auto origins = bridge_origin_texts(trusted_);
  for (auto& script : scripts) script = guarded_page_script(page_guard_template(), origins, script);
  return scripts;
}

Status ShellCore::create_window(const WindowSettings& ws) {
  auto window = std::make_unique<Window>();
  window->id = next_window_id_++;
  window->label = ws.label;
  window->record.visible = ws.visible;
  std::uint64_t id = window->id;
  window->page_host = std::make_unique<WindowPageHost>(*this, *window);
  std::string start_url = start_url_for(ws);
  window->page = std::make_unique<PageKeeping>(
      PageSites{&trusted_, settings_.dev_url.text, content_origin(), start_url, jitter_seed()},
      *window->page_host);

  // The shell, held while an event runs; the window's page keeping, holding the shell.
  auto shell = [weak = weak_from_this()] { return weak.lock(); };
  auto page = [weak = weak_from_this(), id]() -> std::shared_ptr<PageKeeping> {
    auto core = weak.lock();
    return core ? std::shared_ptr<PageKeeping>(core, core->page_of(id)) : nullptr;
  };
  auto to_shell = [shell](auto... handle_and_otherwise) {
    return event_to(shell, std::move(handle_and_otherwise)...);
  };
  auto to_page = [page](auto... handle_and_otherwise) {
    return event_to(page, std::move(handle_and_otherwise)...);
  };

  NativeWindowOptions options;
  options.settings = &ws;
  options.start_url = std::move(start_url);
  options.page_scripts = page_scripts();
  options.bridge_origins = {trusted_.scada, trusted_.internal};
  options.frame_scripts = {std::string(frame_guard_script())};
  options.frame_request_rules = foreign_frame_request_rules(trusted_.scada);
  if (page_kind(trusted_, options.start_url) == PageKind::internal)
    window->start_page = options.start_url;
  options.icon = settings_.default_window_icon ? &*settings_.default_window_icon : nullptr;
  // An alarm's sound must play after a reload nobody has clicked in yet. Only
  // the server's pages and the program's own load at the top level.
  options.media_without_gesture = true;
  options.post_to_ui = to_shell(
      [](ShellCore& core, std::function<void()> work) { return core.post_to_ui(std::move(work)); },
      false);
  options.events.failed =
      to_shell([](ShellCore& core, std::string text) { core.fail_setup(text); });
  options.events.close_requested =
      to_shell([id](ShellCore& core) { return core.on_close_requested(id); }, false);
  options.events.other_event = [](WindowEventKind) {};
  options.events.destroyed = to_shell([id](ShellCore& core) { core.on_window_destroyed(id); });
  // What the engine committed is judged as where the window may go; an
  // engine's error page ("": no document of any origin) is not left.
  options.events.document_committed = to_shell([id](ShellCore& core, std::string_view url) {
    PageKeeping* p = core.page_of(id);
    if (p == nullptr) return;
    p->document_committed(url);
    if (Window* w = core.find_window(id)) w->page_dialogs.document_changed();
    if (url.empty()) return;
    p->document_judged(url, core.on_navigation(id, NavigationRequest{url, false, false}) ==
                                NavigationVerdict::allow);
  });
  options.events.page_message = to_shell([id](ShellCore& core, const PageMessageText& message,
                                              std::function<void(std::string)> answer) {
    core.on_page_message(id, message, std::move(answer));
  });
  options.events.navigation =
      to_shell([id](ShellCore& core,
                    const NavigationRequest& request) { return core.on_navigation(id, request); },
               NavigationVerdict::refuse);
  options.events.download = to_shell(
      [id](ShellCore& core, std::string_view url, std::optional<std::string_view> initiator) {
        return core.on_download(id, url, initiator);
      },
      false);
  options.events.page_dialog = [shell, id](PageDialogKind kind, std::string_view document_url) {
    auto core = shell();
    return core ? core->on_page_dialog(id, kind, document_url)
                : PageDialogDecision{false, {}, dismissed_answer(kind)};
  };
  options.events.page_dialog_answered = to_shell([id](ShellCore& core) {
    if (Window* shown = core.find_window(id))
      shown->page_dialogs.answered(PageDialogs::Clock::now());
  });
  options.events.authenticate = to_shell(
      [id](ShellCore& core, std::string_view url, bool top_level_document) {
        PageKeeping* p = core.page_of(id);
        return p != nullptr && may_authenticate(core.trusted_, url,
                                                top_level_document && p->loading_top_level(url));
      },
      false);
  options.events.fullscreen_requested = to_shell(
      [id](ShellCore& core) {
        PageKeeping* p = core.page_of(id);
        return p != nullptr && may_go_fullscreen(core.trusted_, p->document_url());
      },
      false);
  options.events.engine_failure =
      to_page([](PageKeeping& p, EngineFailure failure) { p.engine_failure(failure); });
  options.events.load_started = to_page(
      [](PageKeeping& p, std::string_view url, bool redirect) { p.load_started(url, redirect); });
  options.events.load_finished = to_page([](PageKeeping& p) { p.load_finished(); });
  options.events.load_failed = to_page(
      [](PageKeeping& p, const LoadFailure& failure) { return p.load_failed(failure); }, false);
  options.events.reload_requested = to_page([](PageKeeping& p) { p.reload_requested(); });
  options.events.page_request_answered =
      to_page([](PageKeeping& p, std::string_view url, int http_status) {
        p.page_request_answered(url, http_status);
      });
  options.events.sight_changed = to_shell([id](ShellCore& core, WindowSight sight) {
    if (Window* shown = core.find_window(id); shown != nullptr && shown->native)
      follow_window_sight(shown->drawing, sight, *shown->native);
  });
  auto native = backend_->create_window(std::move(options));
  if (!native) return native.error();
  window->native = std::move(native).value();
  window->page->start();
  ++open_windows_;
  windows_.push_back(std::move(window));
  return ok_status();
}

ShellCore::Window* ShellCore::document_window(std::uint64_t window_id, std::uint64_t document) {
  Window* window = find_window(window_id);
  return window != nullptr && window->page->document() == document ? window : nullptr;
}

void ShellCore::release_call_slot(std::uint64_t window_id, std::uint64_t document) {
  if (Window* window = find_window(window_id)) window->page->call_ended(document);
}

PageKeeping* ShellCore::page_of(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  return window != nullptr ? window->page.get() : nullptr;
}

// The last window gone ends the loop, once.
void ShellCore::on_window_destroyed(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr || window->destroyed) return;
  window->destroyed = true;
  if (--open_windows_ == 0) backend_->quit_loop();
}

ShellCore::Window* ShellCore::find_window(std::uint64_t id) {
  expect_ui_thread();
  for (auto& w : windows_)
    if (w->id == id) return w.get();
  return nullptr;
}

ShellCore::Window* ShellCore::find_window(std::string_view label) {
  expect_ui_thread();
  for (auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

bool ShellCore::on_close_requested(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr) return false;
  WindowEvent event(WindowEventKind::close_requested);
  // Copied: a listener may register another one while we iterate.
  auto listeners = window->listeners;
  for (auto& listener : listeners) listener(event);
  return event.close_prevented();
}

std::string ShellCore::content_origin() const {
  return backend_->content_scheme() + "://" + backend_->content_host();
}

std::uint64_t ShellCore::jitter_seed() {
  std::uint64_t seed = 0;
  for (std::uint8_t byte : backend_->random_bytes(sizeof seed)) seed = (seed << 8) | byte;
  return seed;
}

NavigationVerdict ShellCore::on_navigation(std::uint64_t window_id,
                                           const NavigationRequest& request) {
  Window* window = find_window(window_id);
  if (window == nullptr ||
      (!request.redirect &&
       !may_show_own_page(trusted_, request.url, window->start_page, window->page->outage_page())))
    return NavigationVerdict::refuse;
  NavigationVerdict verdict = decide_navigation(trusted_, request);
  // The browser opens once the engine's handler has returned: handing an
  // address to the desktop may pump messages or ask the operator which
  // program to use, neither of which the engine allows inside its handlers.
  if (verdict == NavigationVerdict::open_in_browser &&
      browser_launches_.may_open(window_id, request.gesture, BrowserLaunches::Clock::now())) {
    std::weak_ptr<ShellCore> weak = weak_from_this();
    post_to_ui([weak, url = std::string(request.url)] {
      if (auto core = weak.lock()) core->backend_->open_in_browser(url);
    });
  }
  return verdict;
}

bool ShellCore::on_download(std::uint64_t window_id, std::string_view url,
                            std::optional<std::string_view> initiator) {
  Window* window = find_window(window_id);
  return window != nullptr && may_download(trusted_, url, window->page->document_url(), initiator);
}

// The engine names the asking document where it can; a document other than
// the one committed last is not the top-level one.
PageDialogDecision ShellCore::on_page_dialog(std::uint64_t window_id, PageDialogKind kind,
                                             std::string_view document_url) {
  PageDialogDecision decision{false, settings_.product_name, dismissed_answer(kind)};
  Window* window = find_window(window_id);
  if (window == nullptr) return decision;
  const std::string& shown = window->page->document_url();
  std::string_view asking = document_url.empty() ? std::string_view(shown) : document_url;
  decision.show =
      window->page_dialogs.may_show(trusted_, asking, asking == shown, PageDialogs::Clock::now());
  return decision;
}

// Checked before anything is read: the document (a page of another origin
// gets nothing), then the envelope's start (a message without the key costs
// no more than that), the size and the calls in flight; then decoded, where
// running out of memory drops just this message.
void ShellCore::on_page_message(std::uint64_t window_id, const PageMessageText& message,
                                std::function<void(std::string)> answer) {
  Window* window = find_window(window_id);
  if (window == nullptr || !window->page->document_gets_bridge()) return;
  std::optional<PageRequest> request = admit_page_message(*window, message, answer);
  if (!request) return;  // refused, or not from our script: never executed
  Invocation call;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.options = std::move(request->options);
  call.webview =
      WebViewRef{shared_from_this(), window->label, window->label, window->page->document_url()};
  call.reply = document_responder(*window, std::move(answer));
  try {
    route(call);
  } catch (const std::bad_alloc&) {
    // The call is dropped unanswered; its slot is given back.
  }
}

// The screen, the limits and the key, in that order; a message refused for its
// size, depth or the calls in flight is answered with why, one not of our
// script is dropped unanswered.
std::optional<PageRequest> ShellCore::admit_page_message(
    Window& window, const PageMessageText& message,
    const std::function<void(std::string)>& answer) {
  auto screen = screen_page_message(message, channel_key_);
  if (screen == MessageScreen::drop) return std::nullopt;
  auto refuse = [&answer](std::string text) -> std::optional<PageRequest> {
    answer(encode_reply(Reply{false, std::move(text)}));
    return std::nullopt;
  };
  if (screen == MessageScreen::too_large) return refuse(message_too_large());
  if (window.page->calls_in_flight() >= max_calls_in_flight)
    return refuse(too_many_calls_in_flight());
  try {
    std::string text = message.whole();
    if (nests_deeper_than(text, max_message_depth)) return refuse(message_too_deep());
    return parse_page_message(text, channel_key_);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The call holds a slot of its document until it is answered or dropped; the
// answer reaches the page on the UI thread, whichever thread gives it, and
// only while the window still shows that document.
Responder ShellCore::document_responder(Window& window, std::function<void(std::string)> answer) {
  struct CallSlot {
    std::weak_ptr<ShellCore> core;
    std::uint64_t window_id;
    std::uint64_t document;
    ~CallSlot() {
      auto shell = core.lock();
      if (!shell) return;
      if (shell->backend().on_ui_thread()) {
        shell->release_call_slot(window_id, document);
        return;
      }
      shell->post_to_ui([core = core, window_id = window_id, document = document] {
        if (auto c = core.lock()) c->release_call_slot(window_id, document);
      });
    }
  };
  window.page->call_started();
  std::shared_ptr<CallSlot> slot(
      new CallSlot{weak_from_this(), window.id, window.page->document()});
  return Responder([slot, answer = std::move(answer)](Reply reply) mutable {
    auto core = slot->core.lock();
    if (!core) return;
    // The one answer's text is handed on, not copied.
    auto deliver = [slot, answer = std::move(answer), text = encode_reply(reply)]() mutable {
      auto shell = slot->core.lock();
      if (shell && shell->document_window(slot->window_id, slot->document)) answer(std::move(text));
    };
    if (core->backend().on_ui_thread())
      deliver();
    else
      core->post_to_ui(std::move(deliver));
  });
}

void ShellCore::route(Invocation& call) {
  if (auto name = split_namespaced(call.command)) {
    Service* service = nullptr;
    for (auto& s : services_)
      if (s->name() == name->family) service = s.get();
    bool builtin = is_builtin_family(name->family);
    if (service != nullptr || builtin) {
      CallSite site{call.webview.window_label, call.webview.webview_label,
                    content_kind(trusted_, call.webview.url), call.webview.url};
      if (!settings_.grants.allows(call.command, site)) {
        call.reply.reject(command_not_allowed(call.command));
        return;
      }
      if (service == nullptr)
        run_builtin_operation(*name, call, *this);
      else if (!service->handle(name->operation, call, handle()))
        call.reply.reject(command_not_found(call.command));
      return;
    }
  }
  if (command_handler_ && command_handler_(call)) return;
  call.reply.reject(command_not_found(call.command));
}

}  // namespace tessmaren::shell
