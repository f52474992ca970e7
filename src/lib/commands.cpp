#include "lib/handlers.h"
#include "shell/notification_service.h"

namespace tessmaren::app {

bool dispatch_page_command(shell::Invocation& call) {
  const std::string& name = call.command;
  if (name == "request_attention") {
    request_attention(shell::app_of(call));
    call.reply.resolve(nullptr);
    return true;
  }
  if (name == "notify") {
    shell::ShellHandle app = shell::app_of(call);
    auto title = shell::string_arg(call, "title");
    if (!title.ok()) return call.reply.reject(title.error().message), true;
    auto body = shell::string_arg(call, "body");
    if (!body.ok()) return call.reply.reject(body.error().message), true;
    notify(app, std::move(title.value()), std::move(body.value()));
    call.reply.resolve(nullptr);
    return true;
  }
  return false;
}

void request_attention(const shell::ShellHandle& app) {
  // Fails only once the loop has ended, when no window is left to mark.
  if (auto main = app.get_window("main"))
    (void)main->request_user_attention(shell::AttentionKind::critical);
}

void notify(const shell::ShellHandle& app, std::string title, std::string body) {
  auto* service = app.service<shell::NotificationService>();
  if (service == nullptr) return;
  auto notification = service->new_notification(app);
  notification.title(std::move(title)).body(std::move(body));
  // A notification that cannot be shown is not shown; the page's call has no
  // such failure to report.
  (void)std::move(notification).show();
}

}  // namespace tessmaren::app
