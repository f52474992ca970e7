#include "shell/page_bridge.h"

#include <new>

#include "shell/builtin_operations.h"
#include "shell/core/bridge_protocol.h"
#include "shell/core/engine_reports.h"
#include "shell/running_shell.h"

namespace tessmaren::shell {

// Checked before anything is read: the document (a page of another origin
// gets nothing, nor a sender the engine names of another origin than the
// document committed), then the envelope's start (a message without the key costs
// no more than that), the size and the calls in flight; then decoded, where
// running out of memory drops just this message.
void PageBridge::on_page_message(std::uint64_t window_id, const PageMessageText& message,
                                 std::function<void(std::string)> answer) {
  RunningShell::Window* window = shell_.find_window(window_id);
  if (window == nullptr || !window->page->document_gets_bridge()) return;
  // A second fence where the engine names the sender: the document committed last.
  if (!from_committed_document(message.source(), window->page->document_url())) return;
  std::optional<PageRequest> request = admit(window_id, message, answer);
  if (!request) return;  // refused, or not from our script: never executed
  Invocation call;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.options = std::move(request->options);
  call.webview = WebViewRef{shell_.shared_from_this(), window->label, window->label,
                            window->page->document_url()};
  call.reply = document_responder(window_id, std::move(answer));
  try {
    route(call);
  } catch (const std::bad_alloc&) {
    // The call is dropped unanswered; its slot is given back.
  }
}

// The screen, the limits and the key, in that order; a message refused for its
// size, depth or the calls in flight is answered with why, one not of our
// script is dropped unanswered.
std::optional<PageRequest> PageBridge::admit(std::uint64_t window_id,
                                             const PageMessageText& message,
                                             const std::function<void(std::string)>& answer) {
  auto screen = screen_page_message(message, channel_key_);
  if (screen == MessageScreen::drop) return std::nullopt;
  auto refuse = [&answer](std::string text) -> std::optional<PageRequest> {
    answer(encode_reply(Reply{false, std::move(text)}));
    return std::nullopt;
  };
  if (screen == MessageScreen::too_large) return refuse(message_too_large());
  if (shell_.page_of(window_id)->calls_in_flight() >= max_calls_in_flight)
    return refuse(too_many_calls_in_flight());
  try {
    std::string text = message.whole();
    if (nests_deeper_than(text, max_message_depth)) return refuse(message_too_deep());
    return parse_page_message(text, channel_key_);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool PageBridge::shows_document(std::uint64_t window_id, std::uint64_t document) {
  PageKeeping* page = shell_.page_of(window_id);
  return page != nullptr && page->document() == document;
}

void PageBridge::release_call_slot(std::uint64_t window_id, std::uint64_t document) {
  if (PageKeeping* page = shell_.page_of(window_id)) page->call_ended(document);
}

namespace {

// A call's hold on a slot of its document, given back when the last copy of
// its responder goes, on the UI thread whichever thread that is.
struct CallSlot {
  std::weak_ptr<RunningShell> shell;
  std::uint64_t window_id;
  std::uint64_t document;
  ~CallSlot() {
    auto running = shell.lock();
    if (!running) return;
    if (running->backend().on_ui_thread()) {
      running->bridge().release_call_slot(window_id, document);
      return;
    }
    running->post_to_ui([shell = shell, window_id = window_id, document = document] {
      if (auto s = shell.lock()) s->bridge().release_call_slot(window_id, document);
    });
  }
};

}  // namespace

// The call holds a slot of its document until it is answered or dropped; the
// answer reaches the page on the UI thread, whichever thread gives it, and
// only while the window still shows that document.
Responder PageBridge::document_responder(std::uint64_t window_id,
                                         std::function<void(std::string)> answer) {
  PageKeeping* page = shell_.page_of(window_id);
  page->call_started();
  std::shared_ptr<CallSlot> slot(
      new CallSlot{shell_.weak_from_this(), window_id, page->document()});
  return Responder([slot, answer = std::move(answer)](Reply reply) mutable {
    auto shell = slot->shell.lock();
    if (!shell) return;
    // The one answer's text is handed on, not copied.
    auto deliver = [slot, answer = std::move(answer), text = encode_reply(reply)]() mutable {
      auto running = slot->shell.lock();
      if (running && running->bridge().shows_document(slot->window_id, slot->document))
        answer(std::move(text));
    };
    if (shell->backend().on_ui_thread())
      deliver();
    else
      shell->post_to_ui(std::move(deliver));
  });
}

void PageBridge::route(Invocation& call) {
  if (auto name = split_namespaced(call.command)) {
    Service* service = nullptr;
    for (auto& s : shell_.services())
      if (s->name() == name->family) service = s.get();
    bool builtin = is_builtin_family(name->family);
    if (service != nullptr || builtin) {
      CallSite site{call.webview.window_label, call.webview.webview_label,
                    content_kind(shell_.trusted_origins(), call.webview.url), call.webview.url};
      if (!shell_.settings().grants.allows(call.command, site)) {
        call.reply.reject(command_not_allowed(call.command));
        return;
      }
      if (service == nullptr)
        run_builtin_operation(*name, call, shell_);
      else if (!service->handle(name->operation, call, shell_.handle()))
        call.reply.reject(command_not_found(call.command));
      return;
    }
  }
  if (command_handler_ && command_handler_(call)) return;
  call.reply.reject(command_not_found(call.command));
}

}  // namespace tessmaren::shell
