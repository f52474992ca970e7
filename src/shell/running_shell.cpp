/*
 * Sets up the shell over its backend, creates the windows once the loop is running, and passes
 * window and tray changes on to the native side. The order is build(), run_loop(), then
 * shut_down(); the loop calls ready(), which creates the windows and then runs the setup hook. The
 * shell must already be held by a shared pointer when build() runs, since handles and callbacks
 * are made from it. Callbacks hold it weakly and name windows by id, so a late one finds nothing
 * instead of a dead object.
 */
#include "shell/running_shell.h"

#include <cassert>
#include <cstdlib>

#include "shell/build_values.h"
#include "shell/core/frame_requests.h"
#include "shell/page_scripts.h"
#include "shell/window_binding.h"

namespace tessmaren::shell {
namespace {

// Two digits for each byte, high half first, so 0x3f gives "3f" and 0x05 keeps its leading zero.
// build() relies on this fixed width when it checks the key's length.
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

RunningShell::RunningShell(Builder builder, ShellSettings settings,
                           std::unique_ptr<Backend> backend)
    : settings_(std::move(settings)),
      backend_(std::move(backend)),
      services_(std::move(builder.services_)),
      bridge_(*this, std::move(builder.command_handler_)),
      workers_(build_values::worker_threads) {
  if (builder.setup_hook_) setup_hook_ = std::move(builder.setup_hook_);
}

// Members are destroyed in reverse order of declaration: the workers and the bridge first, then
// trays and windows, and the services and backend after them. Moving backend_ below those members
// would destroy it while native windows or trays could still exist.
RunningShell::~RunningShell() = default;

Status RunningShell::build() {
  // The backend comes first because the trusted origins and the channel key are made from what it
  // supplies. Services are initialised after both are in place, and the first one to fail ends the
  // build.
  if (auto s = backend_->initialise(settings_); !s) return s;
  auto trusted =
      make_trusted_origins(settings_.dev_url.text, backend_->content_scheme(),
                           backend_->content_host(), settings_.security.extra_navigation_origins);
  if (!trusted) return trusted.error();
  trusted_ = std::move(trusted).value();
  bridge_.set_channel_key(to_hex(backend_->random_bytes(channel_key_bytes)));
  // 32 random bytes must give 64 digits. A source that returns fewer bytes, or none, stops the
  // build here, before a short key is used.
  if (bridge_.channel_key().size() != channel_key_bytes * 2)
    return Error{"no random source for the channel key"};
  ShellHandle app = handle();
  for (auto& service : services_)
    if (auto s = service->initialise(app); !s) return s;
  // The shell owns the backend, which is given this callback; a strong pointer in it would form a
  // cycle. The handler is looked up on each activation, so one set after build() still takes
  // effect.
  std::weak_ptr<RunningShell> weak = weak_from_this();
  backend_->on_notification_activated([weak] {
    auto shell = weak.lock();
    if (shell && shell->notification_activated_) shell->notification_activated_(shell->handle());
  });
  return ok_status();
}

void RunningShell::run_loop() {
  backend_->run_loop([this] { ready(); });
  loop_ended_ = true;
}

bool RunningShell::post_to_ui(std::function<void()> work) {
  // The flag is atomic because other threads ask here while the UI thread sets it. The loop may
  // still end just after this check, so the backend's own result decides.
  if (loop_ended_) return false;
  return backend_->post_to_ui(std::move(work));
}

void RunningShell::expect_ui_thread() const {
  assert(backend_->on_ui_thread() && "a UI-thread-only shell call made from another thread");
}

void RunningShell::shut_down() {
  windows_.clear();
  trays_.clear();
  workers_.stop();
}

void RunningShell::ready() {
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

void RunningShell::fail_setup(const std::string& text) {
  end_with_fatal_error(*backend_, "Failed to setup app: " + text);
}

// An address with a scheme is kept as it is; anything else is a path within the program's own
// content. "page.html" and "//page.html" both become the content base followed by "page.html", and
// an empty text gives the base alone.
std::string RunningShell::start_url_for(const WindowSettings& ws) const {
  if (auto url = parse_url(ws.url); url && !url.value().scheme.empty()) return ws.url;
  std::string base = backend_->content_scheme() + "://" + backend_->content_host() + "/";
  std::string_view path = ws.url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base + std::string(path);
}

std::vector<std::string> RunningShell::page_scripts() const {
  std::vector<std::string> scripts{
      bridge_script_with_key(bridge_script_template(), bridge_.channel_key())};
  for (const auto& service : services_)
    for (auto& s : service->page_scripts()) scripts.push_back(std::move(s));
  auto origins = bridge_origin_texts(trusted_);
  // Wrapping waits until all scripts are gathered, so the services' scripts get the same guard and
  // origins as the bridge's own. The order stays: the bridge first, then the services in theirs.
  for (auto& script : scripts) script = guarded_page_script(page_guard_template(), origins, script);
  return scripts;
}

NativeWindowOptions RunningShell::window_options(const WindowSettings& ws,
                                                 std::string start_url) const {
  NativeWindowOptions options;
  // The options borrow the window settings and the icon by pointer, so both must outlive the
  // backend's use of them. ready() passes entries of settings_, which the shell keeps.
  options.settings = &ws;
  options.start_url = std::move(start_url);
  options.page_scripts = page_scripts();
  options.bridge_origins = {trusted_.scada, trusted_.internal};
  options.frame_scripts = {std::string(frame_guard_script())};
  options.frame_request_rules = foreign_frame_request_rules(trusted_.scada);
  options.icon = settings_.default_window_icon ? &*settings_.default_window_icon : nullptr;
  // An alarm's sound must play after a reload nobody has clicked in yet. Only
  // the server's pages and the program's own load at the top level.
  options.media_without_gesture = true;
  options.clock = backend_.get();
  return options;
}

Status RunningShell::create_window(const WindowSettings& ws) {
  auto window = std::make_unique<Window>();
  window->id = next_window_id_++;
  window->label = ws.label;
  window->record.visible = ws.visible;
  // Created before the page keeping, which is given a reference to it. The Window sits on the
  // heap, so its address holds when it moves into windows_ and when that vector grows.
  window->page_host = WindowBinding::page_host(*this, *window);
  std::string start_url = start_url_for(ws);
  window->page = std::make_unique<PageKeeping>(
      PageSites{&trusted_, settings_.dev_url.text, content_origin(), start_url, jitter_seed()},
      *window->page_host);
  NativeWindowOptions options = window_options(ws, std::move(start_url));
  // Reads the address from the options because start_url has been moved into them.
  if (page_kind(trusted_, options.start_url) == PageKind::internal)
    window->start_page = options.start_url;
  WindowBinding binding(weak_from_this(), window->id);
  options.post_to_ui = binding.ui_queue();
  options.events = binding.events();
  auto native = backend_->create_window(std::move(options));
  if (!native) return native.error();
  window->native = std::move(native).value();
  window->page->start();
  // Until now find_window() and page_of() do not know this id. A native window that fails to open
  // returns earlier, so its record never joins the list.
  windows_.push_back(std::move(window));
  return ok_status();
}

PageKeeping* RunningShell::page_of(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  return window != nullptr ? window->page.get() : nullptr;
}

void RunningShell::window_destroyed(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr || window->destroyed) return;
  // The record stays in windows_, only marked, until shut_down(). With two windows the first to go
  // finds the other unmarked and returns; the second quits the loop. A repeated report for one
  // window stops at the check above.
  window->destroyed = true;
  for (const auto& w : windows_)
    if (!w->destroyed) return;
  backend_->quit_loop();
}

RunningShell::Window* RunningShell::find_window(std::uint64_t id) {
  expect_ui_thread();
  for (auto& w : windows_)
    if (w->id == id) return w.get();
  return nullptr;
}

RunningShell::Window* RunningShell::find_window(std::string_view label) {
  expect_ui_thread();
  for (auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

bool RunningShell::close_requested(std::uint64_t window_id) {
  Window* window = find_window(window_id);
  if (window == nullptr) return false;
  WindowEvent event(WindowEventKind::close_requested);
  // Copied: a listener may register another one while we iterate.
  auto listeners = window->listeners;
  // The listeners share one event and all of them run, even after one has prevented the close.
  for (auto& listener : listeners) listener(event);
  return event.close_prevented();
}

void RunningShell::keep_tray(std::unique_ptr<NativeTray> tray) {
  // A tray made late is brought up to the current state here, as the other methods only reach
  // trays already kept.
  if (tray_attention_wanted()) tray->set_attention(true);
  if (!tray_status_.empty()) tray->set_status_text(tray_status_);
  trays_.push_back(std::move(tray));
}

bool RunningShell::tray_attention_wanted() const {
  for (const auto& w : windows_)
    if (w->record.tray_attention) return true;
  return false;
}

void RunningShell::follow_tray_attention() {
  // Worked out anew from all windows, so one window withdrawing its request does not silence the
  // trays while another still asks.
  bool on = tray_attention_wanted();
  for (auto& tray : trays_) tray->set_attention(on);
}

void RunningShell::set_tray_status(const std::string& text) {
  if (text == tray_status_) return;
  tray_status_ = text;
  for (auto& tray : trays_) tray->set_status_text(text);
}

std::string RunningShell::content_origin() const {
  return backend_->content_scheme() + "://" + backend_->content_host();
}

std::uint64_t RunningShell::jitter_seed() {
  std::uint64_t seed = 0;
  // Earlier bytes end up higher: 0x01 then 0x02 gives 0x0102. Unlike the channel key, a short or
  // empty result is accepted, and no bytes at all give the seed 0.
  for (std::uint8_t byte : backend_->random_bytes(sizeof seed)) seed = (seed << 8) | byte;
  return seed;
}

}  // namespace tessmaren::shell
