// The first look at a page message: whether it comes from the page-side
// script (by the channel key) and whether the shell reads it at all.
#pragma once

#include <string_view>

#include "shell/core/utf16_text.h"

namespace tessmaren::shell {

// Whether two keys are the same, compared without stopping at the first
// difference, so the time taken says nothing about how much of a guessed key
// was right.
bool same_key(std::string_view a, std::string_view b);

enum class MessageScreen {
  drop,       // not from the page-side script: neither read nor answered
  too_large,  // from the script, but larger than the shell reads
  read,
};

// Decides on a few code units at the message's ends: the key is the
// envelope's first member, {"key":"<key>", as the page-side script writes it,
// or its last, "key": "<key>"}, as a general JSON writer may put it. Where
// the key would be depends only on the message, and the key is compared in
// constant time.
[[nodiscard]] MessageScreen screen_page_message(const PageMessageText& message,
                                                std::string_view channel_key);

}  // namespace tessmaren::shell
