#include "lib/handlers.h"
#include "lib/startup.h"
#include "shell/notification_service.h"

namespace tessmaren::app {

shell::Builder assemble_shell() {
  shell::Builder builder;
  builder.register_service(std::make_unique<shell::NotificationService>());
  builder.set_command_handler(dispatch_page_command);
  builder.set_setup_hook(setup);
  return builder;
}

}  // namespace tessmaren::app
