#include "shell/shell_core.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "shell/build_values.h"
#include "shell/builtin_operations.h"
#include "shell/core/bridge_protocol.h"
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

}  // namespace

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
  std::weak_ptr<ShellCore> weak = weak_from_this();

  NativeWindowOptions options;
  options.settings = &ws;
  options.start_url = start_url_for(ws);
  options.page_scripts = page_scripts();
  options.bridge_origins = {trusted_.scada, trusted_.internal};
  options.frame_scripts = {std::string(frame_guard_script())};
  if (page_kind(trusted_, options.start_url) == PageKind::internal)
    window->start_page = options.start_url;
  options.icon = settings_.default_window_icon ? &*settings_.default_window_icon : nullptr;
  options.events.close_requested = [weak, id] {
    auto core = weak.lock();
    return core ? core->on_close_requested(id) : false;
  };
  options.events.other_event = [](WindowEventKind) {};
  options.events.destroyed = [weak, id] {
    if (auto core = weak.lock()) core->on_window_destroyed(id);
  };
  options.events.content_process_gone = [weak, id](bool requested) {
    if (auto core = weak.lock()) core->on_content_process_gone(id, requested);
  };
  options.events.failed = [weak](std::string text) {
    if (auto core = weak.lock()) core->fail_setup(text);
  };
  options.post_to_ui = [weak](std::function<void()> work) {
    auto core = weak.lock();
    return core && core->post_to_ui(std::move(work));
  };
  options.events.document_committed = [weak, id](std::string_view url) {
    if (auto core = weak.lock()) core->on_document_committed(id, url);
  };
  options.events.page_message = [weak, id](const PageMessageText& message,
                                           std::function<void(std::string)> answer) {
    if (auto core = weak.lock()) core->on_page_message(id, message, std::move(answer));
  };
  options.events.navigation = [weak, id](const NavigationRequest& request) {
    auto core = weak.lock();
    return core ? core->on_navigation(id, request) : NavigationVerdict::refuse;
  };
  options.events.download = [weak, id](std::string_view url,
                                       std::optional<std::string_view> initiator) {
    auto core = weak.lock();
    return core && core->on_download(id, url, initiator);
  };
  options.events.page_dialog = [weak, id](PageDialogKind kind, std::string_view document_url) {
    auto core = weak.lock();
    return core ? core->on_page_dialog(id, kind, document_url)
                : PageDialogDecision{false, {}, dismissed_answer(kind)};
  };
  options.events.page_dialog_answered = [weak, id] {
    auto core = weak.lock();
    Window* shown = core ? core->find_window(id) : nullptr;
    if (shown != nullptr) shown->page_dialogs.answered(PageDialogs::Clock::now());
  };
  options.events.authenticate = [weak](std::string_view url, bool top_level_document) {
    auto core = weak.lock();
    return core && may_authenticate(core->trusted_, url, top_level_document);
  };
  options.events.load_started = [weak, id](std::string_view url) {
    if (auto core = weak.lock()) core->on_load_started(id, url);
  };
  options.events.load_finished = [weak, id] {
    if (auto core = weak.lock()) core->on_load_finished(id);
  };
  options.events.load_failed = [weak, id](const LoadFailure& failure) {
    auto core = weak.lock();
    return core && core->on_load_failed(id, failure);
  };
  options.events.reload_requested = [weak, id] {
    if (auto core = weak.lock()) core->on_reload_requested(id);
  };
  auto native = backend_->create_window(std::move(options));
  if (!native) return native.error();
  window->native = std::move(native).value();
  ++open_windows_;
  windows_.push_back(std::move(window));
  return ok_status();
}

ShellCore::Window* ShellCore::document_window(std::uint64_t window_id, std::uint64_t document) {
  Window* window = find_window(window_id);
  return window != nullptr && window->document == document ? window : nullptr;
}

void ShellCore::release_call_slot(std::uint64_t window_id, std::uint64_t document) {
  if (Window* window = document_window(window_id, document)) --window->calls_in_flight;
}

// The last window gone ends the loop, once.
void ShellCore::on_window_destroyed(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr || window->destroyed) return;
  window->destroyed = true;
  if (--open_windows_ == 0) backend_->quit_loop();
}

