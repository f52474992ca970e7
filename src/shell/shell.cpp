#include "shell/shell.h"

#include <unistd.h>

#include <cstdlib>

#include "shell/running_shell.h"

namespace tessmaren::shell {

Builder& Builder::register_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

Error run(Builder builder, ShellSettings settings, std::unique_ptr<Backend> backend) {
  auto core =
      std::make_shared<RunningShell>(std::move(builder), std::move(settings), std::move(backend));
  if (auto built = core->build(); !built) return built.error();
  core->run_loop();
  // The loop ended by itself: clean up, then end with status 0.
  core->shut_down();
  core->backend().exit_now(0);
  std::abort();  // exit_now does not return
}

// ---- ShellHandle ----

std::optional<WindowHandle> ShellHandle::get_window(std::string_view label) const {
  core_->expect_ui_thread();
  auto* w = core_->find_window(label);
  if (w == nullptr || w->destroyed) return std::nullopt;
  return WindowHandle(core_, w->id, w->label);
}

const ShellSettings& ShellHandle::settings() const {
  return core_->settings();
}

const RgbaIcon* ShellHandle::default_window_icon() const {
  const auto& icon = core_->settings().default_window_icon;
  return icon ? &*icon : nullptr;
}

Result<MenuItem> ShellHandle::make_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator) const {
  if (id.empty()) return Error{"menu item identifier is empty"};
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> ShellHandle::make_menu(std::vector<MenuItem> items) const {
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = i + 1; j < items.size(); ++j)
      if (items[i].id == items[j].id) return Error{"duplicate menu item identifier " + items[i].id};
  return Menu{std::move(items)};
}

TrayIconBuilder ShellHandle::new_tray_icon() const {
  TrayIconBuilder b;
  b.id = std::to_string(::getpid()) + "-" + std::to_string(core_->next_tray_number());
  return b;
}

Status ShellHandle::build_tray_icon(TrayIconBuilder builder) const {
  if (!builder.icon) return Error{"tray icon has no image"};
  NativeTrayOptions options;
  options.id = std::move(builder.id);
  options.icon = std::move(*builder.icon);
  options.attention_icon = std::move(builder.attention_icon);
  options.tooltip = std::move(builder.tooltip);
  options.title = std::move(builder.title);
  if (builder.menu)
    for (auto& item : builder.menu->items)
      options.menu.push_back({item.id, item.text, item.enabled});
  options.menu_on_left_click = builder.menu_on_left_click;
  std::weak_ptr<RunningShell> weak = core_;
  options.on_menu_item = [weak, handler = std::move(builder.on_menu_event)](std::string item_id) {
    auto core = weak.lock();
    if (core && handler) handler(ShellHandle(core), item_id);
  };
  auto create = [weak](NativeTrayOptions tray_options) -> Status {
    auto core = weak.lock();
    if (!core) return Error{"the event loop has ended"};
    auto tray = core->backend().create_tray(std::move(tray_options));
    if (!tray) return tray.error();
    core->keep_tray(std::move(tray).value());
    return ok_status();
  };
  if (core_->backend().on_ui_thread()) return create(std::move(options));
  // From another thread the tray is made on the UI thread, later; a failure
  // there is not reported back.
  if (!core_->post_to_ui(
          [create, options = std::move(options)]() mutable { (void)create(std::move(options)); }))
    return Error{"the event loop has ended"};
  return ok_status();
}

Status ShellHandle::on_notification_activated(
    std::function<void(const ShellHandle&)> handler) const {
  if (core_->backend().on_ui_thread()) {
    core_->set_notification_activated(std::move(handler));
    return ok_status();
  }
  std::weak_ptr<RunningShell> weak = core_;
  if (!core_->post_to_ui([weak, handler = std::move(handler)]() mutable {
        if (auto core = weak.lock()) core->set_notification_activated(std::move(handler));
      }))
    return Error{"the event loop has ended"};
  return ok_status();
}

void ShellHandle::fatal_error(std::string_view line) const {
  end_with_fatal_error(core_->backend(), line);
}

void ShellHandle::exit_now(int status) const {
  core_->backend().exit_now(status);
  std::abort();  // exit_now does not return
}

std::vector<Service*> ShellHandle::services() const {
  std::vector<Service*> out;
  for (auto& s : core_->services()) out.push_back(s.get());
  return out;
}

// ---- WindowHandle ----

namespace {

// A handle outlives its window: once the window is destroyed the operations
// find nothing to act on.
RunningShell::Window* live_window(RunningShell& core, std::uint64_t id) {
  auto* w = core.find_window(id);
  return w != nullptr && !w->destroyed ? w : nullptr;
}

}  // namespace

Status WindowHandle::run_on_ui(std::function<void(RunningShell&, std::uint64_t)> op) const {
  auto core = core_.lock();
  if (!core) return Error{"the event loop has ended"};
  if (core->backend().on_ui_thread()) {
    op(*core, id_);
    return ok_status();
  }
  std::weak_ptr<RunningShell> weak = core_;
  std::uint64_t id = id_;
  if (!core->post_to_ui([weak, id, op = std::move(op)] {
        if (auto c = weak.lock()) op(*c, id);
      }))
    return Error{"the event loop has ended"};
  return ok_status();
}

Status WindowHandle::show() const {
  return run_on_ui([](RunningShell& core, std::uint64_t id) {
    auto* w = live_window(core, id);
    if (w == nullptr) return;
    end_tray_attention_on_show(w->record, core.tray_attention());
    show_window(w->record, *w->native);
  });
}

Status WindowHandle::hide() const {
  return run_on_ui([](RunningShell& core, std::uint64_t id) {
    if (auto* w = live_window(core, id)) hide_window(w->record, *w->native);
  });
}

Status WindowHandle::set_focus() const {
  return run_on_ui([](RunningShell& core, std::uint64_t id) {
    if (auto* w = live_window(core, id)) set_window_focus(w->record, *w->native);
  });
}

Status WindowHandle::request_user_attention(AttentionKind kind) const {
  return run_on_ui([kind](RunningShell& core, std::uint64_t id) {
    auto* w = live_window(core, id);
    if (w == nullptr) return;
    request_window_attention(kind, *w->native);
    request_tray_attention(w->record, core.tray_attention());
  });
}

Status WindowHandle::on_window_event(WindowEventListener listener) const {
  auto core = core_.lock();
  if (!core) return Error{"the event loop has ended"};
  std::weak_ptr<RunningShell> weak = core_;
  std::uint64_t id = id_;
  // Always queued: the listener takes effect on a later turn of the loop.
  if (!core->post_to_ui([weak, id, listener = std::move(listener)]() mutable {
        auto c = weak.lock();
        if (!c) return;
        if (auto* w = c->find_window(id)) w->listeners.push_back(std::move(listener));
      }))
    return Error{"the event loop has ended"};
  return ok_status();
}

}  // namespace tessmaren::shell
