#include "shell/notification_service.h"

#include <chrono>
#include <thread>

#include "shell/core/notification_content.h"
#include "shell/page_scripts.h"
#include "shell/shell_core.h"

namespace tessmaren::shell {

Status Notification::show() && {
  ShellCore& core = app_.core();
  std::string title = notification_text(title_ ? *title_ : core.settings().product_name,
                                        notification_title_limit, false);
  auto program = core.backend().executable_path();
  if (!program) return Error{"cannot determine the program's path"};
  PreparedNotification prepared{
      notification_identity(directory_of(*program), core.settings().identifier), std::move(title),
      body_ ? notification_text(*body_, notification_body_limit, true) : std::string()};
  Backend* backend = &core.backend();
  core.workers().submit([backend, prepared = std::move(prepared)] {
    backend->deliver_notification(prepared);
    // Give the desktop a moment with the handed-over notification before the
    // worker takes the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  return ok_status();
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
  (void)std::move(n).show();
  call.reply.resolve(nullptr);
  return true;
}

}  // namespace tessmaren::shell