// The page's process died (crashed, or ran out of memory): load the page again
// after a delay that grows while it keeps dying.
void ShellCore::on_content_process_gone(std::uint64_t window_id, bool requested) {
  Window* window = find_window(window_id);
  if (window == nullptr || requested || window->reload_pending) return;
  window->reload_pending = true;
  auto delay = window->reload_backoff.delay_after_crash(ReloadBackoff::Clock::now());
  std::weak_ptr<ShellCore> weak = weak_from_this();
  backend_->run_later(delay, [weak, window_id] {
    auto core = weak.lock();
    Window* w = core ? core->find_window(window_id) : nullptr;
    if (w == nullptr || w->destroyed) return;
    w->reload_pending = false;
    w->native->reload();
  });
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

void ShellCore::on_document_committed(std::uint64_t window_id, std::string_view url) {
  Window* window = find_window(window_id);
  if (window == nullptr) return;
  window->document_url = url;
  window->document_gets_bridge = gets_bridge(trusted_, url);
  ++window->document;
  window->calls_in_flight = 0;  // the old document's answers are dropped
  ++window->load;
  if (is_outage_page(trusted_, url)) {
    // Ours while an outage is up (no page can send the window here, see
    // on_navigation); one reached again through the history has nothing
    // behind it that would try again: the window goes to the server.
    if (window->outage_page.empty()) go(*window, settings_.dev_url.text);
    return;
  }
  // An engine's error page is no document of any origin: the outage it
  // belongs to stays up.
  auto kind = page_kind(trusted_, url);
  if (kind == PageKind::foreign) return;
  window->outage_page.clear();
  ++window->outage;  // a pending attempt is off
  if (kind != PageKind::internal) window->outage_backoff.document_shown(url);
}

std::string ShellCore::content_origin() const {
  return backend_->content_scheme() + "://" + backend_->content_host();
}

void ShellCore::go(Window& window, const std::string& url) {
  window.native->navigate(url, page_kind(trusted_, window.document_url) == PageKind::internal);
}

void ShellCore::later_while(std::uint64_t window_id, std::uint64_t Window::*field,
                            std::uint64_t serial, std::chrono::milliseconds delay,
                            std::function<void(Window&)> work) {
  std::weak_ptr<ShellCore> weak = weak_from_this();
  auto step = [weak, window_id, field, serial, work = std::move(work)] {
    auto core = weak.lock();
    Window* w = core ? core->find_window(window_id) : nullptr;
    if (w == nullptr || w->destroyed || w->*field != serial) return;
    work(*w);
  };
  if (delay.count() == 0)
    post_to_ui(std::move(step));
  else
    backend_->run_later(delay, std::move(step));
}

// A top-level load of the server that neither commits nor fails within the
// limit is stopped and counts as unanswered.
void ShellCore::on_load_started(std::uint64_t window_id, std::string_view url) {
  Window* window = find_window(window_id);
  if (window == nullptr) return;
  std::uint64_t load = ++window->load;
  window->loading_url = url;
  auto kind = page_kind(trusted_, url);
  if (kind != PageKind::scada && kind != PageKind::navigable) return;
  later_while(window_id, &Window::load, load, load_time_limit,
              [this, window_id, url = std::string(url)](Window& w) {
                w.native->stop_loading();
                on_load_failed(window_id, LoadFailure{url, LoadFailureKind::no_answer, 0});
              });
}

void ShellCore::on_load_finished(std::uint64_t window_id) {
  if (Window* window = find_window(window_id)) ++window->load;
}

// A failed top-level load of the server: the window puts up the outage page
// at once and tries the server again after the backoff's delay.
bool ShellCore::on_load_failed(std::uint64_t window_id, const LoadFailure& failure) {
  Window* window = find_window(window_id);
  if (window == nullptr) return false;
  auto cause = outage_cause(trusted_, failure);
  // The end of the load under way; an earlier one stopped for it says
  // nothing of it.
  if (failure.kind != LoadFailureKind::cancelled || failure.url == window->loading_url)
    ++window->load;
  if (!cause) return false;
  auto delay = window->outage_backoff.delay_after(failure, *cause);
  window->retry_url = retry_address(trusted_, failure.url, settings_.dev_url.text);
  OutagePage page;
  page.cause = *cause;
  if (auto origin = origin_of(failure.url)) page.server = origin_text(*origin);
  page.http_status = failure.http_status;
  page.retry_in = delay;
  page.attempt_time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  page.retry_url = window->retry_url;
  window->outage_page = outage_page_url(content_origin(), page);
  std::uint64_t outage = ++window->outage;
  // Not from inside the engine's event: on the next turn.
  later_while(window_id, &Window::outage, outage, std::chrono::milliseconds(0),
              [this](Window& w) { go(w, w.outage_page); });
  later_while(window_id, &Window::outage, outage, delay, [this](Window& w) { try_again(w); });
  return true;
}

void ShellCore::try_again(Window& window) {
  ++window.outage;  // once: a pending attempt is off
  go(window, window.retry_url);
}

// On the outage page the reload keys try the server again at once.
void ShellCore::on_reload_requested(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr) return;
  if (!is_outage_page(trusted_, window->document_url))
    window->native->reload();
  else if (!window->outage_page.empty())
    try_again(*window);
  else
    go(*window, settings_.dev_url.text);
}

