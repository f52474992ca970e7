#include "lib/handlers.h"
#include "shell/core/args.h"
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
    auto title = shell::decode_string_arg(name, call.args, "title");
    if (!title.ok()) return call.reply.reject(title.error().message), true;
    auto body = shell::decode_string_arg(name, call.args, "body");
    if (!body.ok()) return call.reply.reject(body.error().message), true;
    notify(app, std::move(title.value()), std::move(body.value()));
    call.reply.resolve(nullptr);
    return true;
  }
  return false;
}

void request_attention(const shell::ShellHandle& app) {
  if (auto main = app.get_window("main"))
    (void)main->request_user_attention(shell::AttentionKind::critical);
}

void notify(const shell::ShellHandle& app, std::string title, std::string body) {
  auto* service = app.service<shell::NotificationService>();
  if (service == nullptr) return;
  auto notification = service->new_notification(app);
  notification.title(std::move(title)).body(std::move(body));
  (void)std::move(notification).show();
}

}  // namespace tessmaren::app
