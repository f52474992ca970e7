// What the page gets back: the answer it settles its promise with, and the
// error texts the shell answers with itself.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/page_call.h"

namespace tessmaren::shell {

// The answer the page-side script settles its promise with:
// {"ok": value} or {"err": value}.
std::string encode_reply(const Reply& reply);

std::string command_not_found(std::string_view command);
std::string command_not_allowed(std::string_view command);
std::string message_too_large();
std::string message_too_deep();
std::string too_many_calls_in_flight();

}  // namespace tessmaren::shell