NavigationVerdict ShellCore::on_navigation(std::uint64_t window_id,
                                           const NavigationRequest& request) {
  Window* window = find_window(window_id);
  if (window == nullptr ||
      !may_show_own_page(trusted_, request.url, window->start_page, window->outage_page))
    return NavigationVerdict::refuse;
  NavigationVerdict verdict = decide_navigation(trusted_, request);
  if (verdict == NavigationVerdict::open_in_browser &&
      browser_launches_.may_open(window_id, request.gesture, BrowserLaunches::Clock::now()))
    backend_->open_in_browser(std::string(request.url));
  return verdict;
}

bool ShellCore::on_download(std::uint64_t window_id, std::string_view url,
                            std::optional<std::string_view> initiator) {
  Window* window = find_window(window_id);
  return window != nullptr && may_download(trusted_, url, window->document_url, initiator);
}

// The engine names the asking document where it can; a document other than
// the one committed last is not the top-level one.
PageDialogDecision ShellCore::on_page_dialog(std::uint64_t window_id, PageDialogKind kind,
                                             std::string_view document_url) {
  PageDialogDecision decision{false, settings_.product_name, dismissed_answer(kind)};
  Window* window = find_window(window_id);
  if (window == nullptr) return decision;
  std::string_view asking = document_url.empty() ? window->document_url : document_url;
  decision.show = window->page_dialogs.may_show(trusted_, asking, asking == window->document_url,
                                                PageDialogs::Clock::now());
  return decision;
}

// Checked before anything is read: the document (a page of another origin
// gets nothing), then the envelope's start (a message without the key costs
// no more than that), the size and the calls in flight; then decoded, where
// running out of memory drops just this message.
void ShellCore::on_page_message(std::uint64_t window_id, const PageMessageText& message,
                                std::function<void(std::string)> answer) {
  Window* window = find_window(window_id);
  if (window == nullptr || !window->document_gets_bridge) return;
  auto screen = screen_page_message(message, channel_key_);
  if (screen == MessageScreen::drop) return;
  auto refuse = [&answer](std::string text) {
    answer(encode_reply(Reply{false, std::move(text)}));
  };
  if (screen == MessageScreen::too_large) return refuse(message_too_large());
  if (window->calls_in_flight >= max_calls_in_flight) return refuse(too_many_calls_in_flight());

  std::optional<PageRequest> request;
  try {
    std::string text = message.whole();
    if (nests_deeper_than(text, max_message_depth)) return refuse(message_too_deep());
    request = parse_page_message(text, channel_key_);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!request) return;  // not from our script: never executed, never answered

  Invocation call;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.options = std::move(request->options);
  call.webview = WebViewRef{shared_from_this(), window->label, window->label, window->document_url};
  // The call holds its slot until it is answered or dropped; an answer for a
  // document that has gone is dropped.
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
  ++window->calls_in_flight;
  std::shared_ptr<CallSlot> slot(new CallSlot{weak_from_this(), window_id, window->document});
  // Answers reach the page from the UI thread, whichever thread gives them.
  call.reply = Responder([slot, answer = std::move(answer)](Reply reply) mutable {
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
  try {
    route(call);
  } catch (const std::bad_alloc&) {
    // The call is dropped unanswered; its slot is given back.
  }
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
