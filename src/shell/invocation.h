// One page command as the page bridge hands it to a handler.
#pragma once

#include <memory>
#include <string>

#include "shell/core/page_call.h"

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

}  // namespace tessmaren::shell
