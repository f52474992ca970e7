// The page bridge: a window's page messages admitted (the document, the
// screen, the limits, the key), their calls given a slot of their document,
// answered through a responder bound to that document, and routed to the
// built-in operations, a service or the program's command handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/page_envelope.h"
#include "shell/invocation.h"
#include "shell/shell.h"

namespace tessmaren::shell {

class RunningShell;

class PageBridge {
 public:
  PageBridge(RunningShell& shell, CommandHandler command_handler)
      : shell_(shell), command_handler_(std::move(command_handler)) {}

  // The key the bridge's own script puts on every message.
  const std::string& channel_key() const { return channel_key_; }
  void set_channel_key(std::string key) { channel_key_ = std::move(key); }

  // A message from a window's top-level document, with the means to answer it.
  void on_page_message(std::uint64_t window_id, const PageMessageText& message,
                       std::function<void(std::string)> answer);
  // A call of the document has been answered or dropped.
  void release_call_slot(std::uint64_t window_id, std::uint64_t document);
  // Whether the window still shows that document.
  bool shows_document(std::uint64_t window_id, std::uint64_t document);

 private:
  std::optional<PageRequest> admit(std::uint64_t window_id, const PageMessageText& message,
                                   const std::function<void(std::string)>& answer);
  Responder document_responder(std::uint64_t window_id, std::function<void(std::string)> answer);
  void route(Invocation& call);

  RunningShell& shell_;
  CommandHandler command_handler_;
  std::string channel_key_;
};

}  // namespace tessmaren::shell
