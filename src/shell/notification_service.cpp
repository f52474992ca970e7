#include "shell/notification_service.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/core/notification_content.h"
#include "shell/page_scripts.h"
#include "shell/running_shell.h"

namespace tessmaren::shell {

Status Notification::show() && {
  RunningShell& core = app_.running();
  std::string title = notification_text(title_ ? *title_ : core.settings().product_name,
                                        notification_title_limit, false);
  auto program = core.backend().executable_path();
  if (!program) return Error{"cannot determine the program's path"};
  PreparedNotification prepared{
      notification_identity(directory_of(*program), core.settings().identifier), std::move(title),
      body_ ? notification_text(*body_, notification_body_limit, true) : std::string()};
  if (core.backend().on_ui_thread()) {
    service_->pace(core, std::move(prepared));
    return ok_status();
  }
  std::weak_ptr<RunningShell> weak = core.weak_from_this();
  if (!core.post_to_ui([weak, service = service_, prepared = std::move(prepared)]() mutable {
        if (auto c = weak.lock()) service->pace(*c, std::move(prepared));
      }))
    return Error{"the event loop has ended"};
  return ok_status();
}

void NotificationService::pace(RunningShell& core, PreparedNotification notification) {
  auto now = core.backend().now();
  if (pace_.arrive(now, waiting_->load()) == NotificationPace::Verdict::show)
    return hand_over(core, std::move(notification));
  if (!summary_timer_set_) summary_timer(core);
}

// One timer at a time, set for when the summary is due; arrivals meanwhile
// put that later, and the timer then sets itself again.
void NotificationService::summary_timer(RunningShell& core) {
  auto due = pace_.summary_due();
  if (!due) return;
  summary_timer_set_ = true;
  auto delay = std::chrono::ceil<std::chrono::milliseconds>(*due - core.backend().now());
  std::weak_ptr<RunningShell> weak = core.weak_from_this();
  core.backend().run_later(std::max(delay, std::chrono::milliseconds(0)), [weak, this] {
    auto c = weak.lock();
    if (!c) return;
    summary_timer_set_ = false;
    std::size_t held = pace_.take_summary(c->backend().now());
    if (held == 0) return summary_timer(*c);
    auto program = c->backend().executable_path();
    if (!program) return;
    hand_over(*c, PreparedNotification{
                      notification_identity(directory_of(*program), c->settings().identifier),
                      c->settings().product_name, held_notifications_text(held)});
  });
}

void NotificationService::hand_over(RunningShell& core, PreparedNotification notification) {
  Backend* backend = &core.backend();
  waiting_->fetch_add(1);
  core.workers().submit([backend, waiting = waiting_, prepared = std::move(notification)] {
    backend->deliver_notification(prepared);
    waiting->fetch_sub(1);
    // Give the desktop a moment with the handed-over notification before the
    // worker takes the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

Status NotificationService::initialise(const ShellHandle&) {
  return ok_status();
}

std::vector<std::string> NotificationService::page_scripts() const {
  return {std::string(notification_script())};
}

bool NotificationService::handle(std::string_view operation, Invocation& call,
                                 const ShellHandle& app) {
  if (operation == "request_permission") return call.reply.resolve("granted"), true;
  if (operation == "is_permission_granted") return call.reply.resolve(true), true;
  if (operation != "show") return false;
  Notification n = new_notification(app);
  if (const Json* args = std::get_if<Json>(&call.args)) {
    const Json& options =
        args->is_object() && args->contains("options") ? (*args)["options"] : *args;
    if (options.is_object()) {
      if (auto t = options.find("title"); t != options.end() && t->is_string()) n.title(*t);
      if (auto b = options.find("body"); b != options.end() && b->is_string()) n.body(*b);
    }
  }
  // One that cannot be shown is not shown: the page's Notification has no such failure.
  (void)std::move(n).show();
  call.reply.resolve(nullptr);
  return true;
}

}  // namespace tessmaren::shell
