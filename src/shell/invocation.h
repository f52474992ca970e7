// One page command as the page bridge hands it to a handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/core/args.h"
#include "shell/core/page_call.h"
#include "shell/core/result.h"

namespace tessmaren::shell {

class RunningShell;

// The calling web view: which window it is in and which page it shows.
struct WebViewRef {
  std::shared_ptr<RunningShell> shell;
  std::string window_label;
  std::string webview_label;
  std::string url;
};

struct Invocation {
  std::string command;
  Payload args;
  Json options;
  WebViewRef webview;
  Responder reply;
};

// The call's string argument `key`, or the text the call is rejected with.
inline Result<std::string> string_arg(const Invocation& call, std::string_view key) {
  return decode_string_arg(call.command, call.args, key);
}

}  // namespace tessmaren::shell
