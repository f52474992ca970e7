// The WebView2 message channel carries one-way messages both ways, so the
// page-side script numbers its calls and every answer names the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessmaren::shell::win32 {

// The call number the page-side script writes last into its envelope,
// as in {...,"id":17}; nothing when the message has none.
std::optional<std::uint64_t> call_id_of(std::string_view envelope);

// The shell's answer ({"ok":...} or {"err":...}) with the call number added
// as the first member: {"id":17,"ok":...}.
std::string reply_with_call_id(std::uint64_t id, std::string_view reply);

// The path of a request under the content address: what follows the origin,
// without query or fragment; "/" when nothing does. Nothing when the address
// is not under the origin.
std::optional<std::string> content_path_of(std::string_view uri, std::string_view origin);

}  // namespace tessmaren::shell::win32
